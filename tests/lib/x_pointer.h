// The user's own pointer and eyes on one X window: clicks, presses and moves
// sent through the X server's test extension, as a mouse sends them, and the
// pixels of a part of the window as the screen shows them. Nothing goes through the web view's
// automation, so a long run holds no memory on the driver's behalf.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quibel::road {

// A part of the window, in the web view's own pixels (the view fills the window).
struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// A point on the whole screen.
struct ScreenPoint {
    int x = 0, y = 0;
};

class ScreenPointer {
public:
    // The window by its X id (as xdotool prints it); `ok()` says whether both were found.
    explicit ScreenPointer(const std::string& window_id)
        : display_(XOpenDisplay(nullptr)), window_(std::strtoul(window_id.c_str(), nullptr, 10)) {
        // A read of a window that is being redrawn or resized fails; the caller asks again.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~ScreenPointer() {
        if (display_) XCloseDisplay(display_);
    }
    ScreenPointer(const ScreenPointer&) = delete;
    ScreenPointer& operator=(const ScreenPointer&) = delete;

    bool ok() const {
        int event, error, major, minor;
        return display_ && window_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    // Moves the pointer to (x, y) of the window and clicks the first button there.
    void click(int x, int y) const {
        move_to(on_screen(x, y));
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    // A point of the window on the screen, where the window is now.
    ScreenPoint on_screen(int x, int y) const {
        ScreenPoint point;
        Window child;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &point.x, &point.y, &child);
        return point;
    }

    // The pointer's own moves on the screen, and its first button held down or let go there.
    void move_to(const ScreenPoint& screen_point) const {
        XTestFakeMotionEvent(display_, -1, screen_point.x, screen_point.y, CurrentTime);
        XSync(display_, False);
    }
    void press() const {
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XSync(display_, False);
    }
    void release() const {
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    // Whether no client holds the pointer (as a window manager does while it moves a window).
    bool free() const {
        const Window root = DefaultRootWindow(display_);
        if (XGrabPointer(display_, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess) {
            return false;
        }
        XUngrabPointer(display_, CurrentTime);
        XSync(display_, False);
        return true;
    }

    // The pixels of `box` as 0xRRGGBB values, row by row; empty when the window could not be read.
    std::vector<std::uint32_t> pixels(const WindowBox& box) const {
        std::vector<std::uint32_t> out;
        XImage* image = XGetImage(display_, window_, box.x, box.y, box.width, box.height, AllPlanes, ZPixmap);
        if (!image) return out;
        out.reserve(static_cast<std::size_t>(box.width) * box.height);
        for (int y = 0; y < box.height; ++y) {
            for (int x = 0; x < box.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffff);
        }
        XDestroyImage(image);
        return out;
    }

private:
    Display* display_;
    Window window_;
};

}  // namespace quibel::road
