#include "store/cache_contacts.h"

#include <cstring>
#include <optional>
#include <string>

namespace quibel {

namespace {

// Length of the UTF-8 sequence at `p` by the table of RFC 3629 (no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0 when it is not one.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return p + i < end && p[i] >= low && p[i] <= high;
    };
    unsigned char lead = p[0];
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    if (lead == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        return tail(1) && tail(2) ? 3 : 0;
    }
    if (lead == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
    if (lead == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    if (lead == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    return 0;
}

// Accepts exactly what write_contact_list writes for texts that need no
// escape: [{"name":"...","email":"..."},...] with no blanks. Everything it
// accepts, the general reader reads the same way; it may refuse more.
class CompactReader {
public:
    explicit CompactReader(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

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
            std::size_t length = utf8_sequence(p_, end_);
            if (length == 0) return false;
            p_ += length;
        }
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
