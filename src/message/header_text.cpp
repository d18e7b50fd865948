/*
 * Builds the text of outgoing header fields in two stages: a value is first cut into pieces, then
 * fold_header joins them with single blanks after "Name:" and breaks lines before a blank.
 * unstructured_pieces and mailbox_pieces choose, value by value, between plain words, a quoted
 * display name and RFC 2047 encoded words from encoded_words. Before that choice, without_controls
 * blanks control characters. first_line_room tells them how short the first encoded word must be
 * to share a line with the name. format_utc_date gives a Date value, and filename_parameter gives
 * the filename parameter already split into one string per line.
 */
#include "message/header_text.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "message/mime_encoding.h"

namespace quibel::message {
namespace {

// 78 is the line length to aim for; 998 is the most a line may hold, not counting CR LF.
constexpr std::size_t kSoftLimit = 78;
constexpr std::size_t kHardLimit = 998;

bool is_printable_ascii(unsigned char c) { return c >= 32 && c <= 126; }

bool is_atext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Text that a reader's parser gives back exactly when written as it stands.
bool plain_words_are_safe(std::string_view text) {
    // Text that starts or ends with a blank, or holds "=?" (which a reader may take for the start
    // of an encoded word), goes to encoded words instead.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    if (text.find("=?") != std::string_view::npos) return false;
    std::size_t word = 0;
    for (unsigned char c : text) {
        if (!is_printable_ascii(c)) return false;
        // word counts bytes since the last blank. A run over 900 bytes could not be folded to fit
        // a line, so the text is encoded, and encoded_words can cut it.
        word = c == ' ' ? 0 : word + 1;
        if (word > 900) return false;
    }
    return true;
}

// Every single blank is a cut, so "a  b" gives "a", "" and "b"; joined again by single blanks,
// both blanks come back. When no blank is left, find gives npos and substr takes the rest.
std::vector<std::string> split_at_blanks(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t blank = text.find(' ', start);
        pieces.emplace_back(text.substr(start, blank - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return pieces;
}

// A continuation or invalid lead byte counts as 1, so cutting still advances through malformed
// UTF-8.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Keeps letters, digits, '-', '.', '_'; every other byte becomes %XX.
std::string percent_encode(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low nibble: byte 0xC3 becomes "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Wraps text in double quotes and puts a backslash before each quote and backslash, so a"b becomes
// "a\"b".
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// CR LF is tested first so the pair gives one blank, not two; a lone CR or LF falls to the next
// branch. Among non-ASCII bytes only the two-byte forms of U+0080..U+009F are blanked; other bytes
// pass unchanged.
std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += ' ';  // C1 controls (U+0080..U+009F)
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<std::string> encoded_words(std::string_view utf8, std::size_t first_room) {
    // 45 bytes give 60 Base64 characters: 12 + 60 + 2 = 74 characters a word.
    // A word that ends in "=" padding makes some readers drop the words after
    // it, so every word but the last carries a multiple of three bytes.
    // Room for at least one character of four bytes in either form.
    constexpr std::size_t kOverhead = 12;  // "=?utf-8?B?" and "?="
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < utf8.size()) {
        // The room never drops below 24 (12 of overhead plus 12), so even with first_room 0
        // bytes_per_word is at least 9 and a four-byte character fits. With room 75,
        // bytes_per_word is 63 / 4 * 3 = 45, and Q text may take 63 characters.
        std::size_t room = std::max<std::size_t>(words.empty() ? first_room : kEncodedWordRoom, kOverhead + 12);
        std::size_t bytes_per_word = (room - kOverhead) / 4 * 3;
        std::size_t encoded_text = room - kOverhead;
        std::size_t end = start;
        std::size_t whole_groups = start;  // the longest cut with a multiple of three bytes
        // Takes whole characters while they fit. Example at 45 bytes a word with two-byte
        // characters: 22 characters make 44 bytes, but the last three-byte cut is at 42, so the
        // word carries 21 characters as 56 Base64 characters without padding.
        while (end < utf8.size()) {
            std::size_t next = std::min(end + utf8_sequence_length(static_cast<unsigned char>(utf8[end])), utf8.size());
            if (next - start > bytes_per_word) break;
            end = next;
            if ((end - start) % 3 == 0) whole_groups = end;
        }
        // At least one byte goes into each word, so the outer loop always advances.
        if (end == start) end = start + 1;
        if (end < utf8.size() && whole_groups > start) end = whole_groups;
        // The last word may end at any character and so may carry padding.
        if (end == utf8.size() || whole_groups == end) {
            words.push_back("=?utf-8?B?" + base64_encode(utf8.substr(start, end - start)) + "?=");
            start = end;
            continue;
        }
        // Characters that give no whole group (one-byte and two-byte ones in
        // turn) go in a Q word, which has no padding.
        std::string text;
        end = start;
        while (end < utf8.size()) {
            std::size_t next = std::min(end + utf8_sequence_length(static_cast<unsigned char>(utf8[end])), utf8.size());
            std::string piece;
            for (std::size_t i = end; i < next; ++i) {
                unsigned char c = static_cast<unsigned char>(utf8[i]);
                bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                if (plain) piece += static_cast<char>(c);
                else if (c == ' ') piece += '_';
                else piece += {'=', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
            }
            // A Q word always takes its first character: a four-byte one costs 12 characters, and
            // encoded_text is at least 12.
            if (text.size() + piece.size() > encoded_text) break;
            text += piece;
            end = next;
        }
        words.push_back("=?utf-8?Q?" + text + "?=");
        start = end;
    }
    return words;
}

// Example: "Subject" leaves 76 - 7 - 2 = 67. A name of 74 characters or more leaves 0, which
// encoded_words raises to its minimum word size.
std::size_t first_line_room(std::string_view name) {
    constexpr std::size_t kEncodedWordLine = 76;
    return name.size() + 2 >= kEncodedWordLine ? 0 : kEncodedWordLine - name.size() - 2;  // "Name: "
}

// Controls are blanked before the choice, so a subject that is plain ASCII apart from a line break
// still goes out as plain words.
std::vector<std::string> unstructured_pieces(std::string_view text, std::size_t first_room) {
    std::string clean = without_controls(text);
    if (plain_words_are_safe(clean)) return split_at_blanks(clean);
    return encoded_words(clean, first_room);
}

std::vector<std::string> mailbox_pieces(const Mailbox& mailbox, std::size_t first_room) {
    std::string name = without_controls(mailbox.display_name);
    std::string address = "<" + mailbox.address + ">";
    // Without a display name the bare address is the only piece, with no angle brackets.
    if (name.empty()) return {mailbox.address};
    std::vector<std::string> pieces;
    // A name of atoms and blanks goes out word by word. A safe name with other printable
    // characters, such as "Doe, Jane", is quoted whole as one piece. Anything else, or any name
    // over 60 bytes, becomes encoded words.
    bool atoms_only = plain_words_are_safe(name) && name.size() <= 60;
    for (char c : name) {
        if (c != ' ' && !is_atext(c)) atoms_only = false;
    }
    if (atoms_only) {
        pieces = split_at_blanks(name);
    } else if (plain_words_are_safe(name) && name.size() <= 60) {
        pieces.push_back(quote(name));
    } else {
        pieces = encoded_words(name, first_room);
    }
    pieces.push_back(std::move(address));
    return pieces;
}

Result<std::string> fold_header(std::string_view name, const std::vector<std::string>& pieces) {
    constexpr std::size_t kEncodedWordLine = 76;
    std::string out(name);
    out += ':';
    std::size_t line_length = out.size();
    bool line_has_piece = false;
    bool line_has_word = false;
    for (const std::string& piece : pieces) {
        // A piece that comes first on its line also counts the name and colon. A later piece can
        // move to a new line, where it needs only itself and one blank.
        if (piece.size() + 1 + (line_has_piece ? 0 : line_length) > kHardLimit) {
            return ErrorText("the " + std::string(name) + " header holds a word longer than a line may be");
        }
        bool word = piece.find("=?") != std::string::npos;
        // A line that holds an encoded word, or is about to, stays within 76; lines of plain words
        // only may reach 78.
        std::size_t limit = (word || line_has_word) ? kEncodedWordLine : kSoftLimit;
        // Never fold before an empty piece: a line of blanks only is not allowed.
        if (line_has_piece && !piece.empty() && line_length + 1 + piece.size() > limit) {
            out += "\r\n";
            line_length = 0;
            line_has_word = false;
        }
        out += ' ';
        out += piece;
        line_length += 1 + piece.size();
        line_has_piece = true;
        line_has_word = line_has_word || word;
    }
    return out;
}

// Example: 0 gives "Thu, 1 Jan 1970 00:00:00 +0000"; the day of the month is not zero-padded and
// the year has four digits.
std::string format_utc_date(std::int64_t unix_seconds) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t seconds = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return buffer;
}

// first_line_used is how much of the first line is already taken. Printable ASCII goes out as one
// quoted value when it fits, otherwise as quoted continuations filename*0="...", filename*1="...";
// any other byte sends the whole name to the percent-encoded form.
std::vector<std::string> filename_parameter(std::string_view name, std::size_t first_line_used) {
    constexpr std::size_t kLine = 76;
    bool printable = true;
    for (unsigned char c : name) printable = printable && is_printable_ascii(c);

    if (printable) {
        std::string whole = "filename=" + quote(name);
        // "; " before it on the first line, or one blank on a folded line.
        if (first_line_used + 1 + whole.size() <= kLine || 1 + whole.size() <= kLine) return {whole};
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < name.size() || lines.empty()) {
            std::string key = "filename*" + std::to_string(lines.size()) + "=";
            // For "filename*0=" (11 characters), room is 76 - 1 - 11 - 2 - 1 = 61 bytes of name,
            // with each escaped quote or backslash counted twice.
            std::size_t room = kLine - 1 - key.size() - 2 - 1;  // blank, quotes, ';'
            std::string chunk;
            std::size_t used = 0;
            std::size_t end = start;
            while (end < name.size()) {
                std::size_t cost = (name[end] == '"' || name[end] == '\\') ? 2 : 1;
                if (used + cost > room) break;
                used += cost;
                ++end;
            }
            lines.push_back(key + quote(name.substr(start, end - start)));
            start = end;
        }
        return lines;
    }

    // Each piece holds whole characters: readers decode every piece on its own.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < name.size() || lines.empty()) {
        // Only the first key names the charset and an empty language. "filename*0*=utf-8''" is 19
        // characters, leaving 76 - 1 - 19 - 1 = 55; later keys such as "filename*1*=" leave 62.
        std::string key = "filename*" + std::to_string(lines.size()) + "*=";
        if (lines.empty()) key += "utf-8''";
        std::size_t room = kLine - 1 - key.size() - 1;  // blank, ';'
        std::string chunk;
        while (start < name.size()) {
            std::size_t length = std::min(utf8_sequence_length(static_cast<unsigned char>(name[start])),
                                          name.size() - start);
            std::string encoded = percent_encode(name.substr(start, length));
            // A piece takes at least one character even past its room, so one long encoded
            // character still moves the loop forward.
            if (!chunk.empty() && chunk.size() + encoded.size() > room) break;
            chunk += encoded;
            start += length;
        }
        lines.push_back(key + chunk);
    }
    return lines;
}

}  // namespace quibel::message
