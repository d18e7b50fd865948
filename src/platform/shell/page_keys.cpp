#include "platform/shell/page_keys.h"

#include <nlohmann/json.hpp>

#include <string>

#include "platform/shell/navigation.h"

namespace quibel::shell {

namespace {

// The key's name as a key-down event gives it, for the keys a shortcut uses;
// null for the rest, which the page is not told of.
const char* shortcut_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape: return "Escape";
        case GDK_KEY_Delete: return "Delete";
        case GDK_KEY_BackSpace: return "Backspace";
        case GDK_KEY_slash: return "/";
        case GDK_KEY_c: return "c";
        case GDK_KEY_j: return "j";
        case GDK_KEY_k: return "k";
        case GDK_KEY_K: return "K";
        case GDK_KEY_r: return "r";
        case GDK_KEY_R: return "R";
        case GDK_KEY_f: return "f";
        case GDK_KEY_e: return "e";
        case GDK_KEY_s: return "s";
        case GDK_KEY_u: return "u";
        default: return nullptr;
    }
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    const char* key = shortcut_key(event->keyval);
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    if (!key || !uri || !our_address(uri)) return FALSE;
    const nlohmann::json detail = {
        {"key", key},
        {"ctrlKey", (event->state & GDK_CONTROL_MASK) != 0},
        {"metaKey", (event->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0},
        {"altKey", (event->state & GDK_MOD1_MASK) != 0},
        {"shiftKey", (event->state & GDK_SHIFT_MASK) != 0},
    };
    const std::string script = std::string("void window.dispatchEvent(new CustomEvent(\"") + kPageKeyEvent +
                               "\", { detail: " + detail.dump() + " }));";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    // The key goes on to the view, so links, selection and the page's own listener keep it.
    return FALSE;
}

}  // namespace

void relay_page_keys(WebKitWebView* view) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace quibel::shell
