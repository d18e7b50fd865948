/*
 * Checks recipient text the way users type it. split_recipient_text cuts a field at top-level
 * commas, parse_mailbox reads one piece either as a bare address or as "name <address>", and
 * is_valid_address applies the addr-spec grammar to the address alone. Each scanner tracks double
 * quotes and backslash escapes, so a comma, '@' or '<' inside a quoted name or local part is never
 * taken as syntax. The checks refuse rather than repair: a piece is either accepted whole or
 * reported as nullopt.
 */
#include "message/mailbox.h"

#include "platform/text/utf8.h"

namespace quibel::message {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

// RFC 5322 atext, widened by RFC 6532 to every non-ASCII byte of UTF-8.
bool is_atext(unsigned char c) {
    if (c >= 0x80) return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Dots separate atext runs: "a.b" passes, while ".a", "a." and "a..b" fail. Any other byte that is
// not atext, including a blank, refuses the whole text.
bool is_dot_atom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    char previous = 0;
    for (char c : text) {
        if (c == '.') {
            if (previous == '.') return false;
        } else if (!is_atext(static_cast<unsigned char>(c))) {
            return false;
        }
        previous = c;
    }
    return true;
}

// A quoted local part: "..." with quoted pairs; no controls at all.
bool is_quoted_string(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    // Only the bytes between the outer quotes are checked; tab is the one control allowed, bare or
    // escaped.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_control(c) && c != '\t') return false;
        // An unescaped quote inside would end the string early, so "a"b" is not one quoted string.
        if (c == '"') return false;
        if (c == '\\') {
            // A backslash directly before the closing quote would escape it and leave the string
            // unterminated, so it is refused.
            if (i + 2 >= text.size()) return false;
            unsigned char escaped = static_cast<unsigned char>(text[++i]);
            if (is_control(escaped) && escaped != '\t') return false;
        }
    }
    return true;
}

bool is_domain_literal(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    for (char c : text.substr(1, text.size() - 2)) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass, so a literal may carry UTF-8; blanks, controls, brackets
        // and backslashes may not.
        if (u <= 32 || u == 0x7F || c == '[' || c == ']' || c == '\\') return false;
    }
    return true;
}

// Index of the last '@' outside a quoted local part, or npos.
std::size_t find_at_sign(std::string_view address) {
    bool quoted = false;
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i < address.size(); ++i) {
        char c = address[i];
        // The escaped character is skipped so that \" does not end the quoted part. Example: for
        // "a@b"@c the '@' at index 2 is inside quotes, and the result is 5.
        if (quoted && c == '\\') { ++i; continue; }
        if (c == '"') quoted = !quoted;
        else if (c == '@' && !quoted) at = i;
    }
    return at;
}

// The display name before "<": words of atext (and ".", which people type in
// "Dr. Who"), quoted strings, and blanks; anything else is refused.
std::optional<std::string> read_display_name(std::string_view text) {
    std::string name;
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Runs of blanks become one space, and only between two tokens. Leading blanks are dropped
        // because the name is still empty, and trailing ones are never written.
        if (is_space(text[i])) { pending_space = true; ++i; continue; }
        if (pending_space && !name.empty()) name += ' ';
        pending_space = false;
        if (c == '"') {
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                unsigned char q = static_cast<unsigned char>(text[j]);
                // The escaped character is kept without its backslash. A backslash as the last
                // byte is kept as it is, and the missing closing quote then refuses the name.
                if (q == '\\' && j + 1 < text.size()) q = static_cast<unsigned char>(text[++j]);
                if (is_control(q) && q != '\t') return std::nullopt;
                name += static_cast<char>(q);
            }
            // An unterminated quoted string refuses the whole name.
            if (j >= text.size()) return std::nullopt;
            i = j + 1;
            continue;
        }
        if (!is_atext(c) && c != '.') return std::nullopt;
        name += static_cast<char>(c);
        ++i;
    }
    // Trimming drops blanks that came from inside a quoted string at either end of the name.
    return std::string(text::trim(name));
}

}  // namespace

std::vector<std::string> split_recipient_text(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    bool quoted = false;
    int angle_depth = 0;
    auto finish = [&] {
        std::string_view piece = text::trim(current);
        if (!piece.empty()) pieces.emplace_back(piece);
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An escaped pair inside quotes is copied whole, so an escaped quote does not flip the
        // quoted state.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        // Example: "\"Doe, Jane\" <j@x>, b@y" splits into "\"Doe, Jane\" <j@x>" and "b@y". A '>'
        // with no open '<' is kept as text and leaves the depth at zero.
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') ++angle_depth;
        else if (!quoted && c == '>' && angle_depth > 0) --angle_depth;
        else if (!quoted && angle_depth == 0 && c == ',') { finish(); continue; }
        current += c;
    }
    // The last piece has no comma after it, so it is finished here.
    finish();
    return pieces;
}

bool is_valid_address(std::string_view address) {
    // Limits of RFC 5321, so MAIL FROM and RCPT TO stay within a server's line.
    if (address.empty() || address.size() > 254) return false;
    std::size_t at = find_at_sign(address);
    if (at == std::string_view::npos) return false;
    std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    // The local part may hold at most 64 octets; a text with nothing before or after the '@' is
    // refused.
    if (local.empty() || local.size() > 64 || domain.empty()) return false;
    if (!is_dot_atom(local) && !is_quoted_string(local)) return false;
    return is_dot_atom(domain) || is_domain_literal(domain);
}

std::optional<Mailbox> parse_mailbox(std::string_view input) {
    std::string_view text = text::trim(input);
    if (text.empty()) return std::nullopt;
    // Text that does not end in '>' must be a bare address with no display name.
    if (text.back() != '>') {
        if (!is_valid_address(text)) return std::nullopt;
        return Mailbox{"", std::string(text)};
    }
    // The "<" that opens the address is the last one outside a quoted name.
    bool quoted = false;
    std::size_t open = std::string_view::npos;
    // The scan stops before the final '>'. Example: in "Jane <j@x>" open is 5, and the address is
    // the 3 bytes from index 6.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (quoted && c == '\\') { ++i; continue; }
        if (c == '"') quoted = !quoted;
        else if (c == '<' && !quoted) open = i;
    }
    // A quote left open, or no '<' outside quotes, means the text is not one mailbox.
    if (quoted || open == std::string_view::npos) return std::nullopt;
    std::string_view address = text.substr(open + 1, text.size() - open - 2);
    if (!is_valid_address(address)) return std::nullopt;
    auto name = read_display_name(text.substr(0, open));
    // Nothing before the '<' gives an empty display name, so "<j@x>" parses.
    if (!name) return std::nullopt;
    return Mailbox{std::move(*name), std::string(address)};
}

}  // namespace quibel::message
