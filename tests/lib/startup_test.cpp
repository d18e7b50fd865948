// The program's start-up and shutdown, run as a separate process: the order
// of window, setup hook and page, the stop line and code 101, exit 0 on close
// while a task still runs, a fresh web storage at every start, and the window.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "stop_dialog.h"
#include "support/cpp/process_tree.h"
#include "support/cpp/user_locales.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Probe {
public:
    // `readable`: the accessibility bridge on, so a screen reader (and the test) reads the windows.
    explicit Probe(const std::string& mode, bool with_display = true, const char* locale = nullptr, bool readable = false)
        : scratch_(fs::temp_directory_path() / ("probe-" + std::to_string(getpid()))) {
        fs::create_directories(scratch_);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QUIBEL_PROBE", mode.c_str(), 1);
            if (!with_display) unsetenv("DISPLAY");
            if (readable) unsetenv("NO_AT_BRIDGE");
            if (locale) quibel::testing::enter_user_locale_in_child(locale);
            freopen((scratch_ / "out").c_str(), "w", stdout);
            freopen((scratch_ / "err").c_str(), "w", stderr);
            execl(QUIBEL_PROBE_PROGRAM, QUIBEL_PROBE_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Probe() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(scratch_);
    }

    // Waits for the process to end by itself; a hang fails the test after a generous limit.
    Outcome wait(int limit_seconds = 60) {
        Outcome run;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program did not end";
                return read(run);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished_ = true;
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return read(run);
    }

    std::string out() const { return read_file(scratch_ / "out"); }
    std::string err() const { return read_file(scratch_ / "err"); }
    pid_t pid() const { return pid_; }

private:
    Outcome& read(Outcome& run) {
        run.out = read_file(scratch_ / "out");
        run.err = read_file(scratch_ / "err");
        return run;
    }
    fs::path scratch_;
    pid_t pid_ = -1;
    bool finished_ = false;
};

std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

// The line goes to the standard error stream at once; the dialog then stands
// alone (the half-made window gone) until the user closes it.
TEST(Startup, FailingSetupStopsWith101AfterTheWindowExists) {
    Probe probe("fail-setup", true, nullptr, true);
    const std::string line = "Failed to setup app: error encountered during setup hook: "
                             "Your settings file could not be read: expected value at line 1";
    const auto dialog = quibel::road::wait_for_stop_dialog(probe.pid());
    ASSERT_TRUE(dialog) << probe.err();
    EXPECT_NE(probe.err().find(line + "\n"), std::string::npos) << probe.err();
    EXPECT_EQ(dialog->sentence, line);
    // The probe's setup names no file.
    EXPECT_EQ(dialog->detail, "");
    EXPECT_TRUE(dialog->close_button);
    EXPECT_EQ(dialog->windows, 1);
    EXPECT_NE(dialog->role.find("\"stop\""), std::string::npos) << dialog->role;
    quibel::road::close_stop_dialog(probe.pid());
    Outcome run = probe.wait();
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "setup windows=1 icons=6\n");
}

TEST(Startup, NoDisplayStopsWith101) {
    Probe probe("close", false);
    Outcome run = probe.wait();
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_NE(run.err.find("error while running Quibel: the display could not be opened\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(Startup, ClosingTheWindowExitsZeroWhileATaskStillRuns) {
    Probe probe("close-while-busy");
    Outcome run = probe.wait();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find("setup windows=1 icons=6\npage_loaded "), 0u) << run.out;
    EXPECT_NE(run.out.find("slow started"), std::string::npos) << run.out;
}

TEST(Startup, WebStorageIsEmptyAtEveryStart) {
    for (int start = 0; start < 2; ++start) {
        Probe probe("close");
        Outcome run = probe.wait();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(R"(page_loaded {"storage":0})"), std::string::npos) << "start " << start << ": " << run.out;
    }
    for (const char* folder : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const char* root = std::getenv(folder);
        ASSERT_NE(root, nullptr);
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            EXPECT_EQ(item.path().string().find("webkit"), std::string::npos) << "kept on disk: " << item.path();
        }
    }
}

// A driver too slow to answer the OpenGL probe (on a busy machine) may be a
// software rasterizer: the page is painted on the CPU.
TEST(Startup, AProbeWithNoAnswerLeavesThePagePaintedOnTheCpu) {
    Probe probe("stall-opengl");
    EXPECT_EQ(quibel::testing::web_environment_of(probe.pid(), "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1")
        << probe.out();
}

// GTK reads the user's locale at start; the window's own styles must still
// parse where a decimal comma or Turkish case rules. The web process runs in a
// sandbox that cannot see the tests' locales, so only our own lines count.
TEST(Startup, TheWindowStartsCleanInUsersLocales) {
    for (const char* locale : quibel::testing::kUserLocales) {
        Probe probe("stay", true, locale);
        for (int tries = 0; tries < 1500 && probe.out().find("page_loaded") == std::string::npos; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(probe.out().find("page_loaded"), std::string::npos) << locale << "\n" << probe.err();
        const std::string own = "(" + fs::path(QUIBEL_PROBE_PROGRAM).filename().string() + ":";
        EXPECT_EQ(probe.err().find(own), std::string::npos) << locale << "\n" << probe.err();
    }
}

TEST(Startup, WindowIsQuibelAt1440By920Centred) {
    Probe probe("stay");
    std::string info;
    for (int tries = 0; tries < 500 && probe.out().find("page_loaded") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    info = command_output("xwininfo -name Quibel 2>&1");
    EXPECT_NE(info.find("Width: 1440\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 920\n"), std::string::npos) << info;
    // The test display is 1920x1080.
    EXPECT_NE(info.find("Absolute upper-left X:  240\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  80\n"), std::string::npos) << info;
}

}  // namespace
