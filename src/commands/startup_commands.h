// The start-up and settings commands (bootstrap, remember_selection,
// update_settings) and the cached reads (get_cached_folders,
// get_cached_messages, get_starred). None of them touches the network; the
// cached reads never write.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

runtime::Task<void> start_bootstrap(shell::Call call);
runtime::Task<void> start_remember_selection(shell::Call call);
runtime::Task<void> start_update_settings(shell::Call call);

runtime::Task<void> start_get_cached_folders(shell::Call call);
runtime::Task<void> start_get_cached_messages(shell::Call call);
runtime::Task<void> start_get_starred(shell::Call call);

}  // namespace quibel::commands
