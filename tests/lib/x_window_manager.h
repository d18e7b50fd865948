// The program's window as the window manager holds it: its size and whether it
// is maximized, read from the X server (_NET_WM_STATE), and the requests that
// a pager or the manager's own keys send about it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "window_page.h"

namespace quibel::road {

class ManagedWindow {
public:
    // The window by its X id, as xdotool prints it.
    explicit ManagedWindow(const std::string& window_id)
        : display_(XOpenDisplay(nullptr)), window_(std::strtoul(window_id.c_str(), nullptr, 10)) {}
    ~ManagedWindow() {
        if (display_) XCloseDisplay(display_);
    }
    ManagedWindow(const ManagedWindow&) = delete;
    ManagedWindow& operator=(const ManagedWindow&) = delete;

    bool ok() const { return display_ && window_; }

    // The inner size; the window has no frame of the manager's.
    WindowSize size() const {
        Window root;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        if (!XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth)) return {};
        return {static_cast<int>(width), static_cast<int>(height)};
    }

    // Maximized both ways, as the manager marks it on the window.
    bool maximized() const {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window_, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &count,
                               &after, &data) != Success || !data) {
            return false;
        }
        const auto* states = reinterpret_cast<const Atom*>(data);
        bool vertical = false, horizontal = false;
        for (unsigned long i = 0; i < count; ++i) {
            vertical |= states[i] == atom("_NET_WM_STATE_MAXIMIZED_VERT");
            horizontal |= states[i] == atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        }
        XFree(data);
        return vertical && horizontal;
    }

    // What a pager or the manager's own keys ask: maximize or restore the window.
    void ask_maximized(bool maximized) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = atom("_NET_WM_STATE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = maximized ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
        event.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        event.xclient.data.l[2] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        event.xclient.data.l[3] = 2;  // from a pager, on the user's behalf
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(display_, False);
    }

private:
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    Display* display_;
    Window window_;
};

}  // namespace quibel::road
