#include "commands/frame.h"

#include "store/records.h"

namespace quibel::commands {

std::string detail::wrap_argument_fault(std::string_view command, std::string_view key,
                                        std::string_view fault) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(fault);
}

Result<json::Node> detail::argument_node(std::string_view command, std::string_view key,
                                         const shell::CallBody& body) {
    const auto* text = std::get_if<std::string>(&body);
    if (!text) {
        return ErrorText(wrap_argument_fault(
            command, key,
            "command " + std::string(command) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload"));
    }
    json::Node arguments;
    if (!json::parse(*text, arguments) && arguments.kind == json::Node::Kind::Object) {
        // The last repeat wins, as in any JSON object; moved out, since a
        // payload can carry megabytes of attachment text.
        auto& members = arguments.members;
        for (auto member = members.rbegin(); member != members.rend(); ++member) {
            if (member->key == key) return std::move(member->value);
        }
    }
    return ErrorText(wrap_argument_fault(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

std::shared_ptr<AppState> detail::find_state(const shell::Call& call) {
    return call.states ? call.states->get<AppState>() : nullptr;
}

std::string detail::describe_exception(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "the command ended without a result";
    }
}

void answer(shell::Responder& responder, const Result<Value>& outcome) {
    if (!outcome) {
        responder.reject(outcome.error().text);
        return;
    }
    // Server text can reach a cached row as bytes that are not UTF-8; the
    // answer shows them as U+FFFD rather than failing, so it is always JSON.
    responder.resolve(compact_json(*outcome));
}

Task<void> run_command(shell::Call call, PlainCommandBody body) {
    Result<Value> outcome = ErrorText("The application is not ready yet.");
    try {
        if (auto state = detail::find_state(call)) outcome = co_await body(*state);
    } catch (...) {
        outcome = ErrorText("The background task stopped unexpectedly: " +
                            detail::describe_exception(std::current_exception()));
    }
    answer(*call.responder, outcome);
}

}  // namespace quibel::commands
