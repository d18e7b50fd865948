// The commands that add, change and remove mail accounts: save_account and
// delete_account. Both answer the whole BootstrapPayload; neither talks to a
// mail server.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

runtime::Task<void> start_save_account(shell::Call call);
runtime::Task<void> start_delete_account(shell::Call call);

}  // namespace quibel::commands
