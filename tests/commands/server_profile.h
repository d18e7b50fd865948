// A quibel-cmd profile beside the test Dovecot and keyring: saves the test
// account through save_account, fills and reads the cache with the cache's
// own functions, and reads message flags straight from Dovecot's maildir.
// The program holds the cache alone while it runs, so the test's own
// connection and the program take turns: reading the cache ends the program,
// the next request starts it again on the same files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "commands/quibel_cmd_session.h"
#include "store/cache_db.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"

namespace quibel::testing {

inline std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline SessionOptions server_session_options() {
    SessionOptions options;
    options.inherit = {"DBUS_SESSION_BUS_ADDRESS", "SSL_CERT_FILE", "SSL_CERT_DIR"};
    return options;
}

// The account form for Dovecot's test user over implicit TLS.
inline OrderedJson dovecot_account_input(OrderedJson id = nullptr) {
    const std::string imap_port = env_or_empty("QUIBEL_TEST_IMAP_PORT_TLS");
    const OrderedJson imap = {{"host", "localhost"},
                              {"port", imap_port.empty() ? 993 : std::stoi(imap_port)},
                              {"security", "tls"}};
    const std::string smtp_port = env_or_empty("QUIBEL_TEST_SMTP_PORT_TLS");
    const OrderedJson smtp = {{"host", "localhost"},
                              {"port", smtp_port.empty() ? 465 : std::stoi(smtp_port)},
                              {"security", "tls"}};
    return {{"id", std::move(id)},
            {"displayName", ""},
            {"email", "quibel@example.com"},
            {"provider", "custom"},
            {"signature", ""},
            {"imap", imap},
            {"smtp", smtp},
            {"imapUsername", env_or_empty("QUIBEL_TEST_IMAP_USER")},
            {"smtpUsername", env_or_empty("QUIBEL_TEST_IMAP_USER")},
            {"password", env_or_empty("QUIBEL_TEST_IMAP_PASSWORD")}};
}

// One of Dovecot's message files, found by its "Subject: Message k" line.
struct MaildirMessage {
    std::filesystem::path file;
    std::string flags;  // the letters after ":2,", such as "FS"
};

// The folder's maildir ("INBOX", "Archive", ...).
inline std::filesystem::path maildir_folder(const std::string& folder) {
    std::filesystem::path root = env_or_empty("QUIBEL_TEST_MAILDIR");
    return folder == "INBOX" ? root : root / ("." + folder);
}

inline std::optional<MaildirMessage> find_in_maildir(const std::string& folder, int number) {
    const std::string wanted = "Subject: Message " + std::to_string(number) + "\r\n";
    for (const char* sub : {"cur", "new"}) {
        const auto dir = maildir_folder(folder) / sub;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (test_support::read_file(entry.path()).find(wanted) == std::string::npos) continue;
            const std::string name = entry.path().filename().string();
            const auto info = name.find(":2,");
            return MaildirMessage{entry.path(), info == std::string::npos ? "" : name.substr(info + 3)};
        }
    }
    return std::nullopt;
}

class ServerProfileTest : public ProfileTest {
protected:
    void SetUp() override { program(); }

    // The running program, started (after the test's cache connection closes) when none runs.
    CmdSession& program() {
        if (!session_) {
            cache_ = CacheDb();
            session_ = std::make_unique<CmdSession>(home_, server_session_options());
        }
        return *session_;
    }

    // Ends the fixture's program and closes the test's connection, so that a
    // program of the test's own can hold the profile.
    void hand_over() {
        end_program();
        cache_ = CacheDb();
    }

    void end_program() {
        if (session_) EXPECT_EQ(session_->finish(), 0);
        session_.reset();
    }

    OrderedJson ask(const OrderedJson& request) { return program().ask(request); }

    // Saves the test account and answers its id.
    std::string add_account(OrderedJson input = dovecot_account_input()) {
        const auto answer = ask(request("save_account", {{"input", std::move(input)}}));
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        if (!answer.contains("ok")) return "";
        return answer["ok"]["settings"]["lastAccountId"].get<std::string>();
    }

    // The test's own connection to the profile's cache, once the program has ended.
    sqlite3* cache() {
        end_program();
        if (!cache_) {
            auto opened = open_cache_database((app_folder() / "mail.db").string());
            EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text);
            cache_ = std::move(*opened);
        }
        return cache_.get();
    }

    // Cached rows for messages of a folder (UID k is message k), and the folder row.
    void cache_messages(const std::string& account_id, const std::string& folder,
                        const std::vector<std::uint32_t>& uids, bool read = false) {
        std::vector<FetchedMessage> batch;
        for (auto uid : uids) {
            FetchedMessage message;
            message.summary.uid = uid;
            message.summary.folder = folder;
            message.summary.subject = "Message " + std::to_string(uid);
            message.summary.date = 1704067200000 + uid * 60000;
            message.summary.is_read = read;
            batch.push_back(message);
        }
        ASSERT_TRUE(cache_store_messages(cache(), account_id, folder, batch).ok());
        std::vector<Folder> folders;
        for (const std::string path : {"INBOX", "Archive", "Trash"}) {
            Folder row{path, path,
                       path == "INBOX"     ? FolderKind::inbox
                       : path == "Archive" ? FolderKind::archive
                                           : FolderKind::trash,
                       ".", 0, 0, 1};
            if (path == folder) {
                row.total = static_cast<std::uint32_t>(uids.size());
                row.unread = read ? 0 : row.total;
            }
            folders.push_back(row);
        }
        ASSERT_TRUE(replace_folder_rows(cache(), account_id, folders, 0).ok());
    }

    std::optional<MessageFlags> cached_flags(const std::string& account_id, const std::string& folder,
                                             std::uint32_t uid) {
        auto flags = cache_read_flags(cache(), account_id, folder, uid);
        EXPECT_TRUE(flags.ok());
        return flags.ok() ? *flags : std::nullopt;
    }

    Folder cached_folder(const std::string& account_id, const std::string& path) {
        auto folders = cache_list_folders(cache(), account_id);
        EXPECT_TRUE(folders.ok());
        if (folders.ok()) {
            for (const auto& folder : *folders)
                if (folder.path == path) return folder;
        }
        ADD_FAILURE() << "no cached folder " << path;
        return {};
    }

    std::unique_ptr<CmdSession> session_;
    CacheDb cache_;
};

}  // namespace quibel::testing
