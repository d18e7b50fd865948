// The page's single-key shortcuts for keys pressed inside the letter's frame.
// That frame runs no scripts, so the page's own key listener never hears them;
// the shell sees every key of its window and tells the page of the shortcut
// keys, which the page acts on only while the focus is inside the frame.
#pragma once

#include <webkit2/webkit2.h>

namespace quibel::shell {

// The page's window event for each shortcut key pressed in `view`, with
// `detail` {key, ctrlKey, metaKey, altKey, shiftKey} as a key-down event has them.
inline constexpr char kPageKeyEvent[] = "quibel:page-key";

// Tells the page in `view` of each shortcut key; every key still reaches the view.
void relay_page_keys(WebKitWebView* view);

}  // namespace quibel::shell
