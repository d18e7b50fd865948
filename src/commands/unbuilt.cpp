/*
 * Gives each command that is not built yet a body that still runs through run_command, so AppState
 * and, for the payload and input starters, the named argument key are checked before the call
 * fails with one fixed sentence.
 */
#include "commands/unbuilt.h"

#include "commands/frame.h"

namespace quibel::commands {

// Accepts any value, so only the key is checked.
struct AnyArgument {};

}  // namespace quibel::commands

template <>
struct quibel::json::Codec<quibel::commands::AnyArgument> {
    // Decoding never fails, so any value under the key passes and only its absence is reported.
    static std::optional<Fault> decode(const Node&, quibel::commands::AnyArgument&, const Rules&) {
        return std::nullopt;
    }
};

namespace quibel::commands {

namespace {

Task<Result<Value>> not_built(AppState&) {
    co_return ErrorText("This command is not available in this build yet.");
}

Task<Result<Value>> not_built_with_argument(AppState& state, AnyArgument) {
    return not_built(state);
}

}  // namespace

Task<void> start_unbuilt(shell::Call call) { return run_command(std::move(call), not_built); }

Task<void> start_unbuilt_payload(shell::Call call) {
    return run_command(std::move(call), "payload", not_built_with_argument);
}

Task<void> start_unbuilt_input(shell::Call call) {
    return run_command(std::move(call), "input", not_built_with_argument);
}

}  // namespace quibel::commands
