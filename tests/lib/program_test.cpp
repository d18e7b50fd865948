// The real program with its real hooks and the embedded page, as a user starts
// it: what a settings file does to the start, what survives a restart, and
// the page reaching the core through the bridge. Each start gets its own
// data folder; the page is driven through WebKitWebDriver attached to the
// program this test started, so the test sees the exit code.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <glib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_fixture.h"
#include "stop_dialog.h"
#include "support/cpp/desktop_program.h"
#include "support/cpp/screenshots.h"
#include "support/cpp/webdriver_client.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using quibel::test_support::read_file;
using quibel::test_support::TempFolder;
using quibel::test_support::write_file;
using quibel::testing::ProgramRun;
using quibel::testing::free_loopback_port;
using quibel::testing::wait_until;
using namespace std::chrono_literals;

using namespace quibel::program_fixture;

// Fixture for starts of the real program: every test gets one temporary root, with the program's
// data folder under "data" and one log folder per named start under "logs".
class ProgramTest : public ::testing::Test {
protected:
    // The program's own folder inside the data folder each start is given; settings.json and
    // mail.db are looked for here.
    fs::path app_folder() const { return root_ / "data" / "app.quibel.mail"; }
    fs::path settings_path() const { return app_folder() / "settings.json"; }
    // Rows in a loop pass their own name, so each start writes its logs to a separate folder.
    fs::path logs(const std::string& name) const { return root_ / "logs" / name; }

    TempFolder root_;
};

// The stopped start's dialog says the line and the file, then the user closes it.
void expect_stop_dialog(ProgramRun& run, const std::string& line, const fs::path& file, const std::string& name) {
    // An ASSERT here returns only from this helper, so a missing dialog fails the test, skips the
    // close, and the caller goes on to wait for the exit.
    const auto dialog = quibel::road::wait_for_stop_dialog(run.pid());
    ASSERT_TRUE(dialog) << name << ": " << run.err();
    EXPECT_EQ(dialog->sentence, line) << name;
    EXPECT_EQ(dialog->detail, "File: " + file.string()) << name;
    EXPECT_TRUE(dialog->close_button) << name;
    // One window in all means the dialog came up alone, with no main window behind it.
    EXPECT_EQ(dialog->windows, 1) << name;
    // The process stays alive while its dialog is open; callers wait for the exit code only after
    // this close.
    quibel::road::close_stop_dialog(run.pid());
}

// Each row writes a broken settings file and expects the same sentence in the dialog and on
// stderr, exit code 101, and the file left byte for byte.
TEST_F(ProgramTest, CorruptSettingsStopTheStartWith101AndStayAsTheyWere) {
    struct Row {
        const char* name;
        std::string file;
        std::string fault;
    };
    const std::vector<Row> rows = {
        {"syntax fault", "{\"version\": 1,,}", "key must be a string at line 1 column 15"},
        {"cut short", "{\"version\": 1\n", "EOF while parsing an object at line 2 column 1"},
        {"repeated key", "{\n  \"settings\": {\"theme\": \"dark\",\n    \"theme\": \"light\"}\n}",
         "duplicate field `theme` at line 3 column 5"},
        {"wrong type", "{\"version\": 1,\n \"accounts\": {}}", "invalid type: map, expected a sequence at line 2 column 14"},
    };
    for (const auto& row : rows) {
        // Clearing the whole data folder means each row's start sees only that row's file and no
        // cache left by the row before.
        fs::remove_all(root_ / "data");
        fs::create_directories(app_folder());
        write_file(settings_path(), row.file);

        const std::string line = "Failed to setup app: error encountered during setup hook: "
                                 "Your settings file could not be read: " + row.fault;
        ProgramRun run(QUIBEL_PROGRAM, root_ / "data", logs(row.name), std::nullopt, {"NO_AT_BRIDGE"});
        expect_stop_dialog(run, line, settings_path(), row.name);
        // The exit code is read only after the dialog was closed by expect_stop_dialog.
        EXPECT_EQ(run.wait_exit(), 101) << row.name;
        // Stderr must hold the sentence exactly once, followed by one newline, and nothing else.
        EXPECT_EQ(run.err(), line + "\n") << row.name;
        EXPECT_EQ(run.out(), "") << row.name;
        // A settings file that could not be read is neither repaired nor rewritten.
        EXPECT_EQ(read_file(settings_path()), row.file) << row.name;
        // The start stops before the cache is opened.
        EXPECT_FALSE(fs::exists(app_folder() / "mail.db")) << row.name;
    }
}

// A cache that is not a database stops the start; the dialog names it, and
// neither it nor the settings are touched.
TEST_F(ProgramTest, ADamagedCacheStopsTheStartWithItsPathInADialog) {
    fs::create_directories(app_folder());
    // Valid settings without an account, so the only fault this start can meet is the cache.
    const std::string settings = settings_document("dark", "comfortable", "#df6155", false);
    write_file(settings_path(), settings);
    const fs::path database = app_folder() / "mail.db";
    std::string damaged;
    // Numbered text lines are appended until the file reaches at least 8192 bytes; none of it is a
    // database header, so opening it as a cache must fail.
    for (int line = 0; damaged.size() < 8192; ++line) damaged += "not a cache page " + std::to_string(line) + "\n";
    write_file(database, damaged);

    ProgramRun run(QUIBEL_PROGRAM, root_ / "data", logs("damaged cache"), std::nullopt, {"NO_AT_BRIDGE"});
    const std::string line = "Failed to setup app: error encountered during setup hook: "
                             "Could not prepare the local mail cache: file is not a database";
    expect_stop_dialog(run, line, database, "damaged cache");
    EXPECT_EQ(run.wait_exit(), 101);
    EXPECT_EQ(run.err(), line + "\n");
    EXPECT_EQ(run.out(), "");
    // The damaged cache is not replaced or truncated by the failed open.
    EXPECT_EQ(read_file(database), damaged);
    EXPECT_EQ(read_file(settings_path()), settings);
}

// A missing file and files holding only whitespace all start at onboarding with the default theme,
// density and accent, and none of them leads to a settings file being written.
TEST_F(ProgramTest, MissingOrBlankSettingsStartWithDefaultsAndWriteNoFile) {
    struct Row {
        const char* name;
        std::optional<std::string> file;
    };
    const std::vector<Row> rows = {
        {"missing", std::nullopt},
        {"blank", " \t\r\n \n"},
        {"three blank lines", "\n\n\n"},
    };
    for (const auto& row : rows) {
        fs::remove_all(root_ / "data");
        // For the missing row not even the app folder exists beforehand, so the program has to
        // create it for the mail.db check below.
        if (row.file) {
            fs::create_directories(app_folder());
            write_file(settings_path(), *row.file);
        }

        // DesktopRun starts the program and attaches the page driver; when attaching fails, the
        // message shows the driver's opening answer and the program's stderr.
        DesktopRun desktop(root_ / "data", logs(row.name));
        ASSERT_TRUE(desktop.attached()) << row.name << ": " << desktop.opening_answer().dump()
                                        << desktop.program().err();
        // Waits until the page's state passes settled_phase and returns that state.
        json page = desktop.page_when(settled_phase);
        EXPECT_EQ(page["phase"], "onboarding") << row.name << ": " << page.dump();
        EXPECT_EQ(page["heading"], "Connect your inbox.") << row.name;
        EXPECT_EQ(page["density"], "comfortable") << row.name;
        EXPECT_EQ(page["accent"], "#df6155") << row.name;
        // "system" follows the desktop's preference.
        EXPECT_EQ(page["theme"], page["prefersDark"] == true ? "dark" : "light") << row.name;

        // close_from_the_page closes the window from inside the page and returns the exit code; 0
        // is the expected ending.
        EXPECT_EQ(desktop.close_from_the_page(), 0) << row.name << ": " << desktop.program().err();
        // A blank file is left exactly as written, whitespace and all.
        if (row.file) {
            EXPECT_EQ(read_file(settings_path()), *row.file) << row.name;
        } else {
            EXPECT_FALSE(fs::exists(settings_path())) << row.name;
        }
        // The cache is created even though no settings file is.
        EXPECT_TRUE(fs::exists(app_folder() / "mail.db")) << row.name;
    }
}

// Each row writes a full settings document and checks that the page shows its theme, density and
// accent, plus either the account or onboarding.
TEST_F(ProgramTest, TheDesktopPageFollowsTheSettingsDocument) {
    struct Row {
        const char* name;
        std::string theme, density, accent;
        bool with_account;
    };
    const std::vector<Row> rows = {
        {"account dark compact", "dark", "compact", "#3366cc", true},
        {"no account light comfortable", "light", "comfortable", "#2f9e6e", false},
    };
    for (const auto& row : rows) {
        fs::remove_all(root_ / "data");
        fs::create_directories(app_folder());
        write_file(settings_path(), settings_document(row.theme, row.density, row.accent, row.with_account));

        DesktopRun desktop(root_ / "data", logs(row.name));
        ASSERT_TRUE(desktop.attached()) << row.name << ": " << desktop.opening_answer().dump()
                                        << desktop.program().err();
        // The page is loaded from the program's own scheme, not from a file or a web address.
        EXPECT_EQ(desktop.session().get("/url"), "quibel://app/") << row.name;
        // With an account, the page is not settled until the account's name has arrived; without
        // one, the settled phase is enough.
        json page = desktop.page_when([&](const json& state) {
            return row.with_account ? state["accountName"].is_string() : settled_phase(state);
        });
        EXPECT_EQ(page["theme"], row.theme) << row.name;
        EXPECT_EQ(page["density"], row.density) << row.name;
        EXPECT_EQ(page["accent"], row.accent) << row.name;
        if (row.with_account) {
            EXPECT_EQ(page["phase"], "ready") << page.dump();
            EXPECT_EQ(page["accountName"], "Ada Quill");
            EXPECT_EQ(page["accountEmail"], "ada@example.test");
            // The platform the core answered shows on the settings dialog's About tab.
            desktop.session().run(R"(
              document.querySelector('[aria-label="Settings"]').click();
              return true;)");
            // A non-empty tab list is the sign that the settings dialog has opened.
            desktop.page_when([](const json& state) {
                return !state["tabs"].empty();
            });
            desktop.session().run(R"(
              [...document.querySelectorAll('.settings-tab')].find((t) => t.textContent.includes('About')).click();
              return true;)");
            // The platform text appears only once the About tab is showing.
            page = desktop.page_when([](const json& state) { return state["platform"].is_string(); });
            ASSERT_TRUE(page["platform"].is_string());
            // rfind with position 0 returning 0 is a prefix test: the text must begin with this
            // string.
            EXPECT_EQ(page["platform"].get<std::string>().rfind("Desktop build · linux·", 0), 0u) << page["platform"];

            const fs::path picture = quibel::testing::save_screenshot(desktop.session(), QUIBEL_TEST_ARTIFACTS, "program-desktop");
            ASSERT_FALSE(picture.empty());
            // The first 8 bytes of any PNG file are its fixed signature.
            EXPECT_EQ(read_file(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");
            // The settings dialog's layer lies over the title bar: close it before the window.
            desktop.session().run(R"(
              document.querySelector('[aria-label="Close settings"]').click();
              return true;)");
            // Waiting for the tab list to empty makes sure the dialog's layer is gone before the
            // window is closed.
            desktop.page_when([](const json& state) { return state["tabs"].empty(); });
        } else {
            EXPECT_EQ(page["phase"], "onboarding") << page.dump();
            EXPECT_EQ(page["heading"], "Connect your inbox.");
        }
        EXPECT_EQ(desktop.close_from_the_page(), 0) << row.name << ": " << desktop.program().err();
    }
}

// A crash between or after the steps of a test fails it, though every step passed.
TEST_F(ProgramTest, AProgramThatEndsByItselfFailsTheTestThatDroveIt) {
    // The block must raise exactly one nonfatal failure that contains this text, and the block
    // asserts nothing itself, so the failure has to come from DesktopRun noticing the process
    // ended without being closed; if attaching failed, no kill is sent and the expected text is
    // missing.
    EXPECT_NONFATAL_FAILURE(
        {
            DesktopRun desktop(root_ / "data", logs("ends by itself"));
            if (desktop.attached()) ::kill(desktop.program().pid(), SIGKILL);
            desktop.program().wait_exit();
        },
        "The program ended by itself (signal 9 (Killed))");
}

// Two starts on one data folder: rows put into the cache between them and the settings file must
// both be there after the second start.
TEST_F(ProgramTest, ASecondStartKeepsTheCacheRowsAndTheSettings) {
    fs::create_directories(app_folder());
    const std::string settings = settings_document("dark", "comfortable", "#df6155", true);
    write_file(settings_path(), settings);
    const fs::path database = app_folder() / "mail.db";
    {
        DesktopRun first(root_ / "data", logs("first"));
        ASSERT_TRUE(first.attached()) << first.opening_answer().dump() << first.program().err();
        // On the first start the cache has no messages, so the list is empty.
        json page = first.page_when([](const json& state) { return state["accountName"].is_string(); });
        EXPECT_EQ(page["subjects"], json::array()) << page.dump();
        ASSERT_EQ(first.close_from_the_page(), 0) << first.program().err();
    }
    // Rows the program did not write itself, as a sync of an earlier start would have left them.
    run_sql(database,
            "INSERT INTO folders (account_id, path, name, kind, delimiter, unread, total, uid_validity, updated_at) "
            "VALUES ('" + std::string(kAccountId) + "', 'INBOX', 'Inbox', 'inbox', '/', 1, 1, 7, 1700000000000);"
            "INSERT INTO messages (account_id, folder, uid, subject, from_name, from_email, date, internal_date) "
            "VALUES ('" + kAccountId + "', 'INBOX', 42, 'Kept across starts', 'Grace', "
            "'grace@example.test', 1700000000000, 1700000000000);");

    DesktopRun second(root_ / "data", logs("second"));
    ASSERT_TRUE(second.attached()) << second.opening_answer().dump() << second.program().err();
    // Waits until the kept message's subject has come through to the page.
    json page = second.page_when([](const json& state) { return !state["subjects"].empty(); });
    EXPECT_EQ(page["accountName"], "Ada Quill") << page.dump();
    EXPECT_EQ(page["theme"], "dark");
    // Starred is listed although only one folders row was inserted, as the count of 1 below
    // confirms.
    EXPECT_EQ(page["folders"], json::array({"Inbox", "Starred"}));
    EXPECT_EQ(page["subjects"], json::array({"Kept across starts"}));
    EXPECT_EQ(second.close_from_the_page(), 0) << second.program().err();

    // The second start neither added rows to nor removed rows from either table.
    EXPECT_EQ(count_rows(database, "folders"), 1);
    EXPECT_EQ(count_rows(database, "messages"), 1);
    EXPECT_EQ(read_file(settings_path()), settings);
}

}  // namespace
