// The commands that change one message on the server and then mirror the
// change in the cache: set_flag, move_message, delete_forever. The server
// always goes first; a failed job leaves the cache exactly as it was.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

runtime::Task<void> start_set_flag(shell::Call call);
runtime::Task<void> start_move_message(shell::Call call);
runtime::Task<void> start_delete_forever(shell::Call call);

}  // namespace quibel::commands
