// save_attachment: writes Base64 content the page hands back to the file the
// user picked; how the file is written is support/attachment_file.cpp's.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "commands/commands.h"
#include "commands/support/attachment_file.h"
#include "commands/support/frame.h"
#include "message/mime_encoding.h"
#include "platform/text/utf8.h"

namespace quibel::commands {

struct SaveAttachmentPayload {
    std::string path;
    std::string data;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::SaveAttachmentPayload> {
    static constexpr std::string_view name = "SaveAttachmentPayload";
    static constexpr auto fields = std::tuple{
        field("path", &quibel::commands::SaveAttachmentPayload::path),
        field("data", &quibel::commands::SaveAttachmentPayload::data),
    };
};

namespace quibel::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestSavedAttachment = 50u * 1024 * 1024;

Task<Result<Value>> save_attachment(AppState&, SaveAttachmentPayload payload) {
    // Only the padded form without line breaks that get_attachment sends.
    auto bytes = message::base64_decode_strict(payload.data);
    if (!bytes) co_return ErrorText("The attachment could not be read.");
    if (bytes->size() > kLargestSavedAttachment)
        co_return ErrorText("That attachment is too large to save.");
    // The system reads the path as a C string: whatever follows a NUL would be dropped unseen.
    if (payload.path.find('\0') != std::string::npos)
        co_return ErrorText("Could not save the attachment: the file path contains a NUL character.");
    // A relative path would land wherever the program happens to run.
    if (!fs::path(payload.path).is_absolute())
        co_return ErrorText("Could not save the attachment: “" + text::excerpt(payload.path) +
                            "” is not a full path.");
    auto pending = run_blocking([path = std::move(payload.path), bytes = std::move(*bytes)] {
        return write_attachment_file(path, bytes);
    });
    auto saved = co_await pending;
    if (!saved) co_return saved.take_error();
    co_return Value(*saved);
}

}  // namespace

Task<void> start_save_attachment(shell::Call call) {
    return run_command(std::move(call), "payload", save_attachment);
}

}  // namespace quibel::commands
