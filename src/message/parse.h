// Reading raw RFC 5322 messages into the program's records: headers, the text
// and HTML bodies (inline images embedded as data URLs), the attachment list,
// the preview and the list summary. Parsing never fails; unreadable bytes give
// an empty record. Nothing here touches the network or the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/records.h"

namespace quibel::message {

struct AttachmentInfo {
    std::uint64_t index = 0;  // position in the message's attachment list
    std::string name;         // file name, or "Attachment {index + 1}"
    std::string mime;         // type/subtype
    std::uint64_t size = 0;   // decoded bytes
    bool is_inline = false;

    friend bool operator==(const AttachmentInfo&, const AttachmentInfo&) = default;
};

// Keys "index", "name", "mime", "size", "isInline", in that order.
void to_json(nlohmann::ordered_json& out, const AttachmentInfo& attachment);

struct ParsedMessage {
    std::string subject;  // "(No subject)" without a Subject header
    std::string from_name;
    std::string from_email;
    std::vector<Contact> to;
    std::vector<Contact> cc;
    std::vector<Contact> bcc;
    std::vector<Contact> reply_to;
    std::optional<std::int64_t> date;  // ms since the Unix epoch, UTC
    std::optional<std::string> message_id;
    std::optional<std::string> in_reply_to;
    std::vector<std::string> references;
    std::string preview;  // at most 220 scalar values
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::vector<AttachmentInfo> attachments;
    bool has_attachments = false;
};

ParsedMessage parse_raw_message(std::string_view raw);

// isRead and isStarred false, hasBody true; `date` falls back to internal_date.
MessageSummary build_message_summary(const ParsedMessage& parsed, std::uint32_t uid,
                                     const std::string& folder, std::int64_t internal_date,
                                     std::uint64_t size);

MessageSummary summarize_raw_message(std::string_view raw, std::uint32_t uid,
                                     const std::string& folder, std::int64_t internal_date,
                                     std::uint64_t size, bool is_read, bool is_starred);

// One entry of the attachment list, found by the `index` that AttachmentInfo
// gives it (embedded images count and can be fetched too).
struct AttachmentData {
    std::string name;
    std::string mime;
    std::string content;  // decoded bytes
};

// None when the bytes are not a message or the list has no such entry.
std::optional<AttachmentData> find_attachment(std::string_view raw, std::uint64_t index);

}  // namespace quibel::message
