// Two starts of the real program on one data folder, as a user double-clicks
// the menu entry: one copy keeps the folder and its window, the other hands
// over to it and ends by itself with 0. A later start brings the window back
// to the front from where it was. Under weston (DISPLAY hidden from the
// program) only the processes' outcomes are seen; X shows the windows too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "program_fixture.h"
#include "support/cpp/desktop_program.h"
#include "support/temp_folder.h"
#include "x_window.h"

namespace {

namespace fs = std::filesystem;
using quibel::test_support::TempFolder;
using quibel::testing::ProgramRun;
using quibel::testing::wait_until;
using namespace quibel::road;
using namespace std::chrono_literals;

bool on_wayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && wayland[0] != '\0';
}

class HandOverTest : public ::testing::Test {
protected:
    std::unique_ptr<ProgramRun> start(const std::string& name) {
        return std::make_unique<ProgramRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs" / name, std::nullopt,
                                            on_wayland() ? std::vector<std::string>{"DISPLAY"} : std::vector<std::string>{});
    }

    TempFolder root_;
};

// One source for both desktops; each needs a suite name of its own.
#ifdef QUIBEL_HAND_OVER_SUITE
using QUIBEL_HAND_OVER_SUITE = HandOverTest;
#else
#define QUIBEL_HAND_OVER_SUITE HandOverTest
#endif
#define QUIBEL_HAND_OVER_TEST(suite, name) TEST_F(suite, name)

QUIBEL_HAND_OVER_TEST(QUIBEL_HAND_OVER_SUITE, TwoStartsAtOnceLeaveOneWindowAndTheLaterStartBringsItToTheFront) {
    auto one = start("one");
    auto two = start("two");
    ASSERT_TRUE(wait_until([&] { return !one->running() || !two->running(); }, 30s))
        << "neither start ended\n" << one->err() << two->err();
    ProgramRun& ended = one->running() ? *two : *one;
    ProgramRun& kept = one->running() ? *one : *two;
    EXPECT_EQ(ended.wait_exit(), 0) << ended.err();
    EXPECT_EQ(ended.out(), "");
    EXPECT_TRUE(kept.running()) << kept.ending() << "\n" << kept.err();

    if (!on_wayland()) {
        ASSERT_TRUE(wait_until([&] { return !visible_windows_of(kept.pid()).empty(); }, 30s)) << kept.err();
        EXPECT_EQ(visible_windows_of(kept.pid()).size(), 1u);
        // The window is behind the user's work: minimized, off the screen.
        const std::string window = window_of(kept.pid());
        command_output("xdotool windowminimize --sync " + window);
        ASSERT_TRUE(wait_until([&] { return visible_windows_of(kept.pid()).empty(); }, 10s));
    }

    auto three = start("three");
    EXPECT_EQ(three->wait_exit(), 0) << three->err();
    EXPECT_TRUE(kept.running()) << kept.ending() << "\n" << kept.err();
    if (!on_wayland()) {
        // Back on screen, and the window manager's active window.
        ASSERT_TRUE(wait_until([&] { return visible_windows_of(kept.pid()).size() == 1; }, 10s));
        const std::string window = window_of(kept.pid());
        std::string active;
        wait_until(
            [&] {
                active = command_output("xdotool getactivewindow 2>/dev/null");
                while (!active.empty() && active.back() == '\n') active.pop_back();
                return active == window;
            },
            10s);
        EXPECT_EQ(active, window);
    }
    // The kept copy never saw the folder refused to it.
    EXPECT_EQ(kept.err().find("Failed to setup app"), std::string::npos) << kept.err();
}

}  // namespace
