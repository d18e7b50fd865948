// Reading header text of received mail: RFC 2047 encoded words decoded whole
// (adjacent words of one charset joined before conversion, since senders cut
// multibyte characters across words), and raw eight-bit text read in the
// charset the message declares for its text. Internal to the message module.
#pragma once

#include <string>
#include <string_view>

namespace quibel::message {

// Whether the raw value holds anything the decoders below would change
// beyond unfolding: an encoded word's opening "=?" or an eight-bit byte.
bool needs_decoding(std::string_view raw_value);

// Whether GMime would read a name in this address list otherwise than
// with_readable_names: raw eight-bit text, two encoded words side by side
// (it drops the second after a padded one), or a Latin-1 word (its bytes
// 0x80-0x9F are windows-1252 punctuation to us).
bool gmime_misreads_names(std::string_view raw_value);

// An unstructured value (Subject, a file name): unfolded, blanks at both ends
// trimmed, encoded words decoded anywhere, the white space between two of
// them dropped. `fallback_charset` (empty for none) reads eight-bit text that
// is not UTF-8; without one it is windows-1252.
std::string decode_header_text(std::string_view raw_value, std::string_view fallback_charset);

// An address list value in which every display name (or group name) that
// needs decoding is rewritten as one quoted string of its UTF-8 text, so an
// address parser reads the names as they are meant.
std::string with_readable_names(std::string_view raw_value, std::string_view fallback_charset);

}  // namespace quibel::message
