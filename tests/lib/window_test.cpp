// The program's window as a desktop window under a window manager, driven by
// the user's own pointer through the X server: its edges and corners show
// their resize cursors and resize it, never below its minimum and not at all
// while maximized, and the Maximize button names the state the manager gave
// the window, however it came about. Cases run together share one start.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "program_fixture.h"
#include "window_page.h"
#include "x_pointer.h"
#include "x_window.h"
#include "x_window_manager.h"
#include "support/cpp/screenshots.h"

namespace {

using namespace quibel::program_fixture;
using namespace quibel::road;

constexpr WindowSize kStart = kStartSize;
constexpr WindowSize kMinimum = kMinimumSize;

// The name of the pointer's cursor on the screen, as the cursor theme gave it.
std::string cursor_name() {
    std::string name;
    if (Display* display = XOpenDisplay(nullptr)) {
        if (XFixesCursorImage* cursor = XFixesGetCursorImage(display)) {
            name = cursor->name ? cursor->name : "";
            XFree(cursor);
        }
        XCloseDisplay(display);
    }
    return name;
}

class WindowTest : public OneStartTest {
protected:
    static void SetUpTestSuite() {
        start();
    }

    void SetUp() override {
        OneStartTest::SetUp();
        if (HasFatalFailure()) return;
        id_ = window_of(run_->program().pid());
        ASSERT_FALSE(id_.empty());
        window_ = std::make_unique<ManagedWindow>(id_);
        pointer_ = std::make_unique<ScreenPointer>(id_);
        ASSERT_TRUE(window_->ok() && pointer_->ok());
        // Each case begins with the window as it came up: restored.
        if (window_->maximized()) window_->ask_maximized(false);
        ASSERT_TRUE(wait_until([&] { return !window_->maximized(); }, 10s));
    }

    // Holds the first button down at (x, y) of the window, moves the pointer by
    // (dx, dy) and lets go once the window is `expected`; the size it settled on.
    WindowSize drag(int x, int y, int dx, int dy, WindowSize expected) {
        // The manager lets go of the pointer a little after the last release.
        EXPECT_TRUE(wait_until([&] { return pointer_->free(); }, 5s));
        drag_by(*pointer_, pointer_->on_screen(x, y), dx, dy, [&] { return window_->size() == expected; });
        WindowSize settled;
        wait_until([&] { return (settled = window_->size()) == expected && laid_out_at(settled); }, 5s);
        return settled;
    }

    // Whether the program has laid its window out at this size, as the next
    // press finds it; the X server has the size before the program does.
    bool laid_out_at(WindowSize size) { return page_size(page()) == size; }

    // The Maximize button's label once it says what the window manager holds;
    // the last label seen when it never does.
    std::string label_for(bool maximized) {
        const std::string wanted = maximized ? "Restore" : "Maximize";
        std::string label;
        wait_until(
            [&] {
                label = maximize_label(page());
                return window_->maximized() == maximized && label == wanted;
            },
            10s);
        return label;
    }

    void click(ScreenPoint at) const { pointer_->click(at.x, at.y); }

    // Whether the page had a press at (x, y) since kWatchPresses.
    bool page_pressed(int x, int y) {
        return wait_until([&] { return page().run("return window.__pressed;") == json::array({x, y}); }, 10s);
    }

    std::string id_;
    std::unique_ptr<ManagedWindow> window_;
    std::unique_ptr<ScreenPointer> pointer_;
};


TEST_F(WindowTest, EdgesAndCornersShowTheirCursorsAndResizeTheWindowDownToItsMinimumButNotWhileMaximized) {
    ASSERT_EQ(window_->size(), kStart);
    // Each border and corner shows its resize cursor; the page keeps its own a pixel further in.
    struct Cursor {
        int x, y;
        const char* name;
    };
    const Cursor cursors[] = {
        {1, 1, "nw-resize"},
        {720, 1, "n-resize"},
        {kStart.width - 10, 1, "ne-resize"},
        {1, 460, "w-resize"},
        {kStart.width - 2, 460, "e-resize"},
        {10, kStart.height - 2, "sw-resize"},
        {720, kStart.height - 2, "s-resize"},
        {kStart.width - 2, kStart.height - 2, "se-resize"},
        {kStart.width - 5, 460, "left_ptr"},
    };
    for (const Cursor& c : cursors) {
        pointer_->move_to(pointer_->on_screen(c.x, c.y));
        std::string shown;
        EXPECT_TRUE(wait_until([&] { return (shown = cursor_name()) == c.name; }, 5s))
            << c.x << "," << c.y << ": " << shown;
    }

    // Points a pixel in from a border; a negative coordinate counts from the far border.
    struct Drag {
        const char* from;
        int x, y, dx, dy;
        int grows_x, grows_y;  // how the size follows the pointer
    };
    const Drag drags[] = {
        {"the right edge", -2, 460, 120, 0, 1, 0},
        {"the bottom edge", 700, -2, 0, 50, 0, 1},
        {"the top-left corner, along the top", 10, 1, -40, -30, -1, -1},
        {"the left edge", 1, 460, 100, 0, -1, 0},
        {"the bottom-right corner, far inwards", -2, -2, -900, -700, 1, 1},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.from);
        const WindowSize before = window_->size();
        const WindowSize expected{std::max(kMinimum.width, before.width + d.grows_x * d.dx),
                                  std::max(kMinimum.height, before.height + d.grows_y * d.dy)};
        const int x = d.x < 0 ? before.width + d.x : d.x, y = d.y < 0 ? before.height + d.y : d.y;
        EXPECT_EQ(drag(x, y, d.dx, d.dy, expected), expected);
        EXPECT_FALSE(window_->maximized());
    }
    EXPECT_EQ(window_->size(), kMinimum);

    // A pixel inside the edges, the page has the press.
    ASSERT_EQ(page().run(kWatchPresses), true);
    const WindowSize now = window_->size();
    pointer_->click(now.width - 5, now.height / 2);
    EXPECT_TRUE(page_pressed(now.width - 5, now.height / 2)) << page().run("return window.__pressed;").dump();

    // Maximized, the border is the page's.
    window_->ask_maximized(true);
    // Once the program has taken the state in, as its label says.
    ASSERT_EQ(label_for(true), "Restore");
    WindowSize full;
    ASSERT_TRUE(wait_until([&] { return (full = window_->size()).width > kStart.width && laid_out_at(full); }, 10s));
    const ScreenPoint border = pointer_->on_screen(full.width - 2, full.height / 2);
    pointer_->move_to(border);
    pointer_->press();
    pointer_->move_to({border.x - 200, border.y});
    pointer_->release();
    EXPECT_TRUE(page_pressed(full.width - 2, full.height / 2)) << page().run("return window.__pressed;").dump();
    EXPECT_EQ(window_->size(), full);
    EXPECT_TRUE(window_->maximized());
}

TEST_F(WindowTest, TheMaximizeButtonNamesTheStateTheWindowManagerGaveTheWindow) {
    EXPECT_EQ(label_for(false), "Maximize");
    // Its own toggle, again and again.
    for (int toggle = 1; toggle <= 4; ++toggle) {
        SCOPED_TRACE("toggle " + std::to_string(toggle));
        const bool maximized = toggle % 2 == 1;
        click(middle_of(page(), kMaximizeButton));
        EXPECT_EQ(label_for(maximized), maximized ? "Restore" : "Maximize");
    }
    // A double click on the title bar, beside the pill in its middle; each one
    // elsewhere, so that the next is not taken for a third and fourth click.
    for (const bool maximized : {true, false}) {
        const ScreenPoint free = middle_of(page(), ".titlebar-center", maximized ? 8 : 40);
        // The first press starts a move of the window, which the manager ends with the release.
        click(free);
        ASSERT_TRUE(wait_until([&] { return pointer_->free(); }, 5s));
        click(free);
        EXPECT_EQ(label_for(maximized), maximized ? "Restore" : "Maximize") << "double click";
    }
    // The window manager's own request, as its keys or a pager send it.
    for (const bool maximized : {true, false}) {
        window_->ask_maximized(maximized);
        EXPECT_EQ(label_for(maximized), maximized ? "Restore" : "Maximize") << "the manager's request";
    }
    quibel::testing::save_window_picture(id_, fs::path(QUIBEL_TEST_ARTIFACTS) / "window", "after-toggles");
}

}  // namespace
