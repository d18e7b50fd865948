// What the web view may load and where a clicked link goes. Our page and its
// inline frames load; nothing navigates away from our origin and no second
// window opens. A link that the user clicked in the page or one of its frames
// (the message frame runs no script, so the page cannot catch that click) is
// refused like every other navigation, and a web or mail address is handed to
// the link opener instead. The web view never downloads anything.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/shell/bridge.h"

namespace quibel::shell {

// Whether the address is our page's origin or lies below it.
bool our_address(std::string_view address);

// Whether a frame of our page may load this address.
bool allowed_navigation(std::string_view uri);

// Whether a clicked link to this address goes to the opener: http, https and mailto.
bool opens_outside(std::string_view uri);

// Connects the view's policy and the context's downloads; routes must outlive both.
void guard_navigation(WebKitWebView* view, WebKitWebContext* context, BridgeRoutes* routes);

}  // namespace quibel::shell
