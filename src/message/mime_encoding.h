// Body encodings for outgoing parts (Base64, quoted-printable) and reading the
// media type a user's file came with. Pure functions over bytes; no I/O.
#pragma once

#include <optional>

#include "message/base64.h"
#include <string>
#include <string_view>
#include <vector>

namespace quibel::message {

// Base64 in lines of 76 characters, each ended by CR LF.
std::string base64_lines(std::string_view bytes);

// Line breaks of any kind (CR LF, LF, CR) as CR LF.
std::string with_crlf(std::string_view text);

// True when text (already CR LF) can go as 7bit: ASCII only, lines within 998
// bytes, and no line that could be taken for a boundary.
bool fits_seven_bit(std::string_view crlf_text);

// Quoted-printable of text whose line breaks are CR LF, lines within 76 characters.
std::string quoted_printable(std::string_view crlf_text);

// "type/subtype" followed by its parameters ("name=value"), normalised;
// nullopt when it is not a media type that may label an attachment.
std::optional<std::vector<std::string>> read_media_type(std::string_view text);

}  // namespace quibel::message
