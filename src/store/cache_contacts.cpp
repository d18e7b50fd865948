/*
 * Turns a cached row's to_json text into contacts. CompactReader walks the bytes once with a
 * single cursor: it matches fixed punctuation, copies each name and email from between its quotes,
 * and gives up at the first byte outside its narrow form. read_cached_contacts tries it first and
 * falls back to read_contact_list only when it gives up.
 */
#include "store/cache_contacts.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/text/utf8.h"

namespace quibel {

namespace {

// Accepts exactly what write_contact_list writes for texts that need no
// escape: [{"name":"...","email":"..."},...] with no blanks. Everything it
// accepts, the general reader reads the same way; it may refuse more.
class CompactReader {
public:
    // p_ and end_ bound the bytes still to read; every step advances p_ and none moves it back.
    explicit CompactReader(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

    // Example: "[]" gives an empty list, and [{"name":"A","email":"a@b"}] gives one contact. Any
    // byte left after the closing bracket refuses the whole text.
    std::optional<std::vector<Contact>> read() {
        std::vector<Contact> contacts;
        if (!literal("[")) return std::nullopt;
        if (!literal("]")) {
            do {
                Contact& contact = contacts.emplace_back();
                if (!literal("{\"name\":") || !string(contact.name) || !literal(",\"email\":") ||
                    !string(contact.email) || !literal("}")) {
                    return std::nullopt;
                }
            } while (literal(","));
            if (!literal("]")) return std::nullopt;
        }
        if (p_ != end_) return std::nullopt;
        return contacts;
    }

private:
    // The remaining length is checked before memcmp, so a short tail is never read past end_. On a
    // mismatch p_ stays put, which lets read() probe for ',' or ']' and carry on.
    bool literal(std::string_view token) {
        if (static_cast<std::size_t>(end_ - p_) < token.size() ||
            std::memcmp(p_, token.data(), token.size()) != 0) {
            return false;
        }
        p_ += token.size();
        return true;
    }

    bool string(std::string& out) {
        if (!literal("\"")) return false;
        const unsigned char* start = p_;
        while (p_ < end_) {
            unsigned char c = *p_;
            if (c == '"') {
                out.assign(reinterpret_cast<const char*>(start), p_ - start);
                ++p_;
                return true;
            }
            if (c < 0x20 || c == '\\') return false;  // escapes are the general reader's
            if (c < 0x80) {
                ++p_;
                continue;
            }
            // A byte of 0x80 or above starts a multi-byte sequence. A zero length from
            // valid_sequence_length refuses it; otherwise the whole sequence is stepped over at
            // once.
            const std::string_view rest(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_));
            const std::size_t length = text::valid_sequence_length(rest, 0);
            if (length == 0) return false;
            p_ += length;
        }
        // Running out of bytes before the closing quote refuses the string.
        return false;
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

}  // namespace

std::vector<Contact> read_cached_contacts(std::string_view to_json) {
    if (auto contacts = CompactReader(to_json).read()) return std::move(*contacts);
    return read_contact_list(to_json).value_or(std::vector<Contact>{});
}

}  // namespace quibel
