/*
 * Writes the argument text behind syntax.h's types. The syntax_detail functions build the text
 * that every NumberSet holds, so UID sets and sequence sets share one writer. SearchKey builds
 * larger keys by joining the texts of smaller ones, and FlagChange and FetchItems spell their enum
 * values through two local name tables.
 */
#include "imap_service/client/syntax.h"

namespace quibel::imap {
namespace syntax_detail {

std::string one(std::uint32_t number) { return std::to_string(number); }

std::string range(std::uint32_t first, std::uint32_t last) {
    return std::to_string(first) + ":" + std::to_string(last);
}

std::string from(std::uint32_t first) { return std::to_string(first) + ":*"; }

std::string listed(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (std::uint32_t number : numbers) {
        if (!text.empty()) text += ',';
        text += std::to_string(number);
    }
    return text;
}

// Walks the ascending set once, extending a run while each next number is one more than the last.
// {3,4,5,9} gives "3:5,9", {7} gives "7", and an empty set gives empty text.
std::string runs(const std::set<std::uint32_t>& numbers) {
    std::string text;
    for (auto at = numbers.begin(); at != numbers.end();) {
        const std::uint32_t first = *at;
        std::uint32_t last = first;
        for (++at; at != numbers.end() && *at == last + 1; ++at) last = *at;
        if (!text.empty()) text += ',';
        text += std::to_string(first);
        if (last != first) text += ":" + std::to_string(last);
    }
    return text;
}

}  // namespace syntax_detail

SearchKey SearchKey::sequences(const SequenceSet& set) { return SearchKey(set.text()); }
SearchKey SearchKey::uids(const UidSet& set) { return SearchKey("UID " + set.text()); }
SearchKey SearchKey::unseen() { return SearchKey("UNSEEN"); }
SearchKey SearchKey::flagged() { return SearchKey("FLAGGED"); }

SearchKey SearchKey::either(const SearchKey& a, const SearchKey& b) {
    // Each operand is one complete key, so keys nest: either(either(a,b),c) gives "OR OR a b c".
    return SearchKey("OR " + a.text_ + " " + b.text_);
}

// In IMAP search, keys separated by spaces must all match. An empty list yields empty text.
SearchKey SearchKey::all_of(std::initializer_list<SearchKey> keys) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty()) text += ' ';
        text += key.text_;
    }
    return SearchKey(std::move(text));
}

namespace {

const char* flag_name(Flag flag) {
    switch (flag) {
    case Flag::seen: return "\\Seen";
    case Flag::flagged: return "\\Flagged";
    case Flag::deleted: return "\\Deleted";
    }
    return "";
}

const char* item_name(FetchItem item) {
    switch (item) {
    case FetchItem::uid: return "UID";
    case FetchItem::flags: return "FLAGS";
    case FetchItem::internal_date: return "INTERNALDATE";
    case FetchItem::size: return "RFC822.SIZE";
    case FetchItem::header_peek: return "BODY.PEEK[HEADER]";
    case FetchItem::message_peek: return "BODY.PEEK[]";
    }
    return "";
}

}  // namespace

std::string FlagChange::text() const {
    return std::string(add_ ? "+" : "-") + "FLAGS.SILENT (" + flag_name(flag_) + ")";
}

std::string FetchItems::text() const {
    std::string text = "(";
    for (FetchItem item : items_) {
        // A size above one means an item already follows the opening parenthesis, so spaces go
        // only between items. No items give "()".
        if (text.size() > 1) text += ' ';
        text += item_name(item);
    }
    return text + ")";
}

}  // namespace quibel::imap
