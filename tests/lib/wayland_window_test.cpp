// The program's window as a Wayland client of weston: its edges and corners
// resize it by the pointer's travel, never below its minimum and not at all
// while maximized, and the Maximize button names the state the compositor gave
// the window, however it came about. Weston runs in a window of an X display
// that only carries the pointer and keys to it; a Wayland client cannot see
// where its window is, so the test reads that from the page's own pointer
// events. Cases run together share one start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "program_fixture.h"
#include "window_page.h"
#include "x_pointer.h"
#include "x_window.h"

namespace {

using namespace quibel::program_fixture;
using namespace quibel::road;

// The page's last pointer move, in its own pixels.
constexpr const char* kWatchMoves =
    "window.__moved = null; document.addEventListener('mousemove',"
    " (e) => { window.__moved = [e.clientX, e.clientY]; }, true); return true;";

class WaylandWindowTest : public OneStartTest {
protected:
    static void SetUpTestSuite() {
        // The X display is the driver's alone: the program is weston's client.
        start({"DISPLAY"});
    }

    void SetUp() override {
        OneStartTest::SetUp();
        if (HasFatalFailure()) return;
        const char* window = std::getenv("QUIBEL_WESTON_WINDOW");
        const char* output = std::getenv("QUIBEL_WESTON_OUTPUT");
        ASSERT_TRUE(window && output) << "runs under tests/support/with-weston";
        ASSERT_EQ(std::sscanf(output, "%dx%d", &output_.width, &output_.height), 2);
        // Weston's X window shows its output pixel for pixel: the pointer's
        // places there are the output's.
        pointer_ = std::make_unique<ScreenPointer>(window);
        ASSERT_TRUE(pointer_->ok());
        // Weston follows the X pointer by its moves from where it last came
        // into weston's X window, which may be anywhere when it came up: the
        // pointer comes in afresh, from the screen beside the output.
        pointer_->move_to(pointer_->on_screen(output_.width + 40, output_.height + 40));
        pointer_->move_to(pointer_->on_screen(output_.width - 40, output_.height - 40));
        // A Wayland client has no X window of its own.
        EXPECT_TRUE(window_of(run_->program().pid()).empty());
        ASSERT_EQ(page().run(kWatchMoves), true);
        // Weston places a new window anywhere, but always over the middle of an output this much larger.
        if (inside_.x < 0) inside_ = {output_.width / 2, output_.height / 2};
        // Each case begins with the window restored.
        if (maximize_label(page()) == "Restore") click(button());
        ASSERT_TRUE(wait_until(
            [&] { return maximize_label(page()) == "Maximize" && page_size(page()).width < output_.width; }, 10s));
        restored_ = page_size(page());
    }

    // The window's top-left corner on the output: where a pointer move well
    // inside it reaches the page (the edges keep the moves on them from the
    // page). The probe goes back and forth between two points until two moves
    // in a row agree, so a move the page had earlier cannot count.
    ScreenPoint where() {
        const WindowSize size = page_size(page());
        std::optional<ScreenPoint> last;
        ScreenPoint corner{-1, -1};
        const bool found = wait_until(
            [&] {
                const ScreenPoint at{inside_.x + (flip_ ? 7 : 0), inside_.y + (flip_ ? 5 : 0)};
                flip_ = !flip_;
                page().run("window.__moved = null; return true;");
                pointer_->move_to(pointer_->on_screen(at.x, at.y));
                json moved;
                if (!wait_until([&] { return (moved = page().run("return window.__moved;")).is_array(); }, 5s)) {
                    return false;
                }
                const ScreenPoint now{at.x - moved[0].get<int>(), at.y - moved[1].get<int>()};
                const bool agreed = last && last->x == now.x && last->y == now.y;
                last = now;
                corner = now;
                return agreed;
            },
            15s);
        EXPECT_TRUE(found) << "the page saw no pointer move at " << inside_.x << "," << inside_.y;
        // A restored window is found again from its middle; a maximized one covers it.
        if (size.width < output_.width) inside_ = {corner.x + size.width / 2, corner.y + size.height / 2};
        return corner;
    }

    // The Maximize button's middle on the output.
    ScreenPoint button() {
        const ScreenPoint corner = where();
        const ScreenPoint middle = middle_of(page(), kMaximizeButton);
        return {corner.x + middle.x, corner.y + middle.y};
    }

    void click(ScreenPoint at) const { pointer_->click(at.x, at.y); }

    // The Maximize button's label once the page is laid out at the size of
    // that state (the whole width of the output, or the size it had before);
    // the last label seen when it never is.
    std::string settled_label(bool maximized) {
        const std::string wanted = maximized ? "Restore" : "Maximize";
        std::string label;
        wait_until(
            [&] {
                label = maximize_label(page());
                const WindowSize size = page_size(page());
                return label == wanted && (maximized ? size.width == output_.width : size == restored_);
            },
            10s);
        return label;
    }

    // Maximized, the window fills the output below weston's panel, its work area.
    void expect_the_work_area() {
        const WindowSize size = page_size(page());
        const ScreenPoint corner = where();
        EXPECT_EQ(corner.x, 0);
        EXPECT_EQ(size.width, output_.width);
        EXPECT_EQ(corner.y + size.height, output_.height) << "top " << corner.y;
        EXPECT_LT(corner.y, size.height / 10) << "top " << corner.y;
    }

    // Holds the first button down at (x, y) of the window, moves the pointer by
    // (dx, dy) and lets go once the page is laid out at `expected`; the size it
    // settled on.
    WindowSize drag(ScreenPoint corner, int x, int y, int dx, int dy, WindowSize expected) {
        // Weston's X window holds the pointer until the last release is through.
        EXPECT_TRUE(wait_until([&] { return pointer_->free(); }, 5s));
        drag_by(*pointer_, pointer_->on_screen(corner.x + x, corner.y + y), dx, dy,
                [&] { return page_size(page()) == expected; });
        WindowSize settled;
        wait_until([&] { return (settled = page_size(page())) == expected; }, 5s);
        return settled;
    }

    // Whether the point lies on the output, a few pixels in from its border.
    bool on_the_output(int x, int y) const {
        constexpr int kMargin = 8;
        return x >= kMargin && y >= kMargin && x < output_.width - kMargin && y < output_.height - kMargin;
    }

    // Whether the page had a press at (x, y) since kWatchPresses.
    bool page_pressed(int x, int y) {
        return wait_until([&] { return page().run("return window.__pressed;") == json::array({x, y}); }, 10s);
    }

    WindowSize output_;
    WindowSize restored_;
    std::unique_ptr<ScreenPointer> pointer_;
    // A point of the output inside the window, kept from case to case as the window is.
    static ScreenPoint inside_;
    static bool flip_;
};

ScreenPoint WaylandWindowTest::inside_{-1, -1};
bool WaylandWindowTest::flip_ = false;

TEST_F(WaylandWindowTest, EdgesAndCornersResizeTheWindowByThePointersTravelDownToItsMinimumButNotWhileMaximized) {
    ASSERT_EQ(restored_, kStartSize);
    // Each drag outwards where the output has room for it, else inwards.
    struct Drag {
        const char* from;
        bool corner;
        int dx, dy;
    };
    const Drag drags[] = {
        {"the right edge", false, 120, 0},
        {"the bottom-right corner", true, 80, 60},
        {"the bottom-right corner, far inwards", true, -900, -700},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.from);
        const ScreenPoint corner = where();
        const WindowSize before = page_size(page());
        const int x = before.width - 2, y = d.corner ? before.height - 2 : before.height / 2;
        int dx = d.dx, dy = d.dy;
        if (!on_the_output(corner.x + x + dx, corner.y + y + dy)) dx = -dx, dy = -dy;
        ASSERT_TRUE(on_the_output(corner.x + x + dx, corner.y + y + dy))
            << "no room for the drag from " << corner.x + x << "," << corner.y + y;
        const WindowSize expected{std::max(kMinimumSize.width, before.width + dx),
                                  std::max(kMinimumSize.height, before.height + dy)};
        EXPECT_EQ(drag(corner, x, y, dx, dy, expected), expected) << "by " << dx << "," << dy;
        // The top-left corner stays where it was.
        const ScreenPoint after = where();
        EXPECT_TRUE(after.x == corner.x && after.y == corner.y)
            << corner.x << "," << corner.y << " -> " << after.x << "," << after.y;
        EXPECT_EQ(maximize_label(page()), "Maximize");
    }
    EXPECT_EQ(page_size(page()), kMinimumSize);

    // Maximized, the border is the page's.
    click(button());
    ASSERT_EQ(settled_label(true), "Restore");
    expect_the_work_area();
    const WindowSize full = page_size(page());
    const ScreenPoint corner = where();
    ASSERT_EQ(page().run(kWatchPresses), true);
    ASSERT_TRUE(wait_until([&] { return pointer_->free(); }, 5s));
    const ScreenPoint border = pointer_->on_screen(corner.x + full.width - 2, corner.y + full.height / 2);
    pointer_->move_to(border);
    pointer_->press();
    pointer_->move_to({border.x - 200, border.y});
    pointer_->release();
    EXPECT_TRUE(page_pressed(full.width - 2, full.height / 2)) << page().run("return window.__pressed;").dump();
    EXPECT_EQ(page_size(page()), full);
    EXPECT_EQ(maximize_label(page()), "Restore");
}

TEST_F(WaylandWindowTest, TheMaximizeButtonNamesTheStateTheCompositorGaveTheWindow) {
    // Its own toggle, again and again.
    for (int toggle = 1; toggle <= 4; ++toggle) {
        SCOPED_TRACE("toggle " + std::to_string(toggle));
        const bool maximized = toggle % 2 == 1;
        click(button());
        EXPECT_EQ(settled_label(maximized), maximized ? "Restore" : "Maximize");
        if (maximized) expect_the_work_area();
    }
    // A double click on the title bar, beside the pill in its middle; each one
    // elsewhere, so that the next is not taken for a third and fourth click.
    for (const bool maximized : {true, false}) {
        const ScreenPoint corner = where();
        const ScreenPoint free = middle_of(page(), ".titlebar-center", maximized ? 8 : 40);
        // The first press starts a move of the window, which weston ends with the release.
        click({corner.x + free.x, corner.y + free.y});
        ASSERT_TRUE(wait_until([&] { return pointer_->free(); }, 5s));
        click({corner.x + free.x, corner.y + free.y});
        EXPECT_EQ(settled_label(maximized), maximized ? "Restore" : "Maximize") << "double click";
    }
    // Weston's own binding for the focused window, from outside the page.
    for (const bool maximized : {true, false}) {
        command_output("xdotool key super+shift+m");
        EXPECT_EQ(settled_label(maximized), maximized ? "Restore" : "Maximize") << "weston's super+shift+m";
        if (maximized) expect_the_work_area();
    }
}

}  // namespace
