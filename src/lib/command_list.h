// The 19 command names and the function that starts each one's task.
#pragma once

#include <string_view>

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel {

using CommandStart = runtime::Task<void> (*)(shell::Call call);

// The start function of the command named exactly `name`, or null.
CommandStart find_command(std::string_view name);

}  // namespace quibel
