// Window operations for the page's own title bar, the drag-region script
// that turns a press on a marked element into a window move, and the window's
// maximized state told to the page as the window system changes it.
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "platform/shell/main_loop.h"
#include "platform/shell/navigation.h"
#include "platform/shell/recovery.h"
#include "platform/shell/services.h"
#include "platform/text/utf8.h"

namespace quibel::shell {

namespace {

constexpr char kPressKey[] = "quibel-held-press";

// Decides per press whether it starts a window drag; the marker is
// data-quibel-drag-region with no value/"true" (this element only),
// "deep" (any descendant) or "false".
constexpr char kDragScript[] = R"JS((() => {
  const interactiveTags = new Set(["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"]);
  const interactiveRoles = new Set(["button", "link", "menuitem", "tab", "checkbox", "radio", "switch", "option"]);
  const marker = "data-quibel-drag-region";
  const interactive = (element) =>
    interactiveTags.has(element.tagName) ||
    (element.hasAttribute("contenteditable") && element.getAttribute("contenteditable") !== "false") ||
    element.tabIndex !== -1 ||
    interactiveRoles.has(element.getAttribute("role"));
  const startsDrag = (target) => {
    for (let node = target; node; node = node.parentNode) {
      if (!(node instanceof HTMLElement)) continue;
      const value = node.getAttribute(marker);
      if (value === null && interactive(node)) return false;
      if (value === "false") return false;
      if (value === "deep") return true;
      if (value === "" || value === "true") return node === target;
    }
    return false;
  };
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail !== 1 || !startsDrag(event.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    window.__QUIBEL__.invoke("plugin:window|start_dragging", { label: "main" }).catch(() => {});
  });
})();
)JS";

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer window) {
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        g_object_set_data_full(G_OBJECT(window), kPressKey, gdk_event_copy(reinterpret_cast<GdkEvent*>(event)),
                               reinterpret_cast<GDestroyNotify>(gdk_event_free));
    }
    return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer window) {
    if (event->button == GDK_BUTTON_PRIMARY) g_object_set_data(G_OBJECT(window), kPressKey, nullptr);
    return FALSE;
}

// Moving only works while the button is still down; a late call is refused.
void start_dragging(ServiceCall&& call) {
    auto* press = static_cast<GdkEventButton*>(g_object_get_data(G_OBJECT(call.window), kPressKey));
    if (!press) {
        call.responder->reject("The window can only be dragged while the mouse button is held.");
        return;
    }
    gtk_window_begin_move_drag(call.window, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                               static_cast<gint>(press->y_root), press->time);
    g_object_set_data(G_OBJECT(call.window), kPressKey, nullptr);
    call.responder->resolve("null");
}

void window_operation(const std::string& label, ServiceCall&& call) {
    std::string asked = string_arg(call.args_json, "label");
    if (!asked.empty() && asked != label) {
        call.responder->reject("There is no window “" + text::excerpt(asked) + "”.");
        return;
    }
    GtkWindow* window = call.window;
    const std::string& op = call.operation;
    if (op == "is_maximized") return call.responder->resolve(gtk_window_is_maximized(window) ? "true" : "false");
    if (op == "start_dragging") return start_dragging(std::move(call));
    if (op == "set_unsaved") {
        const auto args = nlohmann::json::parse(call.args_json, nullptr, false);
        set_unsaved_work(window, args.is_object() && args.contains("unsaved") && args["unsaved"] == true);
        return call.responder->resolve("null");
    }
    if (op == "close") {
        call.responder->resolve("null");
        // Let the answer leave first; closing ends the process.
        post_to_main([window] { gtk_window_close(window); });
        return;
    }
    if (op == "minimize") {
        gtk_window_iconify(window);
    } else if (op == "maximize") {
        gtk_window_maximize(window);
    } else if (op == "unmaximize") {
        gtk_window_unmaximize(window);
    } else if (op == "toggle_maximize") {
        gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    } else {
        return call.responder->reject("Command " + call.command + " not found");
    }
    call.responder->resolve("null");
}

// The window system carries a toggle out later, or refuses it, and the window
// manager maximizes by its own keys and screen edges: only its report is the state.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer view) {
    if (!(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
    // A view that was taken out of the window has no page left to tell.
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
    if (!gtk_widget_get_parent(GTK_WIDGET(view)) || !uri || !our_address(uri)) return FALSE;
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const std::string script = std::string("void window.dispatchEvent(new CustomEvent(\"") + kWindowStateEvent +
                               "\", { detail: { maximized: " + (maximized ? "true" : "false") + " } }));";
    // No answer is asked for: a value from the engine's context is not kept on this side.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    return FALSE;
}

}  // namespace

void report_window_state(GtkWindow* window, WebKitWebView* view) {
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), view);
}

void track_presses(GtkWidget* view, GtkWindow* window) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), window);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), window);
}

Service window_service(std::string label) {
    return Service{"window", kDragScript,
                   [label](ServiceCall&& call) { window_operation(label, std::move(call)); }};
}

}  // namespace quibel::shell
