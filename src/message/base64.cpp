/*
 * Converts between bytes and RFC 4648 Base64 text. Encoding and strict decoding work one
 * four-character group at a time. Lenient decoding streams characters through a bit accumulator.
 * base64_decoded_size and base64_unwrapped count alphabet characters with data_characters and
 * never decode into a buffer. The ranks and pairs tables are built at compile time from alphabet.
 */
#include "message/base64.h"

#include <algorithm>
#include <array>

namespace quibel::message {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Markers in the rank table: skip is any byte the lenient decoder ignores, and end is "=", which
// stops it. Strict decoding rejects both because neither is below 64.
constexpr unsigned char skip = 0xFF;
constexpr unsigned char end = 0xFE;

constexpr std::array<unsigned char, 256> make_ranks() {
    std::array<unsigned char, 256> ranks{};
    for (auto& rank : ranks) rank = skip;
    for (unsigned char i = 0; i < 64; ++i) ranks[static_cast<unsigned char>(alphabet[i])] = i;
    ranks['='] = end;
    return ranks;
}

constexpr std::array<unsigned char, 256> ranks = make_ranks();

// Two output characters per 12 input bits: half the lookups of one per six.
constexpr std::array<char, 8192> make_pairs() {
    std::array<char, 8192> pairs{};
    for (unsigned i = 0; i < 4096; ++i) {
        pairs[2 * i] = alphabet[i >> 6];
        pairs[2 * i + 1] = alphabet[i & 63];
    }
    return pairs;
}

constexpr std::array<char, 8192> pairs = make_pairs();

// Bytes that `count` data characters decode to.
std::uint64_t bytes_for(std::uint64_t count) {
    // A single leftover character holds only six bits and yields no byte, as in
    // base64_decode_lenient. So 6 characters give 3 + (2 - 1) = 4 bytes, and 5 give 3 + 0 = 3.
    return count / 4 * 3 + (count % 4 == 0 ? 0 : count % 4 - 1);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // The output is prefilled with "=", so the tail writes only its data characters and the
    // padding is already in place. For example, "M" gives "TQ==".
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* at = out.data();
    std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, at += 4) {
        unsigned value = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        const char* high = &pairs[2 * (value >> 12)];
        const char* low = &pairs[2 * (value & 4095)];
        at[0] = high[0];
        at[1] = high[1];
        at[2] = low[0];
        at[3] = low[1];
    }
    if (std::size_t rest = bytes.size() - whole) {
        unsigned value = (in[whole] << 16) | (rest == 2 ? in[whole + 1] << 8 : 0);
        at[0] = alphabet[value >> 18];
        at[1] = alphabet[(value >> 12) & 63];
        if (rest == 2) at[2] = alphabet[(value >> 6) & 63];
    }
    return out;
}

namespace {

// The alphabet characters in `text`, without a branch per character
// (attachments run to megabytes).
std::uint64_t data_characters(std::string_view text) {
    // Comparisons rather than the rank table, on blocks of a fixed size, so
    // the compiler tests many characters at once.
    auto is_data = [](unsigned char c) {
        return static_cast<unsigned char>(static_cast<unsigned char>(c - 'A') < 26 ||
                                          static_cast<unsigned char>(c - 'a') < 26 ||
                                          static_cast<unsigned char>(c - '0') < 10 || c == '+' || c == '/');
    };
    constexpr std::size_t kBlock = 64;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::uint64_t count = 0;
    std::size_t at = 0;
    for (; at + kBlock <= text.size(); at += kBlock) {
        // An unsigned char is a wide enough counter: at most 64 characters of a block match, which
        // is under 256.
        unsigned char in_block = 0;
        for (std::size_t i = 0; i < kBlock; ++i) in_block += is_data(bytes[at + i]);
        count += in_block;
    }
    for (; at < text.size(); ++at) count += is_data(bytes[at]);
    return count;
}

}  // namespace

std::uint64_t base64_decoded_size(std::string_view text) {
    // Data ends at the first "="; before it, every alphabet character counts.
    return bytes_for(data_characters(text.substr(0, std::min(text.find('='), text.size()))));
}

std::string base64_decode_lenient(std::string_view text) {
    // This is an upper bound. Each four data characters give three bytes, and a leftover tail adds
    // at most two; the string is then cut to the bytes actually written.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* at = out.data();
    unsigned value = 0;
    int held = 0;
    for (unsigned char c : text) {
        unsigned char rank = ranks[c];
        if (rank == end) break;
        if (rank == skip) continue;
        value = (value << 6) | rank;
        if (++held == 4) {
            at[0] = static_cast<char>(value >> 16);
            at[1] = static_cast<char>(value >> 8);
            at[2] = static_cast<char>(value);
            at += 3;
            held = 0;
            value = 0;
        }
    }
    // Two leftover characters hold 12 bits, whose top 8 are one byte (value >> 4). Three hold 18
    // bits, giving bytes at value >> 10 and value >> 2, with the char cast dropping the higher
    // bits.
    if (held >= 2) *at++ = static_cast<char>(value >> (held == 2 ? 4 : 10));
    if (held == 3) *at++ = static_cast<char>(value >> 2);
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

std::optional<std::string> base64_unwrapped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only LF or CRLF line breaks are dropped. Every other character stays and must pass the
    // alphabet check below.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out += line;
        at = end + 1;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < out.size() && out[out.size() - 1 - padding] == '=') ++padding;
    std::string_view data(out.data(), out.size() - padding);
    // At most two trailing "=" count as padding. An "=" anywhere else, a blank or any other byte
    // makes data_characters fall short of data.size(). Empty text passes and gives an empty
    // string.
    if (out.size() % 4 != 0 || data_characters(data) != data.size()) return std::nullopt;
    // Encoding leaves the bits below the last byte zero; decoding drops them.
    if (padding > 0 && (ranks[static_cast<unsigned char>(data.back())] & (padding == 1 ? 3 : 15)) != 0)
        return std::nullopt;
    return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    auto rank = [](char c) -> int {
        unsigned char r = ranks[static_cast<unsigned char>(c)];
        return r < 64 ? r : -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int a = rank(text[i]);
        int b = rank(text[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        char third = text[i + 2];
        char fourth = text[i + 3];
        // Padding is accepted only in the final group, as "xy==" (one byte) or "xyz=" (two bytes).
        // An "=" elsewhere ranks -1 and rejects the text.
        if (last && third == '=' && fourth == '=') {
            out += static_cast<char>((a << 2) | (b >> 4));
            break;
        }
        int c = rank(third);
        if (c < 0) return std::nullopt;
        if (last && fourth == '=') {
            out += static_cast<char>((a << 2) | (b >> 4));
            out += static_cast<char>(((b & 15) << 4) | (c >> 2));
            break;
        }
        int d = rank(fourth);
        if (d < 0) return std::nullopt;
        out += static_cast<char>((a << 2) | (b >> 4));
        out += static_cast<char>(((b & 15) << 4) | (c >> 2));
        out += static_cast<char>(((c & 3) << 6) | d);
    }
    return out;
}

}  // namespace quibel::message
