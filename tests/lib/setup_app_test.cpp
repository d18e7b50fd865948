/*
 * Tests setup_app, which fills a shell::StateRegistry with an AppState, against a throwaway HOME
 * and XDG_DATA_HOME, so each run builds its app data folder under a temporary root. Each test
 * arranges files in that folder, calls start(), and checks the folder and file modes, the settings
 * that were read or the exact user-facing error sentence, the SQLite cache schema and rows, and
 * which leftover temporary files are removed. Saving goes through change_settings and cache access
 * through lock_db, and a failed start is expected to register no AppState.
 */
#include "lib/hooks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "store/app_state.h"
#include "support/temp_folder.h"

namespace quibel {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// Keeps only the permission bits and drops the file type, so a directory with st_mode 040700 gives
// 0700. If stat fails, the zero-initialised struct makes the result 0 and the test fails as well.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

class SetupAppTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME points two levels below the root, neither of which exists yet, so the tests
    // can see whether setup makes missing parents and what mode it gives them.
    void SetUp() override {
        fs::create_directories(root_ / "home");
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data" / "deeper").c_str(), 1);
        app_ = root_ / "data" / "deeper" / "app.quibel.mail";
    }

    // Each call uses a fresh registry, so each call is a separate program start. When outcome is
    // given, the caller checks the failure itself. Otherwise a failed setup fails the test with
    // its text.
    std::shared_ptr<AppState> start(Result<void>* outcome = nullptr) {
        shell::StateRegistry states;
        auto setup = setup_app(states);
        if (outcome) *outcome = setup;
        else EXPECT_TRUE(setup.ok()) << setup.error().text;
        return states.get<AppState>();
    }

    // The settings are copied out while the lock is held. `**held` unwraps the result and then the
    // guard.
    AppConfig config_of(AppState& state) {
        auto held = state.lock_settings();
        EXPECT_TRUE(held.ok());
        return **held;
    }

    test_support::TempFolder root_;
    fs::path app_;
};

TEST_F(SetupAppTest, FirstStartMakesAPrivateFolderAndTheCacheButNoSettingsFile) {
    auto state = start();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(mode_of(app_), 0700u);
    EXPECT_EQ(mode_of(app_.parent_path()), 0700u) << "missing parents are made private too";
    EXPECT_FALSE(fs::exists(app_ / "settings.json"));
    EXPECT_TRUE(fs::exists(app_ / "mail.db"));
    EXPECT_EQ(state->settings_path(), app_ / "settings.json");
    // When no settings file exists, the defaults are used and nothing is written.
    EXPECT_EQ(config_of(*state), AppConfig{});

    auto db = state->lock_db();
    ASSERT_TRUE(db.ok());
    sqlite3_stmt* count = nullptr;
    // Counts two tables and two indexes by name, so 4 means the whole schema was created.
    ASSERT_EQ(sqlite3_prepare_v2((*db)->get(),
                                 "SELECT count(*) FROM sqlite_master WHERE name IN ('folders', "
                                 "'messages', 'idx_messages_folder_date', 'idx_messages_starred')",
                                 -1, &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 4);
    sqlite3_finalize(count);
}

TEST_F(SetupAppTest, BlankFilesStartWithDefaultsAndStayUntouched) {
    fs::create_directories(app_);
    // An empty file, newlines only, and mixed whitespace ending in non-ASCII bytes.
    for (const std::string blank : {"", "\n\n\n", " \t\r\n\xE3\x80\x80"}) {
        write_file(app_ / "settings.json", blank);
        auto state = start();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(config_of(*state), AppConfig{});
        // Compared byte for byte, so setup must not replace a blank file with the default
        // settings.
        EXPECT_EQ(read_file(app_ / "settings.json"), blank);
    }
}

TEST_F(SetupAppTest, UnreadableSettingsStopTheStartAndAreLeftAlone) {
    fs::create_directories(app_);
    const fs::path settings = app_ / "settings.json";
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string sentence;
    };
    // Each row breaks the settings path in one way and gives the exact sentence the user must see.
    const std::vector<Row> rows = {
        {"only null", [&] { write_file(settings, "null"); },
         "Your settings file could not be read: invalid type: null, expected struct AppConfig at "
         "line 1 column 1"},
        {"repeated key", [&] { write_file(settings, "{\"version\": 1,\n  \"version\": 2}"); },
         "Your settings file could not be read: duplicate field `version` at line 2 column 3"},
        {"not UTF-8", [&] { write_file(settings, "{\"settings\": {\"theme\": \"\xFF\"}}"); },
         "Could not read your settings: stream did not contain valid UTF-8"},
        {"a folder", [&] { fs::create_directory(settings); },
         "Could not read your settings: Is a directory"},
        // Its status cannot be read, yet it is not missing: defaults here
        // would let the next save overwrite whatever it points at.
        {"a link loop", [&] { fs::create_symlink(settings, settings); },
         "Could not read your settings: Too many levels of symbolic links"},
        // Reading it would wait for a writer that never comes.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
         "Could not read your settings: not a regular file"},
    };
    for (const auto& row : rows) {
        // remove_all also clears the directory or link left by the previous row. Removing mail.db
        // lets the last check show that setup stopped before it opened the cache.
        fs::remove_all(settings);
        fs::remove(app_ / "mail.db");
        row.arrange();
        std::error_code unreadable;
        // The error_code overload keeps the link loop from throwing; in that case it just returns
        // false.
        const bool is_file = fs::is_regular_file(settings, unreadable);
        // Contents are captured only for regular files, because reading the FIFO would block.
        const std::string before = is_file ? read_file(settings) : "";
        Result<void> outcome;
        EXPECT_EQ(start(&outcome), nullptr) << row.name;
        ASSERT_FALSE(outcome.ok()) << row.name;
        EXPECT_EQ(outcome.error().text, row.sentence) << row.name;
        if (is_file) {
            EXPECT_EQ(read_file(settings), before) << row.name;
        }
        EXPECT_FALSE(fs::exists(app_ / "mail.db")) << row.name;
    }
}

// A plain file where the folder belongs makes folder creation fail. In the second part, a
// directory named mail.db makes the SQLite open fail while no settings file exists.
TEST_F(SetupAppTest, OtherStepsReportTheirOwnSentences) {
    fs::create_directories(app_.parent_path());
    write_file(app_, "a file where the folder belongs");
    Result<void> outcome;
    EXPECT_EQ(start(&outcome), nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "Could not create the app data folder: Not a directory");

    fs::remove(app_);
    fs::create_directories(app_ / "mail.db");
    EXPECT_EQ(start(&outcome), nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text,
              "Could not open the local mail cache: unable to open database file");
}

// The four rows cross umask 0 and 022 with a fresh or a restored folder. Both cases must end with
// a 0700 folder and 0600 files.
TEST_F(SetupAppTest, TheUsersFilesArePrivateWhateverTheUmaskAndHoweverTheFolderCame) {
    const std::vector<std::string> cache = {"mail.db", "mail.db-wal", "mail.db-shm"};
    struct Row {
        const char* name;
        mode_t umask;
        bool restored;  // a 0755 folder with 0644 files, as a copy by hand leaves it
    };
    const Row rows[] = {
        {"first start, no umask", 0, false},
        {"first start, usual umask", 022, false},
        {"restored folder, no umask", 0, true},
        {"restored folder, usual umask", 022, true},
    };
    for (const auto& row : rows) {
        fs::remove_all(root_ / "data");
        if (row.restored) {
            fs::create_directories(app_);
            ::chmod(app_.c_str(), 0755);
            write_file(app_ / "settings.json", "{}");
            {
                // The scope closes the database before its files are made 0644 below.
                auto made = open_cache_database((app_ / "mail.db").string());
                ASSERT_TRUE(made.ok()) << made.error().text;
            }
            // What a run killed before its close leaves beside the cache.
            for (const auto& name : cache)
                if (!fs::exists(app_ / name)) write_file(app_ / name, "");
            for (const auto& name : cache) ::chmod((app_ / name).c_str(), 0644);
            ::chmod((app_ / "settings.json").c_str(), 0644);
        }
        // The previous umask is kept so it can be put back at the end of the row.
        const mode_t before = ::umask(row.umask);
        auto state = start();
        ASSERT_NE(state, nullptr) << row.name;
        ASSERT_TRUE(change_settings(*state, [](AppConfig& copy) -> Result<void> {
                        copy.settings.theme = "dark";
                        return {};
                    }).ok()) << row.name;
        {
            auto db = state->lock_db();
            ASSERT_TRUE(db.ok());
            // This write goes through the cache, so the -wal file must exist and must be private
            // too.
            ASSERT_EQ(sqlite3_exec((*db)->get(), "INSERT INTO folders (account_id, path, name, kind, "
                                   "updated_at) VALUES ('a', 'INBOX', 'Inbox', 'inbox', 1)",
                                   nullptr, nullptr, nullptr), SQLITE_OK) << row.name;
        }
        EXPECT_EQ(mode_of(app_), 0700u) << row.name;
        // Every entry is checked, including files the run itself created.
        for (const auto& entry : fs::directory_iterator(app_))
            EXPECT_EQ(mode_of(entry.path()), 0600u) << row.name << ": " << entry.path().filename();
        EXPECT_TRUE(fs::exists(app_ / "mail.db-wal")) << row.name;

        // Removed while running: the next save makes it again, as private.
        fs::remove_all(app_);
        ASSERT_TRUE(change_settings(*state, [](AppConfig& copy) -> Result<void> {
                        copy.settings.theme = "light";
                        return {};
                    }).ok()) << row.name;
        EXPECT_EQ(mode_of(app_), 0700u) << row.name;
        EXPECT_EQ(mode_of(app_ / "settings.json"), 0600u) << row.name;
        ::umask(before);
    }
}

// The temporary file written while the first state lives must survive the refused start, because
// it may be the holder's unfinished write. After first.reset(), the next start succeeds and
// removes it. This shows the folder is released when the AppState is destroyed.
TEST_F(SetupAppTest, AFolderInUseIsRefusedUntilItsHolderEnds) {
    auto first = start();
    ASSERT_NE(first, nullptr);
    // The name has the shape that start-up cleanup removes, as the last test shows.
    write_file(app_ / ".settings.json.a1B2c3", "{\"half\": ");
    Result<void> outcome;
    EXPECT_EQ(start(&outcome), nullptr);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text,
              "Quibel is already running with the data folder " + app_.string() + ".");
    EXPECT_TRUE(fs::exists(app_ / ".settings.json.a1B2c3")) << "the holder's write in progress";

    first.reset();
    EXPECT_NE(start(), nullptr);
    EXPECT_FALSE(fs::exists(app_ / ".settings.json.a1B2c3"));
}

// A relative XDG_DATA_HOME falls back to HOME/.local/share. The last check shows nothing was made
// relative to the working directory.
TEST_F(SetupAppTest, RelativeDataHomeIsIgnored) {
    setenv("XDG_DATA_HOME", "relative/data", 1);
    auto state = start();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->settings_path(),
              root_ / "home" / ".local" / "share" / "app.quibel.mail" / "settings.json");
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(SetupAppTest, ASecondStartKeepsSettingsAndCacheRows) {
    {
        auto state = start();
        ASSERT_NE(state, nullptr);
        ASSERT_TRUE(change_settings(*state, [](AppConfig& copy) -> Result<void> {
                        copy.settings.last_folder = "INBOX";
                        return {};
                    }).ok());
        auto db = state->lock_db();
        ASSERT_TRUE(db.ok());
        ASSERT_EQ(sqlite3_exec((*db)->get(),
                               "INSERT INTO messages (account_id, folder, uid) VALUES ('a', 'INBOX', 7)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    auto again = start();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(config_of(*again).settings.last_folder, "INBOX");
    auto db = again->lock_db();
    ASSERT_TRUE(db.ok());
    sqlite3_stmt* uid = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2((*db)->get(), "SELECT uid FROM messages", -1, &uid, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(uid), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(uid, 0), 7);
    sqlite3_finalize(uid);
}

// Only ".settings.json." followed by exactly six letters or digits is removed, and only when it is
// a regular file.
TEST_F(SetupAppTest, TemporaryFilesOfKilledWritesGoAtStart) {
    fs::create_directories(app_);
    write_file(app_ / "settings.json", "{}");
    // What a write killed between its temporary file and the rename leaves.
    for (const char* name : {".settings.json.a1B2c3", ".settings.json.ZZZZZZ"})
        write_file(app_ / name, "{\"half\": ");
    // Names of that shape only, and only files.
    const std::vector<const char*> kept = {".settings.json.abc", ".settings.json.abcdefg",
                                           ".mail.db.a1B2c3", "settings.json.a1B2c3", ".settings.json.a-b_c."};
    for (const char* name : kept) write_file(app_ / name, "x");
    fs::create_directory(app_ / ".settings.json.QQQQQQ");
    // This link has a removable name but is not a regular file. It must stay, and so must its
    // target.
    fs::create_symlink(app_ / "settings.json", app_ / ".settings.json.LLLLLL");

    ASSERT_NE(start(), nullptr);
    EXPECT_FALSE(fs::exists(app_ / ".settings.json.a1B2c3"));
    EXPECT_FALSE(fs::exists(app_ / ".settings.json.ZZZZZZ"));
    for (const char* name : kept) EXPECT_TRUE(fs::exists(app_ / name)) << name;
    EXPECT_TRUE(fs::is_directory(app_ / ".settings.json.QQQQQQ"));
    EXPECT_TRUE(fs::is_symlink(app_ / ".settings.json.LLLLLL"));
    // The link's target is unchanged, so cleanup did not follow the link.
    EXPECT_EQ(read_file(app_ / "settings.json"), "{}");
}

}  // namespace
}  // namespace quibel
