// bootstrap: the page's first call. Takes no argument and ignores whatever
// argument object it is given.
#include "commands/support/bootstrap_payload.h"
#include "commands/support/frame.h"
#include "commands/commands.h"

namespace quibel::commands {

namespace {

Task<Result<Value>> bootstrap(AppState& state) {
    auto payload = bootstrap_payload(state);
    if (!payload) co_return payload.take_error();
    co_return Value(*payload);
}

}  // namespace

Task<void> start_bootstrap(shell::Call call) { return run_command(std::move(call), bootstrap); }

}  // namespace quibel::commands
