// Summaries of a page: from the header block of a FETCH answer, or rebuilt
// from a prefetched whole message.
#include <algorithm>
#include <chrono>

#include "imap_service/client/ascii.h"
#include "imap_service/page.h"
#include "message/header_fields.h"
#include "message/parse.h"

namespace quibel::imap {
namespace {

// Flags are compared ignoring ASCII case. An answer without FLAGS counts as having none.
bool has_flag(const FetchRecord& answer, std::string_view wanted) {
    if (!answer.flags) return false;
    return std::any_of(answer.flags->begin(), answer.flags->end(),
                       [&](const std::string& flag) { return equal_ignoring_ascii_case(flag, wanted); });
}

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

MessageSummary header_summary(const FetchRecord& answer, std::string_view folder,
                              const std::set<std::uint32_t>& known_bodies) {
    MessageSummary summary;
    // A missing UID becomes 0, and has_body below looks up that 0.
    summary.uid = answer.uid.value_or(0);
    summary.folder = std::string(folder);
    std::optional<std::int64_t> internal;
    if (answer.internal_date) internal = parse_internal_date(*answer.internal_date);
    // An absent or unreadable INTERNALDATE falls back to the current time, so every summary has a
    // date to sort by.
    summary.internal_date = internal.value_or(now_millis());
    summary.size = answer.size.value_or(0);
    summary.is_read = has_flag(answer, "\\Seen");
    summary.is_starred = has_flag(answer, "\\Flagged");
    summary.has_body = known_bodies.count(summary.uid) > 0;
    summary.date = summary.internal_date;
    // This placeholder is kept only when the header block cannot be read. Otherwise the block's
    // subject replaces it.
    summary.subject = std::string(message::no_subject);
    if (auto block = message::read_header_block(answer.header.value_or(""))) {
        summary.subject = block->subject;
        summary.from_name = block->from_name;
        summary.from_email = block->from_email;
        summary.to = block->to;
        // The Date header overrides the listed date when the block gives one. Otherwise the listed
        // date stays the INTERNALDATE.
        if (block->date) summary.date = *block->date;
        summary.message_id = block->message_id;
    }
    return summary;
}

// Only the UID, folder, INTERNALDATE, size and flags carry over from the header answer. Everything
// else comes from summarize_raw_message reading raw.
MessageSummary summarize_fetched(std::string_view raw, const MessageSummary& header) {
    return message::summarize_raw_message(raw, header.uid, header.folder, header.internal_date, header.size,
                                          header.is_read, header.is_starred);
}

}  // namespace quibel::imap
