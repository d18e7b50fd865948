// The commands that bring mail from the server into the cache and hand it to
// the page: refresh, load_older, get_message, get_attachment, and
// save_attachment, which writes an attachment the page picked to a file.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

runtime::Task<void> start_refresh(shell::Call call);
runtime::Task<void> start_load_older(shell::Call call);
runtime::Task<void> start_get_message(shell::Call call);
runtime::Task<void> start_get_attachment(shell::Call call);
runtime::Task<void> start_save_attachment(shell::Call call);

}  // namespace quibel::commands
