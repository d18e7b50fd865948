#include "platform/shell/bridge.h"

#include <nlohmann/json.hpp>

#include <atomic>

#include "platform/shell/assets.h"
#include "platform/shell/main_loop.h"
#include "platform/shell/navigation.h"
#include "platform/text/json_text.h"

namespace quibel::shell {

namespace {

constexpr char kHandlerName[] = "quibel";

// Every answer travels as the reply's text, never as a script value: a value
// belongs to a script engine, and the only ones on this thread are the
// engine's own, which it drops on a timer of its own. A value made in another
// engine's context mixes two engines' strings and corrupts the heap; one kept
// from the engine's context keeps that engine alive beside the next it makes.
// The text is "+" and the JSON result, or "-" and the sentence; the page
// script reads it back (see bridge_script).
void deliver(WebKitScriptMessageReply* reply, char mark, const std::string& text) {
    // The engine takes text it cannot read as UTF-8 for no answer at all.
    std::string answer = mark + text;
    if (!g_utf8_validate(answer.data(), static_cast<gssize>(answer.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(answer.data(), static_cast<gssize>(answer.size()));
        answer = valid;
        g_free(valid);
    }
    webkit_script_message_reply_return_error_message(reply, answer.c_str());
}

// One page call awaiting its answer. Created and destroyed on the ui thread;
// answering only marks it and posts the delivery there. The engine keeps a
// reply valid after the page reloaded or went away: the answer is then dropped.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    std::atomic<bool> answered{false};

    explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    ~PendingReply() {
        if (!answered.exchange(true)) {
            deliver(reply, '-', "The command ended without an answer.");
        }
        webkit_script_message_reply_unref(reply);
    }
};

std::shared_ptr<PendingReply> make_pending(WebKitScriptMessageReply* reply) {
    return std::shared_ptr<PendingReply>(new PendingReply(reply), [](PendingReply* pending) {
        post_to_main([pending] { delete pending; });
    });
}

class BridgeResponder final : public Responder {
public:
    explicit BridgeResponder(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}

    void resolve(std::string json_text) override {
        if (pending_->answered.exchange(true)) return;
        post_to_main([pending = pending_, text = std::move(json_text)] { deliver(pending->reply, '+', text); });
    }

    void reject(std::string message) override {
        if (pending_->answered.exchange(true)) return;
        post_to_main([pending = pending_, text = std::move(message)] { deliver(pending->reply, '-', text); });
    }

private:
    std::shared_ptr<PendingReply> pending_;
};

class SharedResponder final : public Responder {
public:
    explicit SharedResponder(std::shared_ptr<Responder> target) : target_(std::move(target)) {}
    void resolve(std::string json_text) override { target_->resolve(std::move(json_text)); }
    void reject(std::string message) override { target_->reject(std::move(message)); }

private:
    std::shared_ptr<Responder> target_;
};

bool from_our_page(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && our_address(uri);
}

}  // namespace

void route_call(BridgeRoutes& routes, std::string name, std::string args, std::unique_ptr<Responder> responder) {
    constexpr std::string_view kPlugin = "plugin:";
    if (std::string_view(name).substr(0, kPlugin.size()) == kPlugin) {
        auto bar = name.find('|', kPlugin.size());
        std::string service = name.substr(kPlugin.size(), bar == std::string::npos ? std::string::npos : bar - kPlugin.size());
        for (const Service& candidate : routes.services) {
            if (bar != std::string::npos && candidate.name == service) {
                candidate.handle(ServiceCall{name, name.substr(bar + 1), std::move(args), std::move(responder), routes.window});
                return;
            }
        }
        responder->reject("Command " + name + " not found");
        return;
    }
    // The shell keeps a second handle so that it can answer an unknown name itself.
    std::shared_ptr<Responder> shared = std::move(responder);
    Call call{name, std::move(args), std::make_unique<SharedResponder>(shared), routes.states};
    if (!routes.handler(std::move(call))) shared->reject("Command " + name + " not found");
}

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& routes = *static_cast<BridgeRoutes*>(data);
    auto responder = std::make_unique<BridgeResponder>(make_pending(reply));
    if (!from_our_page(routes.view)) {
        responder->reject("This page may not call the application.");
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        responder->reject("The call was refused: it is not a bridge message.");
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    auto read = text::read_json(text);
    g_free(text);
    if (!read) {
        responder->reject("The call was refused: " + read.error().text + ".");
        return TRUE;
    }
    const nlohmann::json& envelope = *read;
    const nlohmann::json* key = envelope.is_object() && envelope.contains("key") ? &envelope["key"] : nullptr;
    if (!key || !key->is_string() || key->get<std::string>() != routes.key) {
        responder->reject("The call was refused: it does not carry this session's key.");
        return TRUE;
    }
    if (!envelope.contains("name") || !envelope["name"].is_string() || !envelope.contains("args") ||
        !envelope["args"].is_string()) {
        responder->reject("The call was refused: it names no command.");
        return TRUE;
    }
    // The arguments are read later by whatever serves the call; none of them may get deep ones.
    if (auto fault = text::json_nesting_fault(envelope["args"].get_ref<const std::string&>())) {
        responder->reject("The call was refused: " + fault->text + ".");
        return TRUE;
    }
    route_call(routes, envelope["name"].get<std::string>(), envelope["args"].get<std::string>(), std::move(responder));
    return TRUE;
}

}  // namespace

std::string bridge_script(std::string_view key) {
    std::string script = R"JS((() => {
  const key = )JS" + nlohmann::json(std::string(key)).dump() + R"JS(;
  const handler = window.webkit.messageHandlers.quibel;
  // The shell answers only with the reply's text, which arrives as the message of
  // a rejection: "+" and the JSON result, or "-" and the sentence.
  const settle = (error) => {
    const answer = error instanceof Error ? error.message : String(error);
    if (!answer.startsWith("+")) throw answer.startsWith("-") ? answer.slice(1) : answer;
    try { return JSON.parse(answer.slice(1)); } catch (error) { throw String(error.message); }
  };
  const invoke = (name, args = {}) => {
    let text;
    try { text = JSON.stringify(args ?? {}); } catch (error) { return Promise.reject(String(error.message)); }
    return handler.postMessage(JSON.stringify({ key, name: String(name), args: text })).catch(settle);
  };
  Object.defineProperty(window, "__QUIBEL__", { value: Object.freeze({ invoke }) });
})();
)JS";
    return script;
}

void attach_bridge(WebKitUserContentManager* manager, BridgeRoutes* routes) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::quibel", G_CALLBACK(on_message), routes);
}

}  // namespace quibel::shell
