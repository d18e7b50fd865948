/*
 * Parses JSON text into a tree of Node values by recursive descent, recording the line and column
 * where each value starts and ends so a Fault can point at the place. Parser walks the view once
 * with a byte index and a Position kept in step by advance(); every consumed byte goes through
 * advance() except the plain-ASCII run in string(), which moves the column itself. Object members
 * keep source order, duplicates included. Nesting is capped at kMaxDepth, strings must be valid
 * UTF-8, and escapes are decoded to UTF-8.
 */
#include "store/json_reader.h"

#include <cstdint>
#include "platform/text/json_text.h"
#include "platform/text/utf8.h"

namespace quibel::json {

std::string Fault::located() const {
    return description + " at line " + std::to_string(at.line) + " column " +
           std::to_string(at.column);
}

bool Node::is_integer() const {
    // Judged on the source text only: "12" and "-0" count, "1.0" and "1e3" do not, and magnitude
    // is not checked.
    return kind == Kind::Number && text.find_first_of(".eE") == std::string::npos;
}

const Node* Node::find(std::string_view key) const {
    // Searching from the back makes a repeated key resolve to its last value: in {"a":1,"a":2},
    // find("a") gives 2.
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        if (member->key == key) return &member->value;
    }
    return nullptr;
}

namespace {

// The top value is at depth 0; a container is entered only while its depth is below this cap.
constexpr int kMaxDepth = static_cast<int>(text::deepest_json_nesting);

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Fault> document(Node& out) {
        skip_white_space();
        if (auto fault = value(out, 0)) return fault;
        skip_white_space();
        if (!at_end()) return fault_here("trailing characters");
        return std::nullopt;
    }

private:
    bool at_end() const { return at_ >= text_.size(); }
    // Callers check at_end() first; it reads past the end otherwise.
    char peek() const { return text_[at_]; }

    // Columns count characters, not bytes: ASCII and lead bytes add one, continuation bytes none,
    // so a two-byte character adds one column; a newline starts the next line at column 1.
    void advance() {
        const auto byte = static_cast<unsigned char>(text_[at_++]);
        if (byte == '\n') {
            ++position_.line;
            position_.column = 1;
        } else if (!is_continuation(byte)) {
            ++position_.column;
        }
    }

    // position_ is where the next unread byte stands.
    Fault fault_here(std::string description) const { return {std::move(description), position_}; }

    void skip_white_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            advance();
    }

    // Matches the word without looking at what follows, so in "trueX" the X is rejected later by
    // the caller. The last byte's position is saved as last_ before stepping past it, so end is
    // inclusive: "null" starting at column 1 ends at column 4.
    bool take_literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        for (std::size_t i = 1; i < word.size(); ++i) advance();
        last_ = position_;
        advance();
        return true;
    }

    std::optional<Fault> value(Node& out, int depth) {
        if (at_end()) return fault_here("EOF while parsing a value");
        out.start = position_;
        const char c = peek();
        if (c == '{' || c == '[') {
            // Checked before entering, so kMaxDepth nested containers are accepted and one more is
            // refused.
            if (depth >= kMaxDepth) return fault_here("recursion limit exceeded");
            return c == '{' ? object(out, depth) : array(out, depth);
        }
        if (c == '"') {
            out.kind = Node::Kind::String;
            return string(out.text, out.end);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        // Only the word "true" starts with 't', so the first character tells which literal
        // matched.
        if (take_literal("true") || take_literal("false")) {
            out.kind = Node::Kind::Boolean;
            out.boolean = c == 't';
            out.end = last_;
            return std::nullopt;
        }
        if (take_literal("null")) {
            out.kind = Node::Kind::Null;
            out.end = last_;
            return std::nullopt;
        }
        return fault_here("expected value");
    }

    std::optional<Fault> object(Node& out, int depth) {
        out.kind = Node::Kind::Object;
        advance();
        skip_white_space();
        // An empty object closes at once without entering the member loop.
        if (!at_end() && peek() == '}') return close(out);
        for (;;) {
            if (at_end()) return fault_here("EOF while parsing an object");
            if (peek() != '"') return fault_here("key must be a string");
            Member member;
            // A member's key position is that of its opening quotation mark.
            member.key_at = position_;
            Position key_end;
            if (auto fault = string(member.key, key_end)) return fault;
            skip_white_space();
            if (at_end()) return fault_here("EOF while parsing an object");
            if (peek() != ':') return fault_here("expected `:`");
            advance();
            skip_white_space();
            if (auto fault = value(member.value, depth + 1)) return fault;
            out.members.push_back(std::move(member));
            skip_white_space();
            if (at_end()) return fault_here("EOF while parsing an object");
            if (peek() == '}') return close(out);
            if (peek() != ',') return fault_here("expected `,` or `}`");
            advance();
            skip_white_space();
            // Without this check a comma before '}' would loop back and be reported as "key must
            // be a string".
            if (!at_end() && peek() == '}') return fault_here("trailing comma");
        }
    }

    std::optional<Fault> array(Node& out, int depth) {
        out.kind = Node::Kind::Array;
        advance();
        skip_white_space();
        if (!at_end() && peek() == ']') return close(out);
        for (;;) {
            Node item;
            if (auto fault = value(item, depth + 1)) return fault;
            out.items.push_back(std::move(item));
            skip_white_space();
            if (at_end()) return fault_here("EOF while parsing a list");
            if (peek() == ']') return close(out);
            if (peek() != ',') return fault_here("expected `,` or `]`");
            advance();
            skip_white_space();
            if (!at_end() && peek() == ']') return fault_here("trailing comma");
        }
    }

    std::optional<Fault> close(Node& out) {
        // end is the closing bracket's own position, taken before stepping past it.
        out.end = position_;
        advance();
        return std::nullopt;
    }

    std::optional<Fault> number(Node& out) {
        out.kind = Node::Kind::Number;
        // The number is kept as its source text, not converted; begin marks where that slice
        // starts.
        const std::size_t begin = at_;
        auto digits = [&] {
            std::size_t count = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                advance();
                ++count;
            }
            return count;
        };
        if (peek() == '-') advance();
        // A leading zero is taken alone, so in "01" the number ends after 0 and the 1 is refused
        // by the caller.
        if (!at_end() && peek() == '0') {
            advance();
        } else if (digits() == 0) {
            return fault_here("invalid number");
        }
        if (!at_end() && peek() == '.') {
            advance();
            if (digits() == 0) return fault_here("invalid number");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (digits() == 0) return fault_here("invalid number");
        }
        out.text = std::string(text_.substr(begin, at_ - begin));
        // All digits are single-column ASCII on one line, so one column back is the last digit,
        // making end inclusive.
        out.end = {position_.line, position_.column - 1};
        return std::nullopt;
    }

    std::optional<Fault> hex4(std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fault_here("EOF while parsing a string");
            const char c = peek();
            // Each hex digit fills the next four bits: "00e9" gives 0xE9.
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return fault_here("invalid escape");
            advance();
        }
        return std::nullopt;
    }

    std::optional<Fault> escape(std::string& out) {
        if (at_end()) return fault_here("EOF while parsing a string");
        const char c = peek();
        // The backslash was consumed by string(), so escape faults point at the letter after it.
        const Position escape_at = position_;
        advance();
        switch (c) {
            case '"': out += '"'; return std::nullopt;
            case '\\': out += '\\'; return std::nullopt;
            case '/': out += '/'; return std::nullopt;
            case 'b': out += '\b'; return std::nullopt;
            case 'f': out += '\f'; return std::nullopt;
            case 'n': out += '\n'; return std::nullopt;
            case 'r': out += '\r'; return std::nullopt;
            case 't': out += '\t'; return std::nullopt;
            case 'u': break;
            default: return Fault{"invalid escape", escape_at};
        }
        std::uint32_t unit;
        if (auto fault = hex4(unit)) return fault;
        // A trailing surrogate is refused when it comes without a leading one before it.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return Fault{"lone trailing surrogate in hex escape", escape_at};
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") return Fault{"lone leading surrogate in hex escape", escape_at};
            advance();
            advance();
            std::uint32_t low;
            if (auto fault = hex4(low)) return fault;
            if (low < 0xDC00 || low > 0xDFFF) return Fault{"lone leading surrogate in hex escape", escape_at};
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, unit);
        return std::nullopt;
    }

    // end receives the closing quotation mark's position.
    std::optional<Fault> string(std::string& out, Position& end) {
        advance();  // the opening quotation mark
        for (;;) {
            if (at_end()) return fault_here("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                end = position_;
                advance();
                return std::nullopt;
            }
            if (c == '\\') {
                advance();
                if (auto fault = escape(out)) return fault;
            } else if (c < 0x20) {
                // Raw bytes below 0x20, newline and tab included, must be escaped, so no newline
                // ever passes through a string's body.
                return fault_here("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                // Long runs of plain ASCII (Base64 attachments) are copied at once.
                std::size_t run = at_ + 1;
                while (run < text_.size()) {
                    const auto next = static_cast<unsigned char>(text_[run]);
                    if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\') break;
                    ++run;
                }
                out.append(text_.substr(at_, run - at_));
                // The run holds only printable single-byte ASCII and no newline, so adding its
                // length to the column matches what advance() would do.
                position_.column += run - at_;
                at_ = run;
            } else {
                // A length of 0 is how the helper marks bytes that do not form valid UTF-8.
                const std::size_t length = text::valid_sequence_length(text_, at_);
                if (length == 0) return fault_here("invalid UTF-8 in a string");
                out.append(text_.substr(at_, length));
                // Stepping byte by byte lets advance() count the sequence as one column.
                for (std::size_t i = 0; i < length; ++i) advance();
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    Position position_;
    // Set only by take_literal, to give literals their inclusive end.
    Position last_;
};

}  // namespace

std::optional<Fault> parse(std::string_view text, Node& out) {
    // Clearing out first keeps a reused Node from holding an earlier tree; after a fault it holds
    // whatever was built before the fault.
    out = Node{};
    return Parser(text).document(out);
}

}  // namespace quibel::json
