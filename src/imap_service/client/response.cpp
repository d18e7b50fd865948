// The response reader. Literals ({n} at a line's end) are read as exact bytes,
// so message data may hold any byte, CR LF and NUL included.
#include "imap_service/client/response.h"

#include "imap_service/client/ascii.h"

#include <algorithm>
#include <charconv>

namespace quibel::imap {
namespace {

// Uppercases ASCII only: every other byte passes unchanged, so the result never depends on the
// locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }


std::string upper_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

// Whole mebibytes print as "256 MiB"; anything else prints in exact bytes. The default max_answer
// of 268500992 is not a whole number of MiB, so it prints as "268500992 bytes".
std::string size_text(std::size_t bytes) {
    constexpr std::size_t mib = 1024 * 1024;
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Counts `bytes` against the answer's budget, before they are read where that is possible.
Result<void> charge(AnswerBudget& budget, std::size_t bytes) {
    // The room left is max_answer minus used, with used clamped to max_answer so the subtraction
    // cannot wrap. Comparing against the room, rather than adding used + bytes, cannot overflow on
    // a huge announced size. With max 100 and used 90, a charge of 11 is refused and nothing is
    // added.
    if (bytes > budget.max_answer - std::min(budget.used, budget.max_answer)) {
        return ErrorText("The mail server's answer to one command grew beyond " +
                         size_text(budget.max_answer) + ", more than the client keeps");
    }
    budget.used += bytes;
    return {};
}

// Walks one response: the current line, pulling the next line after a literal.
class Tokenizer {
public:
    // The tokenizer owns the current line and swaps in the next one after each literal; the reader
    // and the budget are borrowed and must outlive it.
    Tokenizer(transport::Reader& reader, std::string line, AnswerBudget& budget)
        : reader_(reader), line_(std::move(line)), budget_(budget) {}

    // Reads values up to the end of the last line pulled in. A ')' at this level has no open list
    // and is refused; closing parentheses are taken only inside next_value.
    Result<std::vector<Value>> values_until_end() {
        std::vector<Value> values;
        for (;;) {
            skip_blanks();
            if (at_end()) return values;
            if (peek() == ')') return ErrorText("The mail server sent an unbalanced ')'");
            auto value = next_value(0);
            if (!value) return value.take_error();
            values.push_back(std::move(*value));
        }
    }

private:
    bool at_end() const { return pos_ >= line_.size(); }
    // Valid only when at_end() is false; every caller checks or skips blanks first.
    char peek() const { return line_[pos_]; }
    void skip_blanks() {
        while (!at_end() && peek() == ' ') ++pos_;
    }

    // Each nested list adds one level; past 64 levels the parse fails, which bounds the recursion
    // one response can cause.
    Result<Value> next_value(int depth) {
        if (depth > 64) return ErrorText("The mail server sent lists nested too deeply");
        const char c = peek();
        if (c == '(') {
            ++pos_;
            Value list;
            list.kind = Value::Kind::list;
            for (;;) {
                skip_blanks();
                // A list may run across lines: a literal inside it replaces line_, and this loop
                // goes on in the new line.
                if (at_end()) return ErrorText("The mail server sent an unfinished list");
                if (peek() == ')') {
                    ++pos_;
                    return list;
                }
                auto item = next_value(depth + 1);
                if (!item) return item.take_error();
                list.items.push_back(std::move(*item));
            }
        }
        if (c == '"') return quoted();
        if (c == '{') return literal();
        return atom();
    }

    Result<Value> quoted() {
        Value value;
        value.kind = Value::Kind::string;
        ++pos_;
        while (!at_end()) {
            char c = line_[pos_++];
            if (c == '"') return value;
            // A backslash takes the next character as it stands, so "a\"b" reads as a"b; a
            // backslash at the line's end is kept as itself.
            if (c == '\\' && !at_end()) c = line_[pos_++];
            value.text += c;
        }
        return ErrorText("The mail server sent an unfinished quoted string");
    }

    // Only a '{' whose '}' ends the line is a literal; otherwise, as in "{5} x", the text is read
    // as an atom. A trailing '+' as in {5+} is dropped before parsing. The size is checked against
    // max_literal and charged before the exact bytes are read. The rest of the response then
    // arrives as a new line: for "BODY[] {5}", then "hello", then ")", the value is "hello" and
    // the current line becomes ")".
    Result<Value> literal() {
        const std::size_t close = line_.find('}', pos_);
        if (close == std::string::npos || close + 1 != line_.size()) return atom();
        std::string_view digits(line_.data() + pos_ + 1, close - pos_ - 1);
        if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
        auto size = parse_u64(digits);
        if (!size) return ErrorText("The mail server announced a literal of unreadable size");
        if (*size > budget_.max_literal) {
            return ErrorText("The mail server announced " + std::to_string(*size) +
                             " bytes of data, more than the limit of " +
                             std::to_string(budget_.max_literal));
        }
        if (auto room = charge(budget_, static_cast<std::size_t>(*size)); !room) return room.take_error();
        auto bytes = reader_.read_exact(static_cast<std::size_t>(*size));
        if (!bytes) return bytes.take_error();
        auto next = reader_.read_line();
        if (!next) return next.take_error();
        // The 2 counts the CR LF that ends the line, as read_response does for the first line.
        if (auto room = charge(budget_, next->size() + 2); !room) return room.take_error();
        line_ = std::move(*next);
        pos_ = 0;
        Value value;
        value.kind = Value::Kind::string;
        value.text = std::move(*bytes);
        return value;
    }

    Result<Value> atom() {
        Value value;
        const std::size_t start = pos_;
        // Blanks and parentheses inside [...] stay in the atom; a ']' with no open '[' is an
        // ordinary character.
        int brackets = 0;  // BODY[HEADER.FIELDS (A B)] keeps its blanks and parentheses
        while (!at_end()) {
            const char c = peek();
            if (c == '[') ++brackets;
            else if (c == ']' && brackets > 0) --brackets;
            else if (brackets == 0 && (c == ' ' || c == '(' || c == ')')) break;
            ++pos_;
        }
        value.text = line_.substr(start, pos_ - start);
        if (value.text.empty()) return ErrorText("The mail server sent an empty item");
        // NIL is recognised in any letter case, but only as an atom, so a quoted "NIL" stays a
        // string.
        if (equal_ignoring_ascii_case(value.text, "NIL")) {
            value.kind = Value::Kind::nil;
            value.text.clear();
        }
        return value;
    }

    transport::Reader& reader_;
    std::string line_;
    std::size_t pos_ = 0;
    AnswerBudget& budget_;
};

bool is_status_word(std::string_view word) {
    return equal_ignoring_ascii_case(word, "OK") || equal_ignoring_ascii_case(word, "NO") || equal_ignoring_ascii_case(word, "BAD") ||
           equal_ignoring_ascii_case(word, "BYE") || equal_ignoring_ascii_case(word, "PREAUTH");
}

// "[CODE ...] text" after a status word.
void split_code_and_text(std::string_view rest, Response& response) {
    // Without a closing ']' the whole rest, bracket included, becomes the text, and the code stays
    // empty.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close != std::string_view::npos) {
            response.code = std::string(rest.substr(1, close - 1));
            rest.remove_prefix(close + 1);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
    }
    response.text = std::string(rest);
}

// "SEARCH 5 7 9": the numbers of one answer. Whatever is not a number, such
// as a trailing "(MODSEQ 12)", is passed over as before.
bool read_search_numbers(std::string_view rest, Response& response) {
    // SEARCH answers skip the tokenizer. The word must stand alone ("SEARCHX" is refused), and a
    // bare "SEARCH" gives no numbers. Every token that is not a whole u32 is skipped: "SEARCH 5
    // (MODSEQ 12)" yields only 5, since "(MODSEQ" and "12)" both fail.
    constexpr std::string_view word = "SEARCH";
    if (rest.size() < word.size() || !equal_ignoring_ascii_case(rest.substr(0, word.size()), word) ||
        (rest.size() > word.size() && rest[word.size()] != ' ')) {
        return false;
    }
    Value atom;
    atom.text = std::string(word);
    response.data.push_back(std::move(atom));
    rest.remove_prefix(word.size());
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // rest.find returns npos for the last token; min turns that into the token's end.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (auto number = parse_u32(rest.substr(0, end))) response.numbers.push_back(*number);
        rest.remove_prefix(end);
    }
    return true;
}

}  // namespace

bool Value::is_atom(std::string_view word) const {
    return kind == Kind::atom && equal_ignoring_ascii_case(text, word);
}

std::string Response::status_line() const {
    std::string line = status;
    if (!code.empty()) line += " [" + code + "]";
    if (!text.empty()) line += " " + text;
    return line;
}

// Accepts only a non-empty run of decimal digits that fits: "4294967296" overflows and "12)" has a
// trailing character, so both give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    std::uint32_t number = 0;
    if (digits.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    std::uint64_t number = 0;
    if (digits.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// Reads one line and charges it, then sorts it out. A leading '+' is a continuation; otherwise the
// first word is "*" or a tag, followed by either a status word with an optional [code] or untagged
// data. Untagged data goes through the SEARCH path or the tokenizer, which may read more lines for
// literals under the same budget.
Result<Response> read_response(transport::Reader& reader, AnswerBudget& budget) {
    auto line = reader.read_line();
    if (!line) return line.take_error();
    if (auto room = charge(budget, line->size() + 2); !room) return room.take_error();
    std::string_view view(*line);
    Response response;

    if (view.rfind("+", 0) == 0) {
        response.kind = Response::Kind::continuation;
        view.remove_prefix(1);
        if (!view.empty() && view.front() == ' ') view.remove_prefix(1);
        response.text = std::string(view);
        return response;
    }
    const std::size_t blank = view.find(' ');
    const std::string_view first = view.substr(0, blank);
    // A line with no blank, such as a lone "A1", leaves rest empty; it is then a tagged line
    // without a status and is refused below.
    std::string_view rest = blank == std::string_view::npos ? "" : view.substr(blank + 1);
    if (first.empty()) return ErrorText("The mail server sent an empty response line");
    // Any first word other than "*" is taken as a tag; read_until_tagged skips tags it did not
    // send.
    if (first != "*") {
        response.kind = Response::Kind::tagged;
        response.tag = std::string(first);
    }
    const std::size_t word_end = rest.find(' ');
    const std::string_view word = rest.substr(0, word_end);
    if (is_status_word(word)) {
        // The status is stored upper-cased, so later comparisons against "OK", "BYE" and so on
        // hold for any case the server used.
        response.status = upper_text(word);
        split_code_and_text(word_end == std::string_view::npos ? "" : rest.substr(word_end + 1),
                            response);
        return response;
    }
    if (response.kind == Response::Kind::tagged) {
        return ErrorText("The mail server sent a tagged line without OK, NO or BAD");
    }
    if (read_search_numbers(rest, response)) return response;
    Tokenizer tokenizer(reader, std::string(rest), budget);
    auto values = tokenizer.values_until_end();
    if (!values) return values.take_error();
    response.data = std::move(*values);
    return response;
}

// Fields present in the later record overwrite, and absent ones keep their earlier values, so a
// message whose items arrive in two FETCH responses ends up combined.
void FetchRecord::merge(FetchRecord later) {
    if (later.uid) uid = later.uid;
    if (later.flags) flags = std::move(later.flags);
    if (later.internal_date) internal_date = std::move(later.internal_date);
    if (later.size) size = later.size;
    if (later.header) header = std::move(later.header);
    if (later.body) body = std::move(later.body);
}

// Only "* n FETCH (...)" qualifies, and n becomes 0 when it is not a number. Items are read as
// key/value pairs: a trailing key without a value is dropped, keys are matched in upper case,
// unknown keys are skipped, and a repeated key keeps its last value.
std::optional<FetchRecord> fetch_record(const Response& response) {
    const auto& data = response.data;
    if (response.kind != Response::Kind::untagged || data.size() < 3 || !data[1].is_atom("FETCH") ||
        data[2].kind != Value::Kind::list) {
        return std::nullopt;
    }
    FetchRecord record;
    record.sequence = parse_u32(data[0].text).value_or(0);
    const auto& items = data[2].items;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const Value& key = items[i];
        const Value& value = items[i + 1];
        if (key.kind != Value::Kind::atom) continue;
        const std::string name = upper_text(key.text);
        if (name == "UID") {
            // A UID that does not parse leaves uid empty, even over an earlier one in the same
            // record.
            record.uid = parse_u32(value.text);
        } else if (name == "FLAGS" && value.kind == Value::Kind::list) {
            std::vector<std::string> flags;
            for (const auto& flag : value.items) flags.push_back(flag.text);
            record.flags = std::move(flags);
        } else if (name == "INTERNALDATE" && value.is_text()) {
            record.internal_date = value.text;
        } else if (name == "RFC822.SIZE") {
            record.size = parse_u64(value.text);
        } else if ((name == "BODY[HEADER]" || name == "RFC822.HEADER") && value.is_text()) {
            record.header = value.text;
        } else if ((name == "BODY[]" || name == "RFC822") && value.is_text()) {
            record.body = value.text;
        }
    }
    return record;
}

}  // namespace quibel::imap
