// libFuzzer entry: the frame's argument reader on any call body the page
// could send, decoded into the records of several commands (texts, text or
// null, nested servers with u16 ports and Security, integers, booleans).
// A refusal must carry the frame's wrapper; an accepted Settings record must
// read back from its own compact form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/support/account_input.h"
#include "commands/support/account_refs.h"
#include "commands/support/frame.h"
#include "commands/support/message_ref.h"
#include "compact_json.h"
#include "store/json_reader.h"
#include "store/settings.h"

namespace {

using namespace quibel;
using fuzzing::compact;

void require(bool promise) {
    if (!promise) __builtin_trap();
}

template <class Record>
Result<Record> decode(std::string_view command, std::string_view key, const shell::CallBody& body) {
    auto record = commands::decode_argument<Record>(command, key, body);
    if (!record) {
        const std::string wrapper = "invalid args `" + std::string(key) + "` for command `" +
                                    std::string(command) + "`: ";
        require(record.error().text.starts_with(wrapper));
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const shell::CallBody body = std::string(reinterpret_cast<const char*>(data), size);
    (void)decode<commands::AccountInput>("save_account", "input", body);
    (void)decode<commands::AccountRef>("delete_account", "payload", body);
    (void)decode<commands::FolderRef>("get_cached_messages", "payload", body);
    (void)decode<commands::MessageRef>("get_message", "payload", body);
    // The record inside update_settings' payload, read by the frame's rules.
    if (auto settings = decode<Settings>("update_settings", "payload", body)) {
        json::Node node;
        require(!json::parse(compact(*settings), node));
        Settings again;
        require(!json::decode(node, again) && again == *settings);
    }
    return 0;
}
