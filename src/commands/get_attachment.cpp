// get_attachment: one part of a message's attachment list, by the number the
// reader listed it under, with its content as Base64. Loads the message the
// way opening it does, so an uncached message is fetched and cached once.
#include <cstdint>
#include <string>

#include "commands/commands.h"
#include "commands/support/message_detail.h"
#include "message/mime_encoding.h"

namespace quibel::commands {

struct AttachmentRef {
    std::string account_id;
    std::string folder;
    std::uint32_t uid = 0;
    std::uint64_t index = 0;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::AttachmentRef> {
    static constexpr std::string_view name = "AttachmentRef";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::AttachmentRef::account_id),
        field("folder", &quibel::commands::AttachmentRef::folder),
        field("uid", &quibel::commands::AttachmentRef::uid),
        field("index", &quibel::commands::AttachmentRef::index),
    };
};

namespace quibel::commands {

namespace {

Task<Result<Value>> get_attachment(AppState& state, AttachmentRef payload) {
    auto loaded = co_await load_full_message(state, payload.account_id, payload.folder, payload.uid);
    if (!loaded) co_return loaded.take_error();
    auto part = message::find_attachment(loaded->raw, payload.index);
    if (!part) co_return ErrorText("That attachment is no longer available.");
    Value content = Value::object();
    content["name"] = part->name;
    content["mime"] = part->mime;
    content["size"] = static_cast<std::uint64_t>(part->content.size());
    content["data"] = message::base64_encode(part->content);
    co_return content;
}

}  // namespace

Task<void> start_get_attachment(shell::Call call) {
    return run_command(std::move(call), "payload", get_attachment);
}

}  // namespace quibel::commands
