// The real program as program_tests and page_process_tests start it: a
// settings document written as the program writes it, cache rows put in
// with SQL, and the page's state as the driver reads it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cpp/desktop_program.h"
#include "support/cpp/webdriver_client.h"

namespace quibel::program_fixture {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using quibel::testing::free_loopback_port;
using quibel::testing::wait_until;
using namespace std::chrono_literals;

// What the page shows of the state the core gave it.
inline constexpr const char* kPageState = R"(
  const root = document.documentElement;
  const app = document.querySelector('.app');
  const text = (css) => { const e = document.querySelector(css); return e ? e.textContent : null; };
  const all = (css) => [...document.querySelectorAll(css)].map((e) => e.textContent);
  return {
    phase: app ? app.className.replace(/^app\s*/, '') : '',
    theme: root.getAttribute('data-theme'),
    density: root.getAttribute('data-density'),
    accent: root.getAttribute('data-accent'),
    prefersDark: matchMedia('(prefers-color-scheme: dark)').matches,
    heading: text('.setup-main h2'),
    accountName: text('.account-name'),
    accountEmail: text('.account-email'),
    platform: text('.about-meta'),
    folders: all('.nav-label'),
    subjects: all('.message-subject'),
    tabs: all('.settings-tab'),
  };)";

// The program with the driver attached, and the page's state as the test reads it.
class DesktopRun : public quibel::testing::DesktopRun {
public:
    DesktopRun(const fs::path& data_home, const fs::path& logs, const std::vector<std::string>& hidden = {})
        : quibel::testing::DesktopRun(QUIBEL_PROGRAM, data_home, logs, hidden) {}

    // The page's state once `settled` holds for it (or the last one seen after the limit).
    json page_when(const std::function<bool(const json&)>& settled) {
        json state;
        wait_until(
            [&] {
                state = session().run(kPageState);
                return state.is_object() && state.contains("phase") && settled(state);
            },
            15s);
        return state;
    }
};

inline bool settled_phase(const json& state) { return state["phase"] == "onboarding" || state["phase"] == "ready" || state["phase"] == "error"; }

inline constexpr const char* kAccountId = "5f1b9a0e-3c2d-4e8f-9a7b-1c2d3e4f5a6b";

// The file exactly as the program itself writes it, so a rewrite leaves the same bytes.
inline std::string settings_document(const std::string& theme, const std::string& density, const std::string& accent,
                              bool with_account) {
    ordered_json accounts = ordered_json::array();
    ordered_json last_account = nullptr, last_folder = nullptr;
    if (with_account) {
        // A closed loopback port: nothing may reach out even once mail checks run at start.
        const int closed_port = free_loopback_port();
        ordered_json server = {{"host", "127.0.0.1"}, {"port", closed_port}, {"security", "tls"}};
        accounts.push_back({{"id", kAccountId},
                            {"label", "Work"},
                            {"displayName", "Ada Quill"},
                            {"email", "ada@example.test"},
                            {"provider", "custom"},
                            {"color", "#4f7cff"},
                            {"signature", ""},
                            {"imap", server},
                            {"smtp", server},
                            {"imapUsername", "ada"},
                            {"smtpUsername", "ada"},
                            {"sentFolder", ""},
                            {"draftsFolder", ""},
                            {"archiveFolder", ""},
                            {"trashFolder", ""}});
        last_account = kAccountId;
        last_folder = "INBOX";
    }
    ordered_json document = {{"version", 1},
                             {"accounts", accounts},
                             {"settings",
                              {{"theme", theme},
                               {"accent", accent},
                               {"density", density},
                               {"markReadOnOpen", true},
                               {"autoRefreshMinutes", 2},
                               {"lastAccountId", last_account},
                               {"lastFolder", last_folder}}}};
    return document.dump(2);
}

inline void run_sql(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << database;
    char* failure = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &failure), SQLITE_OK) << (failure ? failure : "");
    sqlite3_free(failure);
    sqlite3_close(db);
}

inline int64_t count_rows(const fs::path& database, const std::string& table) {
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = sqlite3_column_int64(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace quibel::program_fixture
