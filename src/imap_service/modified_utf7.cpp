// Modified UTF-7 of IMAP mailbox names: "&" opens a Base64 run of UTF-16BE
// (with "," for "/"), "-" closes it, "&-" is a plain "&".
#include <cstdint>
#include <optional>
#include <string>

#include "imap_service/folders.h"
#include "platform/text/utf8.h"

namespace quibel::imap {
namespace {

// These are the standard Base64 values, with ',' also meaning 63. Any other character, '='
// included, gives -1.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == ',' || c == '/') return 63;
    return -1;
}

// The decoded text of one run, or none when it is not valid Base64 of UTF-16.
std::optional<std::string> decode_run(std::string_view run) {
    std::string padded(run);
    while (padded.size() % 4 != 0) padded += '=';
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < padded.size(); ++i) {
        const char c = padded[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        const int value = base64_value(c);
        if (value < 0) return std::nullopt;
        // Bits gather six at a time, and a byte is taken whenever eight are waiting. For "AOk",
        // the 18 bits give bytes 0x00 and 0xE9, which form the code unit U+00E9.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // More than two '=' is not valid Base64. An odd byte count, or no bytes at all, cannot form
    // UTF-16 code units.
    if (padding > 2 || bytes.size() % 2 != 0 || bytes.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        // A high surrogate must be followed by a low one in the next two bytes, and the pair joins
        // into one code point above U+FFFF. A lone low surrogate fails the run.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            std::uint32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                                static_cast<unsigned char>(bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        text::append_utf8(out, unit);
    }
    return out;
}

}  // namespace

std::string decode_modified_utf7(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != '&') {
            out += c;
            ++pos;
            continue;
        }
        // The run ends at the first '-' after the '&'. So "&-" gives an empty run, which stands
        // for a literal '&'.
        const std::size_t close = text.find('-', pos + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(pos));  // an unclosed run is shown as written
            break;
        }
        const std::string_view run = text.substr(pos + 1, close - pos - 1);
        if (run.empty()) {
            out += '&';
        } else if (auto decoded = decode_run(run)) {
            out += *decoded;
        } else {
            // A run that will not decode is copied with its '&' and '-', so the name shows as
            // written.
            out.append(text.substr(pos, close - pos + 1));
        }
        pos = close + 1;
    }
    return out;
}

}  // namespace quibel::imap
