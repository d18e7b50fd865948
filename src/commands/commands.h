// Every command the page can call: the start function of each one's own file
// (src/commands/<name>.cpp), which src/lib/command_list.cpp names in its
// table. What the commands share lives in support/; see support/frame.h for
// how to add one.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

// Start-up and settings; none touches the network.
runtime::Task<void> start_bootstrap(shell::Call call);
runtime::Task<void> start_remember_selection(shell::Call call);
runtime::Task<void> start_update_settings(shell::Call call);

// Accounts: both answer the whole BootstrapPayload; neither talks to a mail server.
runtime::Task<void> start_save_account(shell::Call call);
runtime::Task<void> start_delete_account(shell::Call call);

// The account form's connection tests: only what the call carries, no
// settings, vault, cache or lock.
runtime::Task<void> start_test_imap(shell::Call call);
runtime::Task<void> start_test_smtp(shell::Call call);

// Cached reads: never write, never wait for a server.
runtime::Task<void> start_get_cached_folders(shell::Call call);
runtime::Task<void> start_get_cached_messages(shell::Call call);
runtime::Task<void> start_get_starred(shell::Call call);

// Mail from the server into the cache and on to the page; save_attachment
// writes an attachment the page picked to a file.
runtime::Task<void> start_refresh(shell::Call call);
runtime::Task<void> start_load_older(shell::Call call);
runtime::Task<void> start_get_message(shell::Call call);
runtime::Task<void> start_get_attachment(shell::Call call);
runtime::Task<void> start_save_attachment(shell::Call call);

// Changes to one message: the server always goes first; a failed job leaves
// the cache exactly as it was.
runtime::Task<void> start_set_flag(shell::Call call);
runtime::Task<void> start_move_message(shell::Call call);
runtime::Task<void> start_delete_forever(shell::Call call);

runtime::Task<void> start_send_message(shell::Call call);

}  // namespace quibel::commands
