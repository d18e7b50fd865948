// The keyed bridge between the page and the native side: the script that
// gives our top frame window.__QUIBEL__, and the message handler that checks
// the key and routes each call to a service or the CommandHandler.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/ipc.h"
#include "platform/shell/services.h"

namespace quibel::shell {

struct BridgeRoutes {
    std::string key;
    std::vector<Service> services;
    CommandHandler handler;
    std::shared_ptr<StateRegistry> states;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// The page side: window.__QUIBEL__.invoke(name, args) -> Promise, resolving
// with the parsed JSON answer and rejecting with a plain string.
std::string bridge_script(std::string_view key);

// Hands one call to the service or command it names, as a page call would be.
void route_call(BridgeRoutes& routes, std::string name, std::string args, std::unique_ptr<Responder> responder);

// Registers the message handler on the view's content manager; routes must
// outlive the view.
void attach_bridge(WebKitUserContentManager* manager, BridgeRoutes* routes);

}  // namespace quibel::shell
