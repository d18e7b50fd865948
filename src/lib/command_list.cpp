/*
 * Maps each command name the page may send to the function that starts its task, in one constant
 * table read both for the full list and for lookup by name.
 */
#include "lib/command_list.h"

#include "commands/commands.h"

namespace quibel {

namespace {

using namespace commands;

// One line a command; each start function is its own file's (see
// commands/support/frame.h).
constexpr CommandEntry kCommands[] = {
    {"bootstrap", start_bootstrap},
    {"remember_selection", start_remember_selection},
    {"update_settings", start_update_settings},
    {"save_account", start_save_account},
    {"delete_account", start_delete_account},
    {"test_imap", start_test_imap},
    {"test_smtp", start_test_smtp},
    {"get_cached_folders", start_get_cached_folders},
    {"get_cached_messages", start_get_cached_messages},
    {"get_starred", start_get_starred},
    {"refresh", start_refresh},
    {"load_older", start_load_older},
    {"get_message", start_get_message},
    {"get_attachment", start_get_attachment},
    {"save_attachment", start_save_attachment},
    {"set_flag", start_set_flag},
    {"move_message", start_move_message},
    {"delete_forever", start_delete_forever},
    {"send_message", start_send_message},
};

}  // namespace

// A span over the static array, valid for the whole run.
std::span<const CommandEntry> command_table() { return kCommands; }

CommandStart find_command(std::string_view name) {
    // A linear scan comparing names byte for byte; with a repeated name the first entry wins, and
    // null for an unknown one lets invoke_handler return false.
    for (const auto& entry : kCommands) {
        if (entry.name == name) return entry.start;
    }
    return nullptr;
}

}  // namespace quibel
