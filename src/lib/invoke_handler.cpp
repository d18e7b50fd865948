// The dispatcher: matches the name and starts the command as a detached task.
#include "lib/command_list.h"
#include "lib/hooks.h"
#include "platform/runtime/runtime.h"

namespace quibel {

bool invoke_handler(shell::Call&& call) {
    const CommandStart start = find_command(call.name);
    if (!start) return false;  // the shell answers "Command {} not found"
    runtime::TaskRuntime::global().spawn(start(std::move(call)));
    return true;
}

}  // namespace quibel
