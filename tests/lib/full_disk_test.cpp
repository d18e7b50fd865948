// Starts on a disk with no block left: a small ext4 of 1 KiB blocks, in a file
// mounted through a loop device and filled to the last block after an earlier
// run left its files there. The command driver and the program end with a
// sentence, never with a signal from a mapped file. Mounting needs root; the
// suite run by an ordinary user skips these (the file-size-limit cases of the
// store tests still run there).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
        // The shell reports a signal as 128 + its number.
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

    // Every block taken, the ones kept for root too (the tests run as root).
    void fill_the_disk() const {
        shell("dd if=/dev/zero of='" + (mount_point() / "filler").string() + "' bs=1024 >/dev/null 2>&1");
        ASSERT_NE(shell("echo x > '" + (mount_point() / "one-more").string() + "' 2>/dev/null"), 0) << "space left";
    }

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
    const std::string settings = read_file(app_folder() / "settings.json");
    ASSERT_NO_FATAL_FAILURE(fill_the_disk());

    const Outcome driver = drive();
    EXPECT_EQ(driver.code, 0) << driver.err;
    EXPECT_EQ(driver.out, "{\"err\":\"Could not save your settings: No space left on device\"}\n") << driver.err;
    EXPECT_EQ(read_file(app_folder() / "settings.json"), settings);
    EXPECT_FALSE(fs::exists(app_folder() / "mail.db-shm"));

    ProgramRun program(QUIBEL_PROGRAM, data_home(), root_ / "logs");
    // Its window comes up and it lives on: the cache was read without a signal.
    const std::string window = "xdotool search --pid " + std::to_string(program.pid()) + " >/dev/null 2>&1";
    EXPECT_TRUE(quibel::testing::wait_until([&] { return !program.running() || shell(window) == 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(program.running()) << program.ending() << "\n" << program.err();
}

}  // namespace
