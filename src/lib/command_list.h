// The command list: every command the page can call, by name, with the
// function that starts its task. The dispatcher and the test against the
// page's command names both read this one table.
#pragma once

#include <span>
#include <string_view>

#include "platform/runtime/task.h"
#include "platform/shell/ipc.h"

namespace quibel {

using CommandStart = runtime::Task<void> (*)(shell::Call call);

struct CommandEntry {
    std::string_view name;
    CommandStart start;
};

std::span<const CommandEntry> command_table();

// The start function of the command named exactly `name`, or null.
CommandStart find_command(std::string_view name);

}  // namespace quibel
