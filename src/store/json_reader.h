// A strict JSON reader (RFC 8259) that keeps where every value stands in the
// text, so faults can name a line and column. Repeated keys are kept in
// document order; deciding what they mean is the record decoder's job.
// It never converts values to C++ types; json_record.h does that.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibel::json {

// Line and column of a character, both counted from 1; columns count
// characters, not bytes.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

// The first fault met while reading or decoding, and where it stands.
struct Fault {
    std::string description;
    Position at;

    // "{description} at line {line} column {column}"
    std::string located() const;
};

struct Member;

struct Node {
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;              // a string's value, or a number as spelled
    std::vector<Node> items;       // an array's elements
    std::vector<Member> members;   // an object's members, repeats included
    Position start;                // the value's first character
    Position end;                  // its last one (the closing bracket of a container)

    bool is_integer() const;       // a number spelled without fraction or exponent
    // The last member with this key (the one a plain JSON object would keep).
    const Node* find(std::string_view key) const;
};

struct Member {
    std::string key;
    Position key_at;
    Node value;
};

// Reads one JSON value that fills the whole text (white space around it is
// allowed). The text must be valid UTF-8; nesting deeper than 128 is refused.
std::optional<Fault> parse(std::string_view text, Node& out);

}  // namespace quibel::json
