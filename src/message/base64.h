// Base64 (RFC 4648 alphabet) for the whole message module and its callers:
// encoding, the lenient decoding that received mail needs, and the strict
// decoding of data handed to us by the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quibel::message {

// With "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// Received mail: characters outside the alphabet are skipped and the first
// "=" ends the data.
std::string base64_decode_lenient(std::string_view text);
// The length base64_decode_lenient would give, without producing the bytes.
std::uint64_t base64_decoded_size(std::string_view text);

// What base64_encode(base64_decode_lenient(text)) gives, read straight off
// text that is already written that way but for its line breaks; none for
// any other text (blanks, junk, missing padding, stray bits).
std::optional<std::string> base64_unwrapped(std::string_view text);

// Padded, no line breaks, nothing outside the alphabet; nullopt otherwise.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace quibel::message
