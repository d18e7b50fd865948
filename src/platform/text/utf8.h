// UTF-8 helpers that count and cut in Unicode scalar values and map case
// without regard to the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quibel::text {

// Length of the valid UTF-8 sequence that starts at `at` (1 to 4), or 0 when
// the bytes there are not one: overlong forms, surrogates and values above
// U+10FFFF are not. NUL is a character like any other.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at);

// True when all of `bytes` is valid UTF-8. Text from outside (a server, a
// file) is checked with this before any function below may read it.
bool is_valid_utf8(std::string_view bytes);

// Appends one Unicode scalar value (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, std::uint32_t scalar);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t scalar_count(std::string_view utf8);

// The first `limit` scalar values of valid UTF-8 text (all of it when shorter).
std::string_view first_scalars(std::string_view utf8, std::size_t limit);

// How a sentence quotes what someone supplied, which may be of any size: the
// first `limit` scalar values (invalid UTF-8 repaired), then "…" when cut.
inline constexpr std::size_t quoted_input_limit = 40;
std::string excerpt(std::string_view text, std::size_t limit = quoted_input_limit);

// Full Unicode lower case of valid UTF-8 text, the same in every locale.
std::string to_lower(std::string_view utf8);

// Strips Unicode white space at both ends.
std::string_view trim(std::string_view utf8);

}  // namespace quibel::text
