// libFuzzer entry: the modified UTF-7 decoder of folder names. Arbitrary
// bytes must decode without harm (valid UTF-8 in, valid UTF-8 out); and every
// valid name, made here by an encoder written from RFC 3501 section 5.1.3,
// must decode to the text it encodes, so decode then encode gives it back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <glib.h>

#include "imap_service/folders.h"
#include "platform/text/utf8.h"
#include "store/json_reader.h"

namespace {

using namespace quibel;

void require(bool promise) {
    if (!promise) __builtin_trap();
}

bool printable_ascii(gunichar c) { return c >= 0x20 && c <= 0x7E; }

// UTF-16BE of the scalars, in Base64 with "," for "/" and no padding.
std::string base64_run(const std::u16string& units) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char16_t unit : units) {
        for (int shift : {8, 0}) {
            bits = (bits << 8) | ((unit >> shift) & 0xFF);
            count += 8;
            while (count >= 6) {
                count -= 6;
                out += alphabet[(bits >> count) & 0x3F];
            }
        }
    }
    if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
    return out;
}

// The one valid modified UTF-7 name of a valid UTF-8 text.
std::string encode_modified_utf7(const std::string& text) {
    std::string out;
    std::u16string run;
    const auto end_run = [&] {
        if (run.empty()) return;
        out += '&' + base64_run(run) + '-';
        run.clear();
    };
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (printable_ascii(c)) {
            end_run();
            out += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
        } else if (c < 0x10000) {
            run += static_cast<char16_t>(c);
        } else {
            run += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            run += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    end_run();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string shown = imap::decode_modified_utf7(raw);
    if (text::is_valid_utf8(raw)) require(text::is_valid_utf8(shown));  // NUL is valid here
    if (raw.find('&') == std::string::npos) require(shown == raw);

    const std::string meaning = text::to_valid_utf8(raw);
    const std::string name = encode_modified_utf7(meaning);
    require(imap::decode_modified_utf7(name) == meaning);
    return 0;
}
