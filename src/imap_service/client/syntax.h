// IMAP arguments as types: the jobs say which messages, flags and items they
// mean, and these write them as RFC 3501 spells them ("1:5,7", "+FLAGS.SILENT
// (\Seen)", "(UID FLAGS)"). Nothing here sends or reads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quibel::imap {

namespace syntax_detail {
std::string one(std::uint32_t number);
std::string range(std::uint32_t first, std::uint32_t last);
std::string from(std::uint32_t first);
std::string listed(const std::vector<std::uint32_t>& numbers);
std::string runs(const std::set<std::uint32_t>& numbers);
}  // namespace syntax_detail

// A set of UIDs or of sequence numbers; the two never mix.
template <class Numbering>
class NumberSet {
public:
    static NumberSet one(std::uint32_t number) { return NumberSet(syntax_detail::one(number)); }
    // "first:last", written so even when the two are equal.
    static NumberSet range(std::uint32_t first, std::uint32_t last) {
        return NumberSet(syntax_detail::range(first, last));
    }
    // "first:*": up to the largest, whatever arrived since.
    static NumberSet from(std::uint32_t first) { return NumberSet(syntax_detail::from(first)); }
    // "101,102,105": in the order given, no ranges.
    static NumberSet listed(const std::vector<std::uint32_t>& numbers) {
        return NumberSet(syntax_detail::listed(numbers));
    }
    // "3:5,9": ascending, runs as ranges, for arguments that must stay short.
    static NumberSet runs(const std::set<std::uint32_t>& numbers) {
        return NumberSet(syntax_detail::runs(numbers));
    }
    bool empty() const { return text_.empty(); }
    const std::string& text() const { return text_; }

private:
    explicit NumberSet(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

struct UidNumbering {};
struct SequenceNumbering {};
using UidSet = NumberSet<UidNumbering>;
using SequenceSet = NumberSet<SequenceNumbering>;

// UID SEARCH criteria: "1:50 OR UID 7:* 1", "UID 3:9 UNSEEN".
class SearchKey {
public:
    static SearchKey sequences(const SequenceSet& set);
    static SearchKey uids(const UidSet& set);
    static SearchKey unseen();
    static SearchKey flagged();
    static SearchKey either(const SearchKey& a, const SearchKey& b);  // "OR a b"
    static SearchKey all_of(std::initializer_list<SearchKey> keys);   // each must match
    const std::string& text() const { return text_; }

private:
    explicit SearchKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

enum class Flag { seen, flagged, deleted };

// A silent UID STORE change: the server is asked for no FETCH echo.
class FlagChange {
public:
    static FlagChange add(Flag flag) { return FlagChange(true, flag); }
    static FlagChange remove(Flag flag) { return FlagChange(false, flag); }
    static FlagChange set(Flag flag, bool on) { return FlagChange(on, flag); }
    std::string text() const;  // "+FLAGS.SILENT (\Seen)"

private:
    FlagChange(bool add, Flag flag) : add_(add), flag_(flag) {}
    bool add_;
    Flag flag_;
};

// BODY.PEEK keeps \Seen as it was, so fetching never marks a message read.
enum class FetchItem { uid, flags, internal_date, size, header_peek, message_peek };

// The items of one UID FETCH, written in the order given: "(UID FLAGS)".
class FetchItems {
public:
    FetchItems(std::initializer_list<FetchItem> items) : items_(items) {}
    std::string text() const;

private:
    std::vector<FetchItem> items_;
};

}  // namespace quibel::imap
