/*
 * UTF-8 checking, repair, encoding, counting and cutting at the byte level, plus lowercasing and
 * trimming through GLib's Unicode tables. is_valid_utf8 skips ASCII fast and hands every other
 * lead byte to valid_sequence_length. excerpt repairs a bounded prefix with to_valid_utf8 and cuts
 * it with first_scalars. to_lower and trim step with GLib's unchecked character walkers, so they
 * expect valid input.
 */
#include "platform/text/utf8.h"

#include <algorithm>

#include <glib.h>

#include <cstring>

namespace quibel::text {

// Expects at < bytes.size(). Returns 0 for a bad lead, a truncated tail, a non-continuation byte,
// an overlong form, a surrogate or a value above U+10FFFF. E2 82 AC builds 0x2, then 0x82, then
// 0x20AC, and returns 3.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint32_t scalar;
    // C0 and C1 are left out because they could only start overlong two-byte forms; F5 and above
    // would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000);
    const bool surrogate = scalar >= 0xD800 && scalar <= 0xDFFF;
    if (overlong || surrogate || scalar > 0x10FFFF) return 0;
    return length;
}

bool is_valid_utf8(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t at = 0; at < size;) {
        // Mail is mostly ASCII: runs of it are passed eight bytes at a time.
        std::uint64_t word;
        // memcpy avoids an unaligned read. The mask tests each byte's high bit, so byte order does
        // not matter.
        while (at + sizeof word <= size) {
            std::memcpy(&word, bytes.data() + at, sizeof word);
            if (word & 0x8080808080808080ull) break;
            at += sizeof word;
        }
        if (at == size) break;
        // Reached for a tail shorter than eight bytes, or for ASCII bytes before the high byte in
        // a word.
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = valid_sequence_length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    // Building from a char pointer stops at the first nul byte.
    std::string result(valid);
    g_free(valid);
    return result;
}

// Does no range check. U+00E9 gives 0xC0|3 = C3 and then 0x80|0x29 = A9.
void append_utf8(std::string& out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Counts every byte that is not a continuation byte, which equals the scalar count only for valid
// input.
std::size_t scalar_count(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string excerpt(std::string_view text, std::size_t limit) {
    // Only the start is looked at (repairing a 10 MB text would copy all of
    // it): 4 bytes a scalar value is room for one more than the limit.
    const std::size_t look = std::min(text.size(), 4 * limit + 4);
    std::string start;
    for (char c : text.substr(0, look)) {
        if (c == '\0') start += "\uFFFD";  // the repair below would end the text there
        else start += c;
    }
    const std::string valid = to_valid_utf8(start);
    std::string cut(first_scalars(valid, limit));
    // The ellipsis is added whenever the text was longer than the part examined or the cut dropped
    // anything.
    if (look == text.size() && cut.size() == valid.size()) return cut;
    return cut + "\u2026";
}

// Stops at the lead byte of scalar limit+1. With "héllo" and a limit of 2 this returns the 3 bytes
// of "hé".
std::string_view first_scalars(std::string_view utf8, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == limit) return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

namespace {

bool is_cased_letter(gunichar c) {
    return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

// Capital sigma lowers to the final form at the end of a word (after a cased
// letter and not before one), as the Unicode special-casing rule says.
bool sigma_is_final(const gchar* start, const gchar* at, const gchar* end) {
    bool cased_before = false;
    for (const gchar* p = at; p > start;) {
        p = g_utf8_prev_char(p);
        gunichar c = g_utf8_get_char(p);
        if (is_cased_letter(c)) { cased_before = true; break; }
        if (!g_unichar_ismark(c)) break;
    }
    if (!cased_before) return false;
    for (const gchar* p = g_utf8_next_char(at); p < end; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (is_cased_letter(c)) return false;
        if (!g_unichar_ismark(c)) break;
    }
    return true;
}

void append_scalar(std::string& out, gunichar c) {
    // g_unichar_to_utf8 writes at most six bytes.
    gchar buffer[6];
    gint length = g_unichar_to_utf8(c, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string to_lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const gchar* start = utf8.data();
    const gchar* end = start + utf8.size();
    for (const gchar* p = start; p < end; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // The two-scalar result is written as bytes 'i', CC 87.
        if (c == 0x0130) {  // capital I with dot above: "i" and a combining dot
            out += "i\xCC\x87";
        } else if (c == 0x03A3) {
            append_scalar(out, sigma_is_final(start, p, end) ? 0x03C2 : 0x03C3);
        } else {
            append_scalar(out, g_unichar_tolower(c));
        }
    }
    return out;
}

namespace {

// Unicode White_Space: GLib's test leaves out the line tabulation and NEL.
bool is_white_space(gunichar c) {
    return c == 0x000B || c == 0x0085 || g_unichar_isspace(c);
}

}  // namespace

// Returns a view into the caller's buffer. Text that is all white space gives an empty view,
// because the first loop already meets end.
std::string_view trim(std::string_view utf8) {
    const gchar* start = utf8.data();
    const gchar* end = start + utf8.size();
    while (start < end && is_white_space(g_utf8_get_char(start))) start = g_utf8_next_char(start);
    while (end > start) {
        const gchar* last = g_utf8_prev_char(end);
        if (!is_white_space(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

}  // namespace quibel::text
