// The plain mail records (messages, contacts, folders) shared by the mail
// services, the cache and the commands, and their exact compact JSON forms.
// Records carry no behaviour beyond copying and JSON; nothing here talks to a
// server or the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quibel {

struct Contact {
    std::string name;   // empty when the address has none
    std::string email;

    friend bool operator==(const Contact&, const Contact&) = default;
};

// One message as the message list shows it.
struct MessageSummary {
    std::uint32_t uid = 0;
    std::string folder;
    std::string subject;
    std::string from_name;
    std::string from_email;
    std::vector<Contact> to;
    std::string preview;
    std::int64_t date = 0;           // ms since the Unix epoch
    std::int64_t internal_date = 0;  // ms since the Unix epoch
    std::uint64_t size = 0;          // bytes of the whole message
    bool is_read = false;
    bool is_starred = false;
    bool has_attachments = false;
    bool has_body = false;
    std::optional<std::string> message_id;  // without angle brackets

    friend bool operator==(const MessageSummary&, const MessageSummary&) = default;
};

// A summary with the raw message bytes when they were fetched (absent when
// only the header was). Travels from the IMAP side into the cache only.
struct FetchedMessage {
    MessageSummary summary;
    std::optional<std::string> raw;  // bytes exactly as the server sent them

    friend bool operator==(const FetchedMessage&, const FetchedMessage&) = default;
};

// Declared in rank order: the numeric value is the rank.
enum class FolderKind { inbox, flagged, sent, drafts, archive, all, junk, trash, custom };

// The kind's text, as JSON and the cache carry it.
std::string_view folder_kind_text(FolderKind kind);
// None for a text that is not one of the nine kinds.
std::optional<FolderKind> folder_kind_from_text(std::string_view text);
// A text read back from elsewhere: any text not one of the nine is "custom".
FolderKind folder_kind_or_custom(std::string_view text);
// 0 for inbox up to 8 for custom.
int folder_kind_rank(FolderKind kind);

struct Folder {
    std::string path;   // exactly as the server lists it
    std::string name;
    FolderKind kind = FolderKind::custom;
    std::optional<std::string> delimiter;
    std::uint32_t unread = 0;
    std::uint32_t total = 0;
    std::optional<std::uint32_t> uid_validity;

    friend bool operator==(const Folder&, const Folder&) = default;
};


// JSON objects with every key in its fixed order, absent values as null.
// nlohmann finds these by argument lookup, so vectors of records convert too.
void to_json(nlohmann::ordered_json& out, const Contact& contact);
void to_json(nlohmann::ordered_json& out, const MessageSummary& summary);
void to_json(nlohmann::ordered_json& out, const Folder& folder);

// Compact JSON text; bytes that are not UTF-8 are written as U+FFFD, so this
// never fails.
std::string compact_json(const nlohmann::ordered_json& value);

// The text the cache keeps in its `to_json` column.
std::string write_contact_list(const std::vector<Contact>& contacts);
// Reads that text back: a JSON array of {"name","email"} objects (other keys
// skipped) or of [name, email] pairs. None when the text deviates in any way.
std::optional<std::vector<Contact>> read_contact_list(std::string_view text);

}  // namespace quibel
