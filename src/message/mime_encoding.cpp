/*
 * Encodes the bodies of outgoing parts and normalises a media type supplied with a user's file.
 * with_crlf is meant to run first, because fits_seven_bit and quoted_printable both treat a CR as
 * the start of a CR LF pair. base64_lines wraps the output of base64_encode. read_media_type
 * builds on the local token helpers and returns the type and each parameter as separate strings
 * for the caller to join.
 */
#include "message/mime_encoding.h"

#include <array>
#include <cstdint>

#include "platform/text/utf8.h"

namespace quibel::message {
namespace {

// Upper-case digits, indexed by each nibble of a byte to build quoted-printable "=XX" escapes.
constexpr char kHex[] = "0123456789ABCDEF";


// RFC 2045 token characters.
bool is_token_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Controls, space, DEL and every byte from 0x80 up are never token characters; the lookup
    // below then rejects the remaining specials.
    if (u <= 32 || u >= 127) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Takes the longest run of token characters from the front and advances rest past it; returns
// empty, with rest unchanged, when the first character is not a token character.
std::string_view take_token(std::string_view& rest) {
    std::size_t length = 0;
    while (length < rest.size() && is_token_char(rest[length])) ++length;
    std::string_view token = rest.substr(0, length);
    rest.remove_prefix(length);
    return token;
}

void skip_blanks(std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
}


}  // namespace

std::string base64_lines(std::string_view bytes) {
    constexpr std::size_t kLine = 76;
    const std::string flat = base64_encode(bytes);
    std::string out;
    // One CR LF is reserved for each started line, plus one spare.
    out.reserve(flat.size() + (flat.size() / kLine + 1) * 2);
    // Empty input gives empty output because the loop never runs. For example, 100 Base64
    // characters become a 76-character line and a 24-character line, each ended by CR LF.
    for (std::size_t i = 0; i < flat.size(); i += kLine) {
        out.append(flat, i, kLine);
        out += "\r\n";
    }
    return out;
}

std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A CR followed by LF counts as one break, so the LF is skipped. For example, "a" CR "b"
        // LF "c" CR LF becomes a, b and c, each followed by CR LF.
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool fits_seven_bit(std::string_view text) {
    std::size_t line_start = 0;
    // The loop runs one position past the end so that the last line, which may have no break, is
    // measured too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r') {
            std::string_view line = text.substr(line_start, i - line_start);
            // Lines over 998 octets are refused. A line that opens with "--" is also refused
            // because it could match a boundary delimiter.
            if (line.size() > 998 || line.starts_with("--")) return false;
            // This assumes the CR is followed by LF: the next line starts two bytes on, and the LF
            // is stepped over without being checked.
            line_start = i + 2;
            ++i;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up, DEL and controls other than tab all rule out 7bit; a bare LF is one
        // of those controls.
        if (c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::string quoted_printable(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t line_length = 0;
    // emit never splits a piece, so an "=XX" triplet stays whole. Breaking once 75 would be passed
    // keeps each encoded line, including its trailing "=", within 76 characters.
    auto emit = [&](std::string_view piece) {
        if (line_length + piece.size() > 75) {
            out += "=\r\n";
            line_length = 0;
        }
        out += piece;
        line_length += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A CR LF passes through as a hard break and restarts the count. A CR with no LF after it
        // falls through and goes out as =0D.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            line_length = 0;
            ++i;
            continue;
        }
        bool at_line_end = i + 1 == text.size() || text[i + 1] == '\r';
        // '=' is always escaped as =3D. A space or tab right before a CR or at the very end is
        // escaped (=20, =09) so that trailing whitespace survives. For example, UTF-8 "é" (C3 A9)
        // becomes =C3=A9.
        bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !at_line_end);
        if (literal) {
            char one[1] = {static_cast<char>(c)};
            emit(std::string_view(one, 1));
        } else {
            char triplet[3] = {'=', kHex[c >> 4], kHex[c & 0x0F]};
            emit(std::string_view(triplet, 3));
        }
    }
    return out;
}

// For example, ' Text/PLAIN; Charset="UTF-8" ' gives {"text/plain", "charset=\"UTF-8\""}. Type,
// subtype and attribute names are lower-cased, while values keep their case.
std::optional<std::vector<std::string>> read_media_type(std::string_view text) {
    std::string_view rest = text::trim(text);
    std::string_view type = take_token(rest);
    if (type.empty() || rest.empty() || rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
    std::string_view subtype = take_token(rest);
    if (subtype.empty()) return std::nullopt;
    std::vector<std::string> result{lower_ascii(type) + "/" + lower_ascii(subtype)};
    // A multipart label on a leaf part would make readers look for a boundary that is not there.
    if (result.front().starts_with("multipart/")) return std::nullopt;
    while (true) {
        skip_blanks(rest);
        if (rest.empty()) break;
        // Anything other than ";" between parameters, such as a second bare token, rejects the
        // whole type.
        if (rest.front() != ';') return std::nullopt;
        rest.remove_prefix(1);
        skip_blanks(rest);
        if (rest.empty()) break;  // a trailing ";" is harmless
        std::string_view attribute = take_token(rest);
        skip_blanks(rest);
        if (attribute.empty() || rest.empty() || rest.front() != '=') return std::nullopt;
        rest.remove_prefix(1);
        skip_blanks(rest);
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                char c = rest[i];
                // A backslash takes the next character literally. Controls and non-ASCII bytes
                // inside quotes reject the type. The stored value is re-escaped so that only quote
                // and backslash carry a backslash.
                if (c == '\\' && i + 1 < rest.size()) c = rest[++i];
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 32 || u >= 127) return std::nullopt;
                if (c == '"' || c == '\\') value += '\\';
                value += c;
            }
            // A quoted string with no closing quote rejects the type.
            if (i >= rest.size()) return std::nullopt;
            rest.remove_prefix(i + 1);
            value = "\"" + value + "\"";
        } else {
            // An unquoted value must be a non-empty token.
            value = std::string(take_token(rest));
            if (value.empty()) return std::nullopt;
        }
        result.push_back(lower_ascii(attribute) + "=" + value);
    }
    return result;
}

}  // namespace quibel::message
