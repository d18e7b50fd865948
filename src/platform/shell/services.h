// Shell services the page reaches by name ("plugin:<service>|<operation>"):
// the link opener, native dialogs and the window operations. Each comes with
// the page script that it injects into our own top frame.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/shell/ipc.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quibel::shell {

struct ServiceCall {
    std::string command;     // the full name as the page sent it
    std::string operation;   // the part after "|"
    std::string args_json;   // the page's argument object as JSON text
    std::unique_ptr<Responder> responder;
    GtkWindow* window = nullptr;
};

struct Service {
    std::string name;         // "opener" serves "plugin:opener|..."
    std::string page_script;  // may be empty
    // Answers the call exactly once; an unknown operation is rejected by the service.
    std::function<void(ServiceCall&&)> handle;
};

// "plugin:opener|open_url" {url}: http, https, mailto and tel only, through
// the desktop's default handler; plus the click script for new-window links.
Service opener_service();

// "plugin:dialog|message" {message, title?, buttons?} answers "Ok" or "Cancel";
// "plugin:dialog|save" {options: {defaultPath, title}} answers a path or null.
// Its script replaces window.alert and window.confirm.
Service dialog_service();

// "plugin:window|<op>" {label}; the shell adds it itself, with the drag-region script.
// "set_unsaved" {label, unsaved} tells what a restart of the page would lose.
Service window_service(std::string label);

// Whether the link opener may open this address (scheme checked case-insensitively).
bool opener_allows(std::string_view url);

// Reads one string member of a JSON argument object; empty when absent or not text.
std::string string_arg(const std::string& args_json, const char* member);

}  // namespace quibel::shell

namespace quibel::shell {

// Remembers the primary-button press on the view while it is held, so that
// "start_dragging" can hand it to the window manager.
void track_presses(GtkWidget* view, GtkWindow* window);

// The page's window event for each change of the maximized state, with
// `detail.maximized`; the page asks "is_maximized" once for the state before any.
inline constexpr char kWindowStateEvent[] = "quibel:window-state";

// Tells the page in `view` each change of the window's maximized state.
void report_window_state(GtkWindow* window, WebKitWebView* view);

}  // namespace quibel::shell
