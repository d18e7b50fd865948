#include "commands/support/frame.h"

#include "store/records.h"

namespace quibel::commands {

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
