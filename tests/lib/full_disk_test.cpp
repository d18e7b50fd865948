// Starts on a disk with no block left: a small ext4 of 1 KiB blocks, in a file
// mounted through a loop device and filled to the last block after an earlier
// run left its files there. The command driver and the program end with a
// sentence, never with a signal from a mapped file. Mounting needs root; the
// suite run by an ordinary user skips these (the file-size-limit cases of the
// store tests still run there).
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "stop_dialog.h"
#include "support/cpp/desktop_program.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quibel::test_support::read_file;
using quibel::test_support::TempFolder;
using quibel::testing::ProgramRun;

constexpr const char* kSaveTheme = R"({"cmd":"update_settings","args":{"payload":{"settings":{"theme":"dark"}}}})";

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Outcome {
    int code = -1;  // 128 + the signal when one ended it
    std::string out, err;
};

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root; skipped for this ordinary user";
        fs::create_directories(mount_point());
        ASSERT_EQ(shell("truncate -s 4M '" + image() + "' && mke2fs -q -F -t ext4 -b 1024 '" + image() + "' >/dev/null 2>&1"), 0);
        ASSERT_EQ(shell("mount -o loop '" + image() + "' '" + mount_point().string() + "'"), 0);
        mounted_ = true;
        std::ofstream(root_ / "save-theme") << kSaveTheme << "\n";
    }
    // Runs even after a failed assertion, before the temporary folder goes.
    void TearDown() override {
        if (mounted_ && shell("umount '" + mount_point().string() + "' 2>/dev/null") != 0)
            shell("umount -l '" + mount_point().string() + "'");
    }

    std::string image() const { return (root_ / "disk.img").string(); }
    fs::path mount_point() const { return root_ / "disk"; }
    fs::path data_home() const { return mount_point() / "data"; }
    fs::path app_folder() const { return data_home() / "app.quibel.mail"; }

    // The driver given the one request on its input.
    Outcome drive() const {
        const std::string command = "XDG_DATA_HOME='" + data_home().string() + "' '" QUIBEL_CMD "' < '" +
                                    (root_ / "save-theme").string() + "' > '" + (root_ / "out").string() + "' 2> '" +
                                    (root_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        Outcome outcome;
        // The shell reports a signal as 128 + its number, or ends by it when it ran the driver itself.
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = read_file(root_ / "out");
        outcome.err = read_file(root_ / "err");
        return outcome;
    }

    // An earlier run that saved a setting and was killed while it ran: the cache
    // with its write-ahead log, the settings and the lock stay behind.
    void run_and_kill() const {
        // Its input stays open through a pipe, so it is still running when killed.
        const std::string input = (root_ / "input").string(), answers = (root_ / "killed").string();
        const std::string command = "mkfifo '" + input + "' || exit 1; XDG_DATA_HOME='" + data_home().string() + "' '" QUIBEL_CMD
                                    "' < '" + input + "' > '" + answers + "' 2>&1 & driver=$!; exec 3> '" + input +
                                    "'; cat '" + (root_ / "save-theme").string() + "' >&3; "
                                    "for i in $(seq 100); do grep -q ok '" + answers + "' && break; sleep 0.1; done; "
                                    "kill -9 $driver; wait $driver; exec 3>&-; true";
        ASSERT_EQ(shell(command), 0);
        ASSERT_TRUE(fs::exists(app_folder() / "mail.db-wal")) << read_file(root_ / "killed");
    }

    // A copy from before the cache was held exclusively: it opened the cache in
    // shared WAL mode, committed `rows` folders one by one and was killed while
    // connected, leaving mail.db-shm and the log with them behind.
    void run_an_older_copy_and_kill(int rows) const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2((app_folder() / "mail.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
                sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;", nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(1);
            for (int row = 0; row < rows; ++row) {
                const std::string insert = "INSERT INTO folders (account_id, path, name, kind, updated_at) VALUES ('a', 'F" +
                                           std::to_string(row) + "', printf('%.500c', 'n'), 'other', 1)";
                if (sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(2);
            }
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "older copy ended with " << status;
        ASSERT_TRUE(fs::exists(app_folder() / "mail.db-shm"));
        ASSERT_GT(fs::file_size(app_folder() / "mail.db-wal"), 0u);
    }

    // The folders in the cache, read once the disk has room again.
    int folder_rows() const {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2((app_folder() / "mail.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "SELECT count(*) FROM folders", [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            }, &rows, nullptr);
        sqlite3_close(db);
        return rows;
    }

    // The driver and then the program on the files left there: neither has to
    // write to start, so the driver's save says why it failed and the program's
    // window comes up and it lives on, with no signal from a mapped file.
    void expect_the_start_to_go_ahead() {
        const std::string settings = read_file(app_folder() / "settings.json");
        const auto shm = [&]() -> std::optional<std::string> {
            if (!fs::exists(app_folder() / "mail.db-shm")) return std::nullopt;
            return read_file(app_folder() / "mail.db-shm");
        };
        const std::optional<std::string> shm_before = shm();

        const Outcome driver = drive();
        EXPECT_EQ(driver.code, 0) << driver.err;
        EXPECT_EQ(driver.out, "{\"err\":\"Could not save your settings: No space left on device\"}\n") << driver.err;
        EXPECT_EQ(read_file(app_folder() / "settings.json"), settings);

        ProgramRun program(QUIBEL_PROGRAM, data_home(), root_ / "logs");
        // Visible, not just made: the window is mapped once the start, cache read included, is over.
        const std::string window = "xdotool search --onlyvisible --pid " + std::to_string(program.pid()) + " >/dev/null 2>&1";
        EXPECT_TRUE(quibel::testing::wait_until([&] { return !program.running() || shell(window) == 0; }, std::chrono::seconds(30)));
        EXPECT_TRUE(program.running()) << program.ending() << "\n" << program.err();
        // No -shm made, and a leftover one neither mapped nor reset.
        EXPECT_TRUE(shm() == shm_before) << (shm_before ? "mail.db-shm changed" : "mail.db-shm made");
    }

    // Every block taken, the ones kept for root too (the tests run as root).
    // A filler can stop short of the last blocks (held back for data not yet
    // written out, or for its own extent tree), so write all out and fill with
    // new files until not even a one-block file fits.
    void fill_the_disk() const {
        const std::string disk = mount_point().string(), fillers = filler_folder().string();
        ASSERT_EQ(shell("mkdir -p '" + fillers + "'"), 0);
        bool full = false;
        for (int round = 0; round < 8 && !full; ++round) {
            shell("sync -f '" + disk + "'; dd if=/dev/zero of='" + fillers + "/" + std::to_string(round) +
                  "' bs=1024 >/dev/null 2>&1; sync -f '" + disk + "'");
            full = shell("echo x > '" + fillers + "/one-more-" + std::to_string(round) + "' 2>/dev/null") != 0;
        }
        ASSERT_TRUE(full) << "space left after eight fills";
    }
    fs::path filler_folder() const { return mount_point() / "filler"; }

    TempFolder root_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, AStartThatMustWriteEndsWithASentenceAnd101) {
    ASSERT_NO_FATAL_FAILURE(run_and_kill());
    // The cache removed by the user after that run: this start has to make it again.
    for (const char* name : {"mail.db", "mail.db-wal"}) fs::remove(app_folder() / name);
    const std::string settings = read_file(app_folder() / "settings.json");
    ASSERT_NO_FATAL_FAILURE(fill_the_disk());
    const std::string sentence =
        "Failed to setup app: error encountered during setup hook: Could not prepare the local mail cache: "
        "database or disk is full";

    const Outcome driver = drive();
    EXPECT_EQ(driver.code, 101) << driver.err;
    EXPECT_NE(driver.err.find(sentence), std::string::npos) << driver.err;
    EXPECT_EQ(driver.out, "");

    // Under a display the stop is shown too, naming the cache, and ends once closed.
    ProgramRun program(QUIBEL_PROGRAM, data_home(), root_ / "logs", std::nullopt, {"NO_AT_BRIDGE"});
    const auto dialog = quibel::road::wait_for_stop_dialog(program.pid());
    ASSERT_TRUE(dialog) << program.ending() << "\n" << program.err();
    EXPECT_EQ(dialog->sentence, sentence);
    EXPECT_EQ(dialog->detail, "File: " + (app_folder() / "mail.db").string());
    EXPECT_TRUE(dialog->close_button);
    quibel::road::close_stop_dialog(program.pid());
    EXPECT_EQ(program.wait_exit(), 101) << program.ending() << "\n" << program.err();
    EXPECT_EQ(program.err(), sentence + "\n");
    EXPECT_EQ(read_file(app_folder() / "settings.json"), settings) << "the earlier run's save is kept";
}

// Nothing to write at start: the killed run's cache is read with its log in the
// program's own memory, and the save the user asks for says why it failed.
TEST_F(FullDiskTest, AStartOnTheFilesAKilledRunLeftGoesAheadAndAFailedSaveSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(run_and_kill());
    ASSERT_NO_FATAL_FAILURE(fill_the_disk());
    expect_the_start_to_go_ahead();
}

// A mail.db-shm an older copy left: a shared WAL index mapped from it on a full
// disk of 1 KiB blocks ends in SIGBUS; held exclusively, the cache never maps it.
TEST_F(FullDiskTest, AStartOnTheSharedMemoryAnOlderCopyLeftGoesAheadWithoutASignal) {
    ASSERT_NO_FATAL_FAILURE(run_and_kill());
    constexpr int kRows = 60;
    ASSERT_NO_FATAL_FAILURE(run_an_older_copy_and_kill(kRows));
    ASSERT_NO_FATAL_FAILURE(fill_the_disk());
    expect_the_start_to_go_ahead();

    // Every folder the older copy committed is still in the cache.
    fs::remove_all(filler_folder());
    EXPECT_EQ(folder_rows(), kRows);
}

}  // namespace
