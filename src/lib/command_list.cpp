#include "lib/command_list.h"

#include <iterator>

#include "commands/account_commands.h"
#include "commands/mail_reads.h"
#include "commands/message_actions.h"
#include "commands/outgoing_commands.h"
#include "commands/startup_commands.h"

namespace quibel {

namespace {

using namespace commands;

struct CommandEntry {
    std::string_view name;
    CommandStart start;
};

// Grouped by name length; names of one length in the order they are
// compared. Each entry is the start function of the command's own file
// (see commands/frame.h).
constexpr CommandEntry kCommands[] = {
    {"refresh", start_refresh},
    {"set_flag", start_set_flag},
    {"bootstrap", start_bootstrap},
    {"test_imap", start_test_imap},
    {"test_smtp", start_test_smtp},
    {"load_older", start_load_older},
    {"get_starred", start_get_starred},
    {"get_message", start_get_message},
    {"save_account", start_save_account},
    {"move_message", start_move_message},
    {"send_message", start_send_message},
    {"delete_account", start_delete_account},
    {"delete_forever", start_delete_forever},
    {"get_attachment", start_get_attachment},
    {"update_settings", start_update_settings},
    {"save_attachment", start_save_attachment},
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
