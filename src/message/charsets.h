// Text in a declared character set read as UTF-8, the way browsers read
// mail: the Latin-1 labels mean windows-1252, undeclared eight-bit text is
// windows-1252 unless it is already UTF-8, and a byte the set cannot read
// costs one U+FFFD. Internal to the message module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quibel::message {

// An empty charset means none was declared. Never fails.
std::string charset_to_utf8(std::string bytes, std::string_view charset);

// The same in a charset other than UTF-8 and US-ASCII; none when iconv
// knows no such charset.
std::optional<std::string> known_charset_to_utf8(std::string_view bytes, std::string_view charset);

// The labels read as windows-1252: its own and the Latin-1 ones.
bool names_windows_1252(std::string_view charset);

// UTF-8 and US-ASCII labels, which name no conversion.
bool names_utf8_or_ascii(std::string_view charset);

}  // namespace quibel::message
