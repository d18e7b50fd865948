// IMAP responses as read from the wire: tagged, untagged or continuation, with
// the untagged data as a tree of atoms, strings (quoted or literal, binary-safe),
// NIL and parenthesised lists. Parsing only; no knowledge of what a command wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/transport/transport.h"

namespace quibel::imap {

struct Value {
    enum class Kind { atom, string, nil, list };
    Kind kind = Kind::atom;
    std::string text;           // atom or string bytes
    std::vector<Value> items;   // list members

    bool is_atom(std::string_view word) const;  // ASCII case-insensitive
    bool is_text() const { return kind == Kind::atom || kind == Kind::string; }
};

struct Response {
    enum class Kind { untagged, tagged, continuation };
    Kind kind = Kind::untagged;
    std::string tag;               // tagged only
    std::string status;            // "OK", "NO", "BAD", "BYE", "PREAUTH" (upper case), or empty for data
    std::string code;              // inside [...] of a status response, e.g. "UIDVALIDITY 5"
    std::string text;              // human text of a status or continuation response
    std::vector<Value> data;       // untagged data: e.g. {"5","EXISTS"} or {"LIST",(..),"/","INBOX"}
    // A SEARCH answer's numbers, read straight from the line: data then holds
    // only the SEARCH atom, so a long answer costs four bytes a number.
    std::vector<std::uint32_t> numbers;

    // "NO [TRYCREATE] Mailbox doesn't exist" as the server wrote it.
    std::string status_line() const;
};

// What one command's answer may take: each literal at most `max_literal`
// bytes, and all its lines and literals together `max_answer`; `used` counts
// what was read so far. Without the total, a server that sends untagged data
// without end would have all of it kept until its tagged answer.
struct AnswerBudget {
    std::size_t max_literal;
    std::size_t max_answer;
    std::size_t used = 0;
};

// Reads one whole response (its line and every literal inside it). A literal
// over either limit of `budget` is refused before it is read.
Result<Response> read_response(transport::Reader& reader, AnswerBudget& budget);

// Parses a number of at most 32 bits; none for anything else.
std::optional<std::uint32_t> parse_u32(std::string_view digits);
std::optional<std::uint64_t> parse_u64(std::string_view digits);

// One FETCH answer (`* n FETCH (...)`), items read in any order.
struct FetchRecord {
    std::uint32_t sequence = 0;
    std::optional<std::uint32_t> uid;
    std::optional<std::vector<std::string>> flags;
    std::optional<std::string> internal_date;
    std::optional<std::uint64_t> size;
    std::optional<std::string> header;  // BODY[HEADER] or RFC822.HEADER
    std::optional<std::string> body;    // BODY[] or RFC822

    // Items present in `later` replace this record's.
    void merge(FetchRecord later);
};

// The FETCH record of an untagged response, or none when it is not a FETCH.
std::optional<FetchRecord> fetch_record(const Response& response);

}  // namespace quibel::imap
