// For tests of the server commands under with-dovecot-and-keyring: one
// account on the test Dovecot with its password in the throw-away keyring,
// mail written straight into the maildir, and quibel-cmd run over a batch
// of requests on the wrapper's private profile.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap_service/dovecot_support.h"
#include "platform/vault/vault.h"
#include "store/settings.h"
#include "support/cpp/maildir_owner.h"
#include "support/temp_folder.h"

namespace quibel::testing {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using imap::testing::env;

inline Json call(const std::string& name, Json payload) {
    return {{"cmd", name}, {"args", {{"payload", std::move(payload)}}}};
}

class MailServerTest : public ::testing::Test {
public:
    static constexpr const char* kAccountId = "acct-1";

protected:
    void SetUp() override {
        ASSERT_FALSE(env("QUIBEL_TEST_MAILDIR").empty()) << "run under with-dovecot-and-keyring";
        write_account(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS")));
        ASSERT_TRUE(vault::store_password(kAccountId, imap::testing::test_password()));
    }

    static fs::path app_folder() { return fs::path(env("XDG_DATA_HOME")) / "app.quibel.mail"; }
    static fs::path maildir() { return env("QUIBEL_TEST_MAILDIR"); }

    // The account as a user would have saved it; `port` lets a test point it
    // at a port nothing listens on, or at a proxy.
    static void write_account(int port, Security security = Security::Tls) {
        AppConfig config;
        Account account = imap::testing::test_account(security);
        account.id = kAccountId;
        account.label = "Test";
        account.email = "quibel@example.com";
        account.imap.port = static_cast<std::uint16_t>(port);
        config.accounts.push_back(account);
        ASSERT_TRUE(save_settings(app_folder() / "settings.json", config));
    }

    static Json settings_file() {
        return Json::parse(test_support::read_file(app_folder() / "settings.json"));
    }

    // Runs one quibel-cmd over the requests; one parsed answer line each.
    std::vector<Json> run(const std::vector<Json>& requests) {
        const fs::path in = scratch_ / "requests";
        const fs::path out = scratch_ / "answers";
        {
            std::ofstream lines(in);
            for (const auto& request : requests) lines << request.dump() << "\n";
        }
        const std::string command = std::string("'") + QUIBEL_CMD + "' < '" + in.string() + "' > '" +
                                    out.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<Json> answers;
        std::ifstream lines(out);
        for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
        EXPECT_EQ(answers.size(), requests.size());
        answers.resize(requests.size(), Json{{"err", "no answer"}});
        return answers;
    }

    Json run_one(const Json& request) { return run({request}).front(); }

    // A message file Dovecot takes up at its next look at the folder.
    static void add_message(const std::string& folder, const std::string& name, const std::string& raw) {
        const fs::path cur = maildir() / (folder == "INBOX" ? "" : "." + folder) / "cur";
        const fs::path file = cur / ("9999999999." + name + ".quibel:2,");
        test_support::write_file(file, raw);
        ASSERT_TRUE(test_support::give_to_maildir_owner(file));
    }

    test_support::TempFolder scratch_;
};

}  // namespace quibel::testing
