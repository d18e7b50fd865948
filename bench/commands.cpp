// What the command frame costs on top of the work each command wraps,
// in-process through invoke_handler (the dispatcher the shell calls), each
// against its bare operation measured in the same run:
//   get_cached_messages (400 of 100,000 rows)  vs  cache_list_messages alone
//   get_message of a cached message            vs  its two row queries alone
//   refresh of a warm folder                   vs  the refresh job alone
// Needs the test Dovecot and a keyring:
//   tests/imap_service/with-dovecot-and-keyring build/bench/commands_bench
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap_service/refresh.h"
#include "lib/hooks.h"
#include "platform/vault/vault.h"
#include "store/cache_db.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"
#include "store/cache_statement.h"
#include "store/settings.h"

namespace {

using namespace quibel;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr const char* kAccount = "bench-account";
constexpr int kFolders = 200;  // each at its limit of 500 rows: 100,000 rows

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string folder_name(int index) { return "Folder " + std::to_string(index); }

std::string raw_message(std::uint32_t uid) {
    std::string raw = "From: Ana Lima <ana@example.org>\r\nTo: Bo <bo@example.org>\r\nSubject: Report " +
                      std::to_string(uid) +
                      "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(uid) +
                      "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int line = 0; line < 60; ++line) raw += "A line of a plain report, long enough to look real.\r\n";
    return raw;
}

bool fill_cache(sqlite3* db) {
    for (int f = 0; f < kFolders; ++f) {
        std::vector<FetchedMessage> batch;
        for (std::uint32_t uid = 1; uid <= 500; ++uid) {
            FetchedMessage m;
            m.summary.uid = uid;
            m.summary.subject = "Report " + std::to_string(uid);
            m.summary.from_name = "Ana Lima";
            m.summary.from_email = "ana@example.org";
            m.summary.to = {Contact{"Bo", "bo@example.org"}};
            m.summary.preview = std::string(180, 'p');
            m.summary.date = 1'700'000'000'000 + static_cast<std::int64_t>(uid) * 60'000;
            m.summary.internal_date = m.summary.date;
            m.summary.size = 4096;
            m.summary.message_id = "m" + std::to_string(uid) + "@example.org";
            m.raw = raw_message(uid);
            batch.push_back(std::move(m));
        }
        if (!cache_store_messages(db, kAccount, folder_name(f), batch)) return false;
    }
    return true;
}

class WaitingResponder : public shell::Responder {
public:
    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> answer;
        bool ok = false;
    };
    explicit WaitingResponder(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    void resolve(std::string json_text) override { fill(std::move(json_text), true); }
    void reject(std::string message) override { fill(std::move(message), false); }

private:
    void fill(std::string text, bool ok) {
        std::lock_guard lock(slot_->mutex);
        slot_->answer = std::move(text);
        slot_->ok = ok;
        slot_->done.notify_all();
    }
    std::shared_ptr<Slot> slot_;
};

// One command call through the dispatcher, waited for; exits on a failure.
void invoke(const std::shared_ptr<shell::StateRegistry>& states, const std::string& name,
            const Json& payload) {
    auto slot = std::make_shared<WaitingResponder::Slot>();
    shell::Call call;
    call.name = name;
    call.body = Json{{"payload", payload}}.dump();
    call.responder = std::make_unique<WaitingResponder>(slot);
    call.states = states;
    invoke_handler(std::move(call));
    std::unique_lock lock(slot->mutex);
    slot->done.wait(lock, [&] { return slot->answer.has_value(); });
    if (!slot->ok) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), slot->answer->c_str());
        std::exit(1);
    }
}

// Median of `rounds` runs, in microseconds.
double median_us(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char* what, double command_us, double bare_us) {
    std::printf("%-40s %10.1f us  bare %10.1f us  ratio %.2f\n", what, command_us, bare_us,
                command_us / bare_us);
}

}  // namespace

int main() {
    if (env("QUIBEL_TEST_MAILDIR").empty() || env("XDG_DATA_HOME").empty()) {
        std::fprintf(stderr, "run under tests/imap_service/with-dovecot-and-keyring\n");
        return 2;
    }
    const std::filesystem::path app = std::filesystem::path(env("XDG_DATA_HOME")) / "app.quibel.mail";
    AppConfig config;
    Account account;
    account.id = kAccount;
    account.imap = {"localhost", static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))),
                    Security::Tls};
    account.imap_username = env("QUIBEL_TEST_IMAP_USER");
    config.accounts.push_back(account);
    if (!save_settings(app / "settings.json", config) ||
        !vault::store_password(kAccount, env("QUIBEL_TEST_IMAP_PASSWORD"))) {
        std::fprintf(stderr, "could not prepare the profile\n");
        return 1;
    }
    const std::string seed = "'" + env("QUIBEL_TEST_SEED_MAILDIR") + "' '" + env("QUIBEL_TEST_MAILDIR") +
                             "' INBOX 1000";
    if (std::system(seed.c_str()) != 0) return 1;

    // The bare operations use a second connection to the same file.
    auto bare = open_cache_database((app / "mail.db").string());
    if (!bare || !fill_cache(bare->get())) {
        std::fprintf(stderr, "could not fill the cache\n");
        return 1;
    }
    auto states = std::make_shared<shell::StateRegistry>();
    if (!setup_app(*states)) return 1;

    const std::string folder = folder_name(7);
    const double list_command = median_us(300, [&] {
        invoke(states, "get_cached_messages", {{"accountId", kAccount}, {"folder", folder}});
    });
    const double list_bare = median_us(300, [&] {
        if (!cache_list_messages(bare->get(), kAccount, folder)) std::exit(1);
    });
    report("get_cached_messages, 400 of 100,000", list_command, list_bare);

    const Json ref = {{"accountId", kAccount}, {"folder", folder}, {"uid", 250}};
    const double open_command = median_us(300, [&] { invoke(states, "get_message", ref); });
    const double open_bare = median_us(300, [&] {
        for (const char* columns : {"uid", "raw"}) {
            auto query = cache_sql::Statement::prepare(
                bare->get(), std::string("SELECT ") + columns +
                                 " FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3");
            if (!query) std::exit(1);
            query->bind_text(1, kAccount);
            query->bind_text(2, folder);
            query->bind_int(3, 250);
            if (!query->step()) std::exit(1);
        }
    });
    report("get_message, cached", open_command, open_bare);

    const Json inbox = {{"accountId", kAccount}, {"folder", "INBOX"}};
    invoke(states, "refresh", inbox);  // warms the cache: later rounds fetch no bodies
    const double refresh_command = median_us(15, [&] { invoke(states, "refresh", inbox); });
    std::map<std::string, imap::CachedFolderState> cached;
    auto rows = cache_list_folders(bare->get(), kAccount);
    if (!rows) return 1;
    for (const auto& row : *rows) {
        auto uids = cache_folder_uids(bare->get(), kAccount, row.path);
        if (!uids) return 1;
        cached[row.path] = {row.uid_validity, std::move(uids->all), std::move(uids->with_body)};
    }
    const double refresh_bare = median_us(15, [&] {
        if (!imap::imap_refresh(account, "INBOX", 100, cached)) std::exit(1);
    });
    report("refresh, warm folder of 1,000", refresh_command, refresh_bare);
    return 0;
}
