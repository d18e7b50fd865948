#include "platform/shell/navigation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>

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

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = requested ? requested : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && allowed_navigation(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (clicked_link(action) && opens_outside(uri)) {
        route_call(*static_cast<BridgeRoutes*>(data), "plugin:opener|open_url", nlohmann::json{{"url", uri}}.dump(),
                   std::make_unique<UnheardAnswer>());
    }
    return TRUE;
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

bool allowed_navigation(std::string_view uri) {
    return our_address(uri) || uri == "about:blank" || uri == "about:srcdoc" || uri.substr(0, 5) == "data:" ||
           uri.substr(0, 5) == "blob:";
}

bool opens_outside(std::string_view uri) {
    static constexpr std::array<std::string_view, 3> kSchemes{"http", "https", "mailto"};
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

void guard_navigation(WebKitWebView* view, WebKitWebContext* context, BridgeRoutes* routes) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), routes);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
}

}  // namespace quibel::shell
