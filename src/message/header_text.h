// Writing header fields of outgoing mail: control characters replaced, non-ASCII
// and awkward text in RFC 2047 encoded words, display names quoted, lines folded
// within 78 characters where possible. Never emits a bare CR or LF inside a field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message/mailbox.h"
#include "platform/base/result.h"

namespace quibel::message {

// Replaces line breaks (CR LF counts once) and every other control character with a blank.
std::string without_controls(std::string_view text);

// Room for an encoded word on a folded line (after its one blank): RFC 2047
// keeps every line holding one within 76 characters.
inline constexpr std::size_t kEncodedWordRoom = 75;

// "=?utf-8?B?...?=" words of at most 75 characters (the first at most
// `first_room`, since it shares its line with the field name), cut only between
// characters; every word but the last carries whole groups of three bytes, so
// none but the last ends in padding (a Q word where no such cut exists).
std::vector<std::string> encoded_words(std::string_view utf8, std::size_t first_room = kEncodedWordRoom);

// The room left for the first piece of field `name` on its first line.
std::size_t first_line_room(std::string_view name);

// The pieces of a free-text field (Subject), to be joined by single blanks.
std::vector<std::string> unstructured_pieces(std::string_view text, std::size_t first_room = kEncodedWordRoom);

// "Name <a@b>", "\"Doe, Jane\" <a@b>", "=?utf-8?B?...?= <a@b>" or "a@b", as pieces.
std::vector<std::string> mailbox_pieces(const Mailbox& mailbox, std::size_t first_room = kEncodedWordRoom);

// "Name: piece piece ..." with CR LF before a blank wherever a line would pass
// 78 characters, or 76 on a line that holds an encoded word; fails when one
// piece cannot fit the 998-character line limit.
Result<std::string> fold_header(std::string_view name, const std::vector<std::string>& pieces);

// RFC 5322 date-time in UTC: "Tue, 15 Dec 2026 03:32:25 +0000".
std::string format_utc_date(std::int64_t unix_seconds);

// The filename parameter of Content-Disposition as folded parameter text
// (each element one physical line, without the leading "; ").
std::vector<std::string> filename_parameter(std::string_view name, std::size_t first_line_used);

}  // namespace quibel::message
