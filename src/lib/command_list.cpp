#include "lib/command_list.h"

#include <iterator>

#include "commands/startup_commands.h"
#include "commands/unbuilt.h"

namespace quibel {

namespace {

using namespace commands;

struct CommandEntry {
    std::string_view name;
    CommandStart start;
};

// Grouped by name length; names of one length in the order they are
// compared. A command's file replaces its start_unbuilt_* entry with its own
// start function (see commands/frame.h).
constexpr CommandEntry kCommands[] = {
    {"refresh", start_unbuilt_payload},
    {"set_flag", start_unbuilt_payload},
    {"bootstrap", start_bootstrap},
    {"test_imap", start_unbuilt_payload},
    {"test_smtp", start_unbuilt_payload},
    {"load_older", start_unbuilt_payload},
    {"get_starred", start_get_starred},
    {"get_message", start_unbuilt_payload},
    {"save_account", start_unbuilt_input},
    {"move_message", start_unbuilt_payload},
    {"send_message", start_unbuilt_payload},
    {"delete_account", start_unbuilt_payload},
    {"delete_forever", start_unbuilt_payload},
    {"get_attachment", start_unbuilt_payload},
    {"update_settings", start_update_settings},
    {"save_attachment", start_unbuilt_payload},
    {"remember_selection", start_remember_selection},
    {"get_cached_folders", start_get_cached_folders},
    {"get_cached_messages", start_get_cached_messages},
};

constexpr std::size_t kShortest = 7;
constexpr std::size_t kLongest = 19;

}  // namespace

CommandStart find_command(std::string_view name) {
    if (name.size() < kShortest || name.size() > kLongest) return nullptr;
    for (const auto& entry : kCommands) {
        if (entry.name.size() == name.size() && entry.name == name) return entry.start;
    }
    return nullptr;
}

}  // namespace quibel
