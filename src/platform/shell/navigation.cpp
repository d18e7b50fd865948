#include "platform/shell/navigation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/assets.h"

namespace quibel::shell {

namespace {

// The opener answers a page's call; a link the shell hands over has nobody to tell.
class UnheardAnswer final : public Responder {
public:
    void resolve(std::string) override {}
    void reject(std::string) override {}
};

// Only the user's own click counts: the frame has no script that could start one,
// but the page could, and a redirect or reload is no click.
bool clicked_link(WebKitNavigationAction* action) {
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
}

constexpr char kGuardKey[] = "quibel-navigation-guard";

struct Guard {
    BridgeRoutes* routes;
    bool page_loaded = false;
    LastOpen last_open;
};

gint64 double_click_us() {
    gint milliseconds = 400;
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-double-click-time", &milliseconds, nullptr);
    return gint64{milliseconds} * 1000;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto& guard = *static_cast<Guard*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = requested ? requested : "";
    // The first load of our page is the shell's own, into the top frame, and only
    // the top frame holds our page to reload: no frame can show a copy of it.
    const bool page_may_load = !guard.page_loaded ||
                               webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowed_navigation(uri, page_may_load)) {
        if (our_address(uri)) guard.page_loaded = true;
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    if (clicked_link(action) && opens_outside(uri) &&
        !repeats_activation(guard.last_open, uri, g_get_monotonic_time(), double_click_us())) {
        route_call(*guard.routes, "plugin:opener|open_url", nlohmann::json{{"url", uri}}.dump(),
                   std::make_unique<UnheardAnswer>());
    }
    return TRUE;
}

bool works_here(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return true;
        default:
            return false;
    }
}

// Navigation items (Reload, Back, Open Link, Open in New Window, Download) would
// reload the program or do nothing; the menu keeps the rest, or does not show.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    keep_working_items(menu);
    return webkit_context_menu_get_n_items(menu) == 0;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Attachments are saved by the core; a download here could only be a message's
// link or image fetched from outside.
void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

}  // namespace

bool our_address(std::string_view address) {
    return address == kPageOrigin ||
           (address.substr(0, kPageOrigin.size()) == kPageOrigin && address.size() > kPageOrigin.size() &&
            address[kPageOrigin.size()] == '/');
}

bool allowed_navigation(std::string_view uri, bool page_may_load) {
    if (our_address(uri)) return page_may_load;
    return uri == "about:blank" || uri == "about:srcdoc" || uri.substr(0, 5) == "data:" || uri.substr(0, 5) == "blob:";
}

bool repeats_activation(LastOpen& last, std::string_view uri, gint64 now_us, gint64 double_click_us) {
    const bool repeats = last.at_us != 0 && last.uri == uri && now_us - last.at_us <= double_click_us;
    last.uri = uri;
    last.at_us = now_us;
    return repeats;
}

void keep_working_items(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> kept;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        const bool separator = webkit_context_menu_item_is_separator(entry);
        // A separator only between two kept groups.
        if (separator ? kept.empty() || webkit_context_menu_item_is_separator(kept.back())
                      : !works_here(webkit_context_menu_item_get_stock_action(entry))) {
            continue;
        }
        kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(entry)));
    }
    if (!kept.empty() && webkit_context_menu_item_is_separator(kept.back())) {
        g_object_unref(kept.back());
        kept.pop_back();
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuItem* entry : kept) {
        webkit_context_menu_append(menu, entry);
        g_object_unref(entry);
    }
}

bool opens_outside(std::string_view uri) {
    static constexpr std::array<std::string_view, 3> kSchemes{"http", "https", "mailto"};
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(uri.substr(0, colon));
    // ASCII case only: in a Turkish locale std::tolower leaves 'I' as it is.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return g_ascii_tolower(c); });
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

void allow_page_load(WebKitWebView* view) {
    if (auto* guard = static_cast<Guard*>(g_object_get_data(G_OBJECT(view), kGuardKey))) guard->page_loaded = false;
}

void guard_navigation(WebKitWebView* view, WebKitWebContext* context, BridgeRoutes* routes) {
    // Lives as long as the view.
    auto* guard = new Guard{routes};
    g_object_set_data_full(G_OBJECT(view), kGuardKey, guard,
                           [](gpointer data) { delete static_cast<Guard*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), guard);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
}

}  // namespace quibel::shell
