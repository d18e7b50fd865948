// Placeholder bodies for commands whose own files do not exist yet: the frame
// still checks the argument key, then the call fails with a plain sentence.
// Never an invented result.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

runtime::Task<void> start_unbuilt(shell::Call call);           // takes no argument
runtime::Task<void> start_unbuilt_payload(shell::Call call);   // record under "payload"
runtime::Task<void> start_unbuilt_input(shell::Call call);     // record under "input"

}  // namespace quibel::commands
