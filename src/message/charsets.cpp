#include "message/charsets.h"

#include <cerrno>
#include <iconv.h>
#include <optional>

#include <gmime/gmime.h>

#include "platform/text/utf8.h"

namespace quibel::message {

namespace {

bool same_label(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    }
    return true;
}

bool is_one_of(std::string_view label, std::initializer_list<std::string_view> known) {
    for (std::string_view name : known) {
        if (same_label(label, name)) return true;
    }
    return false;
}

}  // namespace

// The labels that the WHATWG Encoding Standard reads as windows-1252 (the
// US-ASCII ones aside): senders mean the Windows punctuation at 0x80-0x9F.
bool names_windows_1252(std::string_view label) {
    return is_one_of(label, {"iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987",
                             "latin1", "l1", "iso-ir-100", "cp819", "ibm819", "csisolatin1",
                             "windows-1252", "cp1252", "x-cp1252"});
}

namespace {

void append_replacement(std::string& out, std::size_t& used) {
    if (out.size() - used < 3) out.resize(out.size() * 2 + 3);
    out.replace(used, 3, "\xEF\xBF\xBD");
    used += 3;
}

// Converts with iconv, writing U+FFFD for each byte it cannot read, so a
// stray byte costs one character rather than the rest of the text. iconv is
// opened directly: GMime's opener quietly takes the locale's charset for a
// name it doesn't know, and then the answer would hang on the user's locale.
std::optional<std::string> convert(std::string_view bytes, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", g_mime_charset_iconv_name(charset));
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() * 2 + 16, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    bool flushing = false;
    while (true) {
        if (out.size() - used < 8) out.resize(out.size() * 2);
        char* out_at = out.data() + used;
        std::size_t out_left = out.size() - used;
        std::size_t done = flushing ? iconv(cd, nullptr, nullptr, &out_at, &out_left)
                                    : iconv(cd, &in, &in_left, &out_at, &out_left);
        int failure = errno;
        used = static_cast<std::size_t>(out_at - out.data());
        if (done != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (failure == E2BIG) continue;
        if (flushing) break;
        if ((failure == EILSEQ || failure == EINVAL) && in_left > 0) {
            append_replacement(out, used);
            ++in;
            --in_left;
            continue;
        }
        break;
    }
    iconv_close(cd);
    out.resize(used);
    return text::to_valid_utf8(out);
}

// The label without an RFC 2231 language ("utf-8*en") or blanks.
std::string_view bare_label(std::string_view charset) {
    std::string_view label = charset.substr(0, charset.find('*'));
    while (!label.empty() && g_ascii_isspace(label.front())) label.remove_prefix(1);
    while (!label.empty() && g_ascii_isspace(label.back())) label.remove_suffix(1);
    return label;
}

}  // namespace

bool names_utf8_or_ascii(std::string_view charset) {
    if (is_one_of(charset, {"utf-8", "utf8", "us-ascii", "ascii"})) return true;
    std::string label(bare_label(charset));
    const char* canon = label.empty() ? nullptr : g_mime_charset_canon_name(label.c_str());
    return canon && is_one_of(canon, {"utf-8", "utf8", "us-ascii", "ascii"});
}

std::optional<std::string> known_charset_to_utf8(std::string_view bytes, std::string_view charset) {
    std::string label(bare_label(charset));
    if (label.empty()) return std::nullopt;
    if (names_windows_1252(label)) label = "windows-1252";
    return convert(bytes, label.c_str());
}

std::string charset_to_utf8(std::string bytes, std::string_view charset) {
    std::string_view label = bare_label(charset);
    if (!label.empty() && !names_utf8_or_ascii(label)) {
        if (auto converted = known_charset_to_utf8(bytes, label)) return std::move(*converted);
        return text::to_valid_utf8(bytes);
    }
    // A NUL is valid UTF-8 but no text: it goes the way of other stray bytes.
    if (bytes.find('\0') == std::string::npos && text::is_valid_utf8(bytes)) return bytes;
    if (label.empty()) {
        if (auto converted = convert(bytes, "windows-1252")) return std::move(*converted);
    }
    return text::to_valid_utf8(bytes);
}

}  // namespace quibel::message
