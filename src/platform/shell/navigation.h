// What the web view may load and where a clicked link goes. Our page loads
// once, in the top frame, as the shell starts it (or reloads it, or loads it again
// after its web process ended); otherwise only inline
// documents load (the message frame's), so no frame can load a copy of the
// program and nothing navigates away. A link that the user clicked in the page
// or one of its frames (the message frame runs no script, so the page cannot
// catch that click) is refused like every other navigation, and a web or mail
// address is handed to the link opener instead, once per activation: the
// second click of a double click opens nothing more. The web view never
// downloads anything, and its context menu offers only what works here.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/shell/bridge.h"

namespace quibel::shell {

// Whether the address is our page's origin or lies below it.
bool our_address(std::string_view address);

// Whether a frame may load this address; our page only where `page_may_load`
// (the first load, or a reload of the top frame).
bool allowed_navigation(std::string_view uri, bool page_may_load);

// The last link handed to the opener, for telling a double click from two activations.
struct LastOpen {
    std::string uri;
    gint64 at_us = 0;  // monotonic clock
};

// Whether a click on `uri` at `now_us` is a further click of the activation in
// `last` (the same link within the double-click time); remembers the click.
bool repeats_activation(LastOpen& last, std::string_view uri, gint64 now_us, gint64 double_click_us);

// Leaves in the menu only the items that work in our page: copying, editing a
// field and the spelling items; none when nothing is left.
void keep_working_items(WebKitContextMenu* menu);

// Whether a clicked link to this address goes to the opener: http, https and mailto.
bool opens_outside(std::string_view uri);

// Lets the shell load our page into the top frame once more, as at the first
// load: after the page's web process ended, there is no page left to ask for it.
void allow_page_load(WebKitWebView* view);

// Connects the view's policy and the context's downloads; routes must outlive both.
void guard_navigation(WebKitWebView* view, WebKitWebContext* context, BridgeRoutes* routes);

}  // namespace quibel::shell
