// The commands of the account form's connection tests (test_imap, test_smtp)
// and send_message. Tests use only what the call carries: no settings, vault,
// cache or lock.
#pragma once

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel::commands {

runtime::Task<void> start_test_imap(shell::Call call);
runtime::Task<void> start_test_smtp(shell::Call call);
runtime::Task<void> start_send_message(shell::Call call);

}  // namespace quibel::commands
