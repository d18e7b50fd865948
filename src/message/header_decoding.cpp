/*
 * Decodes header text of received mail. encoded_word_at scans one RFC 2047 word, and
 * decode_header_text walks a value gathering adjacent words of one charset into a pending buffer,
 * so they are converted together; raw eight-bit stretches go through the fallback charset. For
 * address lists, piece_at splits the value into lexical pieces, and with_readable_names collects
 * runs of atoms and quoted strings. A run standing before "<" or ":" is decoded by phrase_text and
 * written back as one quoted string. gmime_misreads_names uses the same word scanner to tell
 * whether GMime's own reading of the names would differ.
 */
#include "message/header_decoding.h"

#include <optional>

#include "message/base64.h"
#include "message/charsets.h"
#include "platform/text/utf8.h"

namespace quibel::message {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct EncodedWord {
    std::string_view charset;  // as written, language included
    std::string bytes;         // decoded, still in that charset
    std::size_t length = 0;    // characters of the word in the value
};

// "_" becomes a space and "=" with two hex digits becomes that byte. An "=" without two hex digits
// after it is kept as it is, so "a_=3Db=Z" gives "a =b=Z".
std::string q_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// "=?charset?B|Q?text?=" at `at`, or none. Where none is, `resume` tells
// where the next word may begin: a word's text holds no blank, so once the
// text runs into one (or into the end) without "?=", no word that starts
// before that point can end either; each byte is thus looked at a few times
// at most, whatever the header holds.
std::optional<EncodedWord> encoded_word_at(std::string_view value, std::size_t at, std::size_t& resume) {
    // The default resume of one byte past `at` lets a caller step over an "=?" that starts no
    // word.
    resume = at + 1;
    if (value.compare(at, 2, "=?") != 0) return std::nullopt;
    std::size_t charset_end = at + 2;
    while (charset_end < value.size() && value[charset_end] != '?' && !is_blank(value[charset_end])) ++charset_end;
    // The charset must be non-empty and be followed by "?", one encoding letter and "?". A value
    // that ends before those three bytes is rejected here, before any of them is read.
    if (charset_end == at + 2 || charset_end + 2 >= value.size() || value[charset_end] != '?' ||
        value[charset_end + 2] != '?') {
        return std::nullopt;
    }
    char encoding = value[charset_end + 1];
    bool base64 = encoding == 'B' || encoding == 'b';
    if (!base64 && encoding != 'Q' && encoding != 'q') return std::nullopt;
    std::size_t text_start = charset_end + 3;
    std::size_t text_end = text_start;
    while (text_end < value.size() && !is_blank(value[text_end]) && value.compare(text_end, 2, "?=") != 0) ++text_end;
    if (text_end >= value.size() || is_blank(value[text_end])) {
        resume = text_end;
        return std::nullopt;
    }
    std::string_view text = value.substr(text_start, text_end - text_start);
    EncodedWord word;
    word.charset = value.substr(at + 2, charset_end - at - 2);
    word.bytes = base64 ? base64_decode_lenient(text) : q_decode(text);
    // The length runs from "=?" through the closing "?=": "=?utf-8?Q?a?=" gives 13.
    word.length = text_end + 2 - at;
    return word;
}

// Labels are compared ASCII case-insensitively, with any RFC 2231 language after "*" ignored, so
// words in "UTF-8*en" and "utf-8" join one pending run.
bool same_charset(std::string_view a, std::string_view b) {
    a = a.substr(0, a.find('*'));
    b = b.substr(0, b.find('*'));
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Text outside encoded words, or in a charset we cannot convert: UTF-8 as it
// is, anything else in the fallback charset.
void append_raw_text(std::string& out, std::string_view bytes, std::string_view fallback) {
    // When no fallback was declared, the text is read as windows-1252.
    if (is_ascii(bytes) || text::is_valid_utf8(bytes)) {
        out += bytes;
        return;
    }
    out += charset_to_utf8(std::string(bytes), fallback.empty() ? std::string_view("windows-1252") : fallback);
}

// The language is cut off first. UTF-8 and US-ASCII bytes are only repaired where they are
// invalid, and other labels go through iconv. A label iconv does not know falls back to the
// raw-text rule.
void append_word_bytes(std::string& out, std::string_view bytes, std::string_view charset,
                       std::string_view fallback) {
    std::string_view label = charset.substr(0, charset.find('*'));
    if (names_utf8_or_ascii(label)) {
        if (text::is_valid_utf8(bytes)) out += bytes;
        else out += text::to_valid_utf8(bytes);
    } else if (auto converted = known_charset_to_utf8(bytes, label)) {
        out += *converted;
    } else {
        // A charset nobody knows: its bytes are read as raw text would be.
        append_raw_text(out, bytes, fallback);
    }
}

}  // namespace

// Any "=?" counts, even one that starts no valid word, so a value can need decoding and still come
// out unchanged.
bool needs_decoding(std::string_view raw_value) {
    if (raw_value.find("=?") != std::string_view::npos) return true;
    return !is_ascii(raw_value);
}

// Eight-bit text settles the answer at once. Otherwise each "=?" is tried as a word. after_word is
// set when only blanks lie between a word's end and the next "=?", so "=?a?Q?x?= =?b?Q?y?="
// returns true on its second word. A candidate that is no word clears the flag.
bool gmime_misreads_names(std::string_view raw_value) {
    if (!is_ascii(raw_value)) return true;
    bool after_word = false;  // only blanks since the last encoded word
    std::size_t at = 0;
    while ((at = raw_value.find("=?", at)) != std::string_view::npos) {
        std::size_t resume;
        auto word = encoded_word_at(raw_value, at, resume);
        if (!word) {
            after_word = false;
            at = resume;
            continue;
        }
        // The language is dropped before the Latin-1 check, so "iso-8859-1*de" counts.
        if (names_windows_1252(word->charset.substr(0, word->charset.find('*')))) return true;
        if (after_word) return true;
        std::size_t next = at + word->length;
        while (next < raw_value.size() && is_blank(raw_value[next])) ++next;
        after_word = raw_value.compare(next, 2, "=?") == 0;
        at = next;
    }
    return false;
}

// Unfolding removes CR and LF but keeps the blank that follows them. Trailing line breaks are
// removed first, so a value ending in "\r\n" needs no copy.
std::string decode_header_text(std::string_view raw_value, std::string_view fallback_charset) {
    std::string unfolded;
    std::string_view value = raw_value;
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        unfolded.reserve(value.size());
        for (char c : value) {
            if (c != '\r' && c != '\n') unfolded += c;
        }
        value = unfolded;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A value with no "=?" and no eight-bit byte is returned after only unfolding and trimming.
    if (!needs_decoding(value)) return std::string(value);

    std::string out;
    std::size_t plain_start = 0;  // start of text not yet written
    std::string pending;          // bytes of adjacent words in one charset
    std::string_view pending_charset;
    // The pending bytes of one charset are converted in one call, so a multibyte character cut
    // across two words is whole again before conversion.
    auto flush_words = [&] {
        if (!pending_charset.empty()) append_word_bytes(out, pending, pending_charset, fallback_charset);
        pending.clear();
        pending_charset = {};
    };
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t opening = value.find("=?", at);
        if (opening == std::string_view::npos) break;
        std::size_t resume;
        auto word = encoded_word_at(value, opening, resume);
        if (!word) {
            at = resume;
            continue;
        }
        // Two words are adjacent only when a word is pending and everything between them is blank.
        // Those blanks are then never written: "=?x?Q?a?= =?x?Q?b?=" gives "ab".
        std::string_view between = value.substr(plain_start, opening - plain_start);
        bool adjacent = !pending_charset.empty();
        for (char c : between) adjacent = adjacent && is_blank(c);
        if (!adjacent) {
            flush_words();
            append_raw_text(out, between, fallback_charset);
        } else if (!same_charset(pending_charset, word->charset)) {
            flush_words();
        }
        pending += word->bytes;
        pending_charset = word->charset;
        // plain_start moves past the word, so the text after it is written when the next word is
        // found or at the end.
        at = plain_start = opening + word->length;
    }
    flush_words();
    append_raw_text(out, value.substr(plain_start), fallback_charset);
    return out;
}

namespace {

// One lexical piece of an address list.
enum class Piece { blank, atom, quoted, comment, angle, special };

// The end of the piece that starts at `at` and its kind.
Piece piece_at(std::string_view value, std::size_t at, std::size_t& end) {
    // At a quoted string, a backslash skips the byte after it. At a comment, nesting is counted.
    // An unclosed quote, comment or "<" runs to the end of the value, and std::min keeps end from
    // passing the size after an escape at the end. Precondition: `at` is inside the value.
    char c = value[at];
    end = at + 1;
    if (is_blank(c)) {
        while (end < value.size() && is_blank(value[end])) ++end;
        return Piece::blank;
    }
    if (c == '"') {
        while (end < value.size() && value[end] != '"') end += value[end] == '\\' ? 2 : 1;
        end = std::min(end + 1, value.size());
        return Piece::quoted;
    }
    if (c == '(') {
        int depth = 1;
        while (end < value.size() && depth > 0) {
            if (value[end] == '\\') ++end;
            else if (value[end] == '(') ++depth;
            else if (value[end] == ')') --depth;
            ++end;
        }
        end = std::min(end, value.size());
        return Piece::comment;
    }
    if (c == '<') {
        std::size_t close = value.find('>', end);
        end = close == std::string_view::npos ? value.size() : close + 1;
        return Piece::angle;
    }
    // Each of these specials is one byte long. "." is not among them, so "a.b" stays one atom.
    if (c == ',' || c == ':' || c == ';' || c == '@' || c == '>' || c == ')') return Piece::special;
    while (end < value.size()) {
        char next = value[end];
        if (is_blank(next) || next == '"' || next == '(' || next == '<' || next == ',' || next == ':' ||
            next == ';' || next == '@' || next == '>' || next == ')') {
            break;
        }
        ++end;
    }
    return Piece::atom;
}

// The opening quote is skipped, and the closing one only when it is there. A backslash keeps the
// byte after it, and a lone backslash before the end is kept itself.
std::string unquoted(std::string_view quoted) {
    std::string out;
    std::size_t end = quoted.size() > 1 && quoted.back() == '"' ? quoted.size() - 1 : quoted.size();
    for (std::size_t i = 1; i < end; ++i) {
        if (quoted[i] == '\\' && i + 1 < end) ++i;
        out += quoted[i];
    }
    return out;
}

// The UTF-8 text of a display name written as atoms and quoted strings.
std::string phrase_text(std::string_view phrase, std::string_view fallback) {
    std::string joined;
    std::size_t at = 0;
    while (at < phrase.size()) {
        std::size_t end;
        Piece piece = piece_at(phrase, at, end);
        if (piece == Piece::quoted) joined += unquoted(phrase.substr(at, end - at));
        else if (piece == Piece::blank) joined += ' ';
        else joined += phrase.substr(at, end - at);
        at = end;
    }
    std::string decoded = decode_header_text(joined, fallback);
    std::string quoted = "\"";
    for (char c : decoded) {
        if (c == '"' || c == '\\') quoted += '\\';
        // A control character (a NUL above all) would end or break the list.
        quoted += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

std::string with_readable_names(std::string_view value, std::string_view fallback_charset) {
    if (!needs_decoding(value)) return std::string(value);
    std::string out;
    out.reserve(value.size() + 16);
    // The run of atoms and quoted strings (with the blanks among them) seen last.
    std::size_t run_start = std::string_view::npos;
    std::size_t run_end = 0;
    auto flush_run = [&](bool is_name, std::size_t upto) {
        if (run_start == std::string_view::npos) return;
        std::string_view phrase = value.substr(run_start, run_end - run_start);
        if (is_name && needs_decoding(phrase)) out += phrase_text(phrase, fallback_charset);
        else out += phrase;
        // The blanks between the run and the piece that closed it are copied unchanged.
        out += value.substr(run_end, upto - run_end);
        run_start = std::string_view::npos;
    };
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t end;
        Piece piece = piece_at(value, at, end);
        if (piece == Piece::atom || piece == Piece::quoted) {
            if (run_start == std::string_view::npos) run_start = at;
            run_end = end;
        } else if (piece != Piece::blank || run_start == std::string_view::npos) {
            // A phrase before "<" names a mailbox, before ":" a group.
            flush_run(piece == Piece::angle || (piece == Piece::special && value[at] == ':'), at);
            out += value.substr(at, end - at);
        }
        at = end;
    }
    // A run at the very end is followed by no "<" or ":", so it is kept as written, as a bare
    // address would be.
    flush_run(false, value.size());
    return out;
}

}  // namespace quibel::message
