// Header helpers shared by whole-message parsing, header-only summaries and
// attachment lookup: addresses, dates, ids and the preview text. They never
// fail: unreadable input gives the empty or absent value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace quibel::message {

// White space trimmed, then every "<" and ">" at either end removed.
std::string strip_angle_brackets(std::string_view text);

// At most 220 scalar values: the words of `text` joined by single spaces.
std::string preview_snippet(std::string_view text);

// The addresses of a raw (undecoded, possibly folded) address header value;
// groups are flattened and entries without an address are skipped.
std::vector<Contact> collect_addresses(std::optional<std::string_view> raw_value);

// An RFC 5322 date (obsolete forms included) in ms since the Unix epoch.
// None unless it is a real calendar date and time with a zone under 24 hours.
std::optional<std::int64_t> parse_date_millis(std::string_view value);

// What a header-only summary takes from a fetched header block.
struct HeaderBlock {
    std::string subject;  // "(No subject)" when the block has no Subject
    std::string from_name;
    std::string from_email;
    std::vector<Contact> to;
    std::optional<std::int64_t> date;
    std::optional<std::string> message_id;
};

// None when the block cannot be read as headers at all.
std::optional<HeaderBlock> read_header_block(std::string_view block);

inline constexpr std::string_view no_subject = "(No subject)";

}  // namespace quibel::message
