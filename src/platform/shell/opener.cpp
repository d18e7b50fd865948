// The link opener: the page's only way out to the desktop. It opens web, mail
// and phone links with the user's default handler and never runs a shell.
#include <gio/gio.h>

#include <algorithm>
#include <array>

#include "platform/shell/services.h"
#include "platform/text/utf8.h"

namespace quibel::shell {

namespace {

// Listens on the page's window for left clicks on an anchor, including one inside a shadow root,
// that opens a new window (target _blank, or Ctrl or Shift held). Those with the four schemes go
// to open_url, and every other click stays with the web view.
constexpr char kClickScript[] = R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Element && node.tagName === "A");
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(anchor.href); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    // The second click of a double click is the same activation.
    if (event.detail > 1) return;
    window.__QUIBEL__.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

// Carries the responder across the asynchronous launch until on_launched takes it back.
struct Launch {
    std::unique_ptr<Responder> responder;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
    // Owning the Launch here frees it and its responder on both the success and the failure path.
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        launch->responder->resolve("null");
        return;
    }
    launch->responder->reject(std::string("The link could not be opened: ") + error->message);
    g_error_free(error);
}

void open_url(ServiceCall&& call) {
    std::string url = string_arg(call.args_json, "url");
    // Checked before launching, so a refused address never reaches the default handler.
    if (!opener_allows(url)) {
        call.responder->reject("Opening “" + text::excerpt(url) + "” is not allowed: only web, mail and phone links open.");
        return;
    }
    auto* launch = new Launch{std::move(call.responder)};
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched, launch);
}

}  // namespace

bool opener_allows(std::string_view url) {
    static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) return false;
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
    std::string text(url);
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

Service opener_service() {
    return Service{"opener", kClickScript, [](ServiceCall&& call) {
                       // Any other operation is rejected in the same not-found form the shell
                       // uses.
                       if (call.operation == "open_url") return open_url(std::move(call));
                       call.responder->reject("Command " + call.command + " not found");
                   }};
}

}  // namespace quibel::shell
