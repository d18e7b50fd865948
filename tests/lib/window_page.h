// The program's window as both window tests read and drive it, under X and
// under Wayland: its sizes, the page's Maximize button, and a drag of an edge
// by the user's own pointer.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_fixture.h"
#include "support/cpp/webdriver_client.h"
#include "support/temp_folder.h"
#include "x_pointer.h"

namespace quibel::road {

struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};

// As a failed comparison shows it: 1440x920.
inline std::ostream& operator<<(std::ostream& out, const WindowSize& size) {
    return out << size.width << "x" << size.height;
}

inline constexpr WindowSize kStartSize{1440, 920};
inline constexpr WindowSize kMinimumSize{1040, 680};
inline constexpr const char* kMaximizeButton = ".window-controls .window-control:nth-child(2)";

// The page's last mousedown, in its own pixels, so a test sees which presses reach it.
inline constexpr const char* kWatchPresses =
    "window.__pressed = null; document.addEventListener('mousedown',"
    " (e) => { window.__pressed = [e.clientX, e.clientY]; }, true); return true;";

// The inner size the program has laid its page out at.
inline WindowSize page_size(const quibel::testing::WebDriverSession& page) {
    const nlohmann::json size = page.run("return [innerWidth, innerHeight];");
    if (!size.is_array() || size.size() != 2) return {};
    return {size[0].get<int>(), size[1].get<int>()};
}

// What the Maximize button says, "(none)" while there is no button.
inline std::string maximize_label(const quibel::testing::WebDriverSession& page) {
    const nlohmann::json label =
        page.run("return document.querySelector('" + std::string(kMaximizeButton) + "')?.getAttribute('aria-label');");
    return label.is_string() ? label.get<std::string>() : "(none)";
}

// The middle of the first element matching `css`, in the page's pixels; with a
// `left_offset`, that far in from its left instead.
inline ScreenPoint middle_of(const quibel::testing::WebDriverSession& page, const std::string& css,
                             int left_offset = -1) {
    const nlohmann::json at = page.run("const r = document.querySelector(" + nlohmann::json(css).dump() +
                                       ").getBoundingClientRect(); return [Math.round(r.left + r.width / 2), "
                                       "Math.round(r.left), Math.round(r.top + r.height / 2)];");
    return {left_offset < 0 ? at[0].get<int>() : at[1].get<int>() + left_offset, at[2].get<int>()};
}

// Holds the first button down at `start` on the screen, moves the pointer by
// (dx, dy) and lets go once `reached` holds (or after a limit). The window
// manager or compositor sizes the window from where the press began to where
// the pointer is; a move it missed before it took the pointer is made again.
inline void drag_by(const ScreenPointer& pointer, ScreenPoint start, int dx, int dy,
                    const std::function<bool()>& reached) {
    using namespace std::chrono_literals;
    const ScreenPoint end{start.x + dx, start.y + dy};
    pointer.move_to(start);
    pointer.press();
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step) {
        pointer.move_to({start.x + dx * step / kSteps, start.y + dy * step / kSteps});
        std::this_thread::sleep_for(10ms);
    }
    quibel::testing::wait_until(
        [&] {
            if (reached()) return true;
            pointer.move_to({end.x + 1, end.y});
            pointer.move_to(end);
            return false;
        },
        10s);
    pointer.release();
}

// A suite whose cases run together share one start of the program, which the
// user ends from the page after the last; `hidden` as DesktopRun takes it.
class OneStartTest : public ::testing::Test {
protected:
    static void start(const std::vector<std::string>& hidden = {}) {
        root_ = new quibel::test_support::TempFolder;
        run_ = new quibel::program_fixture::DesktopRun(*root_ / "data", *root_ / "logs", hidden);
    }
    static void TearDownTestSuite() {
        if (run_->attached()) {
            EXPECT_EQ(run_->close_from_the_page(), 0) << run_->program().err();
        }
        delete run_;
        delete root_;
    }

    // Each case begins once the driver is attached and the page has come up.
    void SetUp() override {
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
        ASSERT_TRUE(quibel::program_fixture::settled_phase(run_->page_when(quibel::program_fixture::settled_phase)));
    }

    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    inline static quibel::test_support::TempFolder* root_ = nullptr;
    inline static quibel::program_fixture::DesktopRun* run_ = nullptr;
};

}  // namespace quibel::road
