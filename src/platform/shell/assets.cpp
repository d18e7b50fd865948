/*
 * Turns a request address of the page origin into one response from the build's embedded table.
 * request_path normalises the address, resolve tries up to four table keys, decompress unpacks the
 * entry's Brotli bytes, and content_type picks the type from the bytes or from the requested
 * extension. HTML answers also get the policy with the script hashes added. Every step is a pure
 * function of its arguments plus constant tables.
 */
#include "platform/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/utf8.h"

namespace quibel::shell {

// lower_bound gives the first entry not before the key, so an exact comparison is still needed to
// tell a hit from the neighbour it would sit before.
const AssetEntry* AssetTable::find(std::string_view key) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                  [](const AssetEntry& entry, std::string_view k) { return entry.path < k; });
    if (found == entries.end() || found->path != key) return nullptr;
    return &*found;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each valid escape becomes one raw byte, so "%C3%A9" rebuilds its character only once both bytes
// are joined; non-hex escapes such as "%zz" stay literal.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return text::to_valid_utf8(bytes);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Looks only after the last slash, so "v1.2/readme" has no extension while "app.min.js" gives
// "js".
std::string_view extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

// Binary formats only: text formats carry no reliable signature and follow the extension.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n", "image/png"},
    Signature{0, "\xff\xd8\xff", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{8, "WEBP", "image/webp"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, "BM", "image/bmp"},
    Signature{0, "wOF2", "application/font-woff"},
    Signature{0, "wOFF", "application/font-woff"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "application/font-sfnt"},
    Signature{0, "OTTO", "application/font-sfnt"},
    Signature{0, "%PDF-", "application/pdf"},
    Signature{0, std::string_view("\x00" "asm", 4), "application/wasm"},
    Signature{0, "\x1f\x8b", "application/gzip"},
    Signature{0, "PK\x03\x04", "application/zip"},
};

// The first matching signature in table order wins; a body shorter than a signature's offset plus
// magic never matches it.
std::string_view sniff(std::string_view body) {
    for (const auto& signature : kSignatures) {
        if (body.size() >= signature.offset + signature.magic.size() &&
            body.substr(signature.offset, signature.magic.size()) == signature.magic) {
            // WEBP also needs its RIFF container head.
            if (signature.type == "image/webp" && body.substr(0, 4) != "RIFF") continue;
            return signature.type;
        }
    }
    return {};
}

// Anything unlisted, including a path with no extension, is served as text/html.
std::string_view type_by_extension(std::string_view extension) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
        {"csv", "text/csv"}, {"html", "text/html"}, {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
        {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"}, {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
    };
    for (const auto& [name, type] : kTypes) {
        if (name == extension) return type;
    }
    return "text/html";
}

}  // namespace

std::string request_path(std::string_view address) {
    address = address.substr(0, address.find_first_of("?#"));
    std::string_view path;
    if (address.size() > kPageOrigin.size() && address.substr(0, kPageOrigin.size()) == kPageOrigin) {
        path = address.substr(kPageOrigin.size());
    }
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";
    return decoded;
}

// For "docs" the tries are "/docs", "/docs.html", "/docs/index.html" and "/index.html"; the last
// makes any unknown path answer with the page itself while the table holds it.
const AssetEntry* resolve(const AssetTable& table, std::string_view path) {
    std::string base = "/" + std::string(path);
    for (const std::string& key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
        if (const AssetEntry* entry = table.find(key)) return entry;
    }
    return nullptr;
}

// Example: "logo.png" holding PNG bytes gets image/png from its signature; "app.js" matches no
// signature and falls to text/javascript.
std::string content_type(std::string_view requested_path, std::string_view body) {
    std::string_view extension = extension_of(requested_path);
    if (extension != "svg") {
        std::string_view sniffed = sniff(body);
        if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
    }
    return std::string(type_by_extension(extension));
}

// Example: policy "default-src 'none'; script-src 'self'" with one hash H becomes "... script-src
// 'self' H". Only the first occurrence is extended; without it a new directive is appended, and
// with no hashes the policy comes back unchanged.
std::string policy_with_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
    std::string sources;
    for (std::string_view hash : hashes) {
        sources += ' ';
        sources += hash;
    }
    std::string result(policy);
    constexpr std::string_view kScriptSrc = "script-src 'self'";
    auto at = result.find(kScriptSrc);
    if (at != std::string::npos) {
        result.insert(at + kScriptSrc.size(), sources);
    } else if (!sources.empty()) {
        result += "; script-src 'self'" + sources;
    }
    return result;
}

Result<std::string> decompress(std::span<const unsigned char> stored) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return ErrorText("The page could not be unpacked: out of memory.");
    std::string plain;
    std::size_t available_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each round decodes into a 64 KiB stack chunk and appends only the bytes produced, continuing
    // while the decoder reports full output; truncated input stops with the decoder wanting more
    // input and is reported as damaged.
    while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t chunk[65536];
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        status = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        plain.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (status != BROTLI_DECODER_RESULT_SUCCESS) {
        return ErrorText("The page could not be unpacked: its stored bytes are damaged.");
    }
    return plain;
}

Result<AssetResponse> serve(const AssetTable& table, std::string_view policy, std::string_view address) {
    std::string path = request_path(address);
    const AssetEntry* entry = resolve(table, path);
    if (!entry) return ErrorText("The page is missing from this build.");
    // The type comes from the requested path, not the answering key: "missing.png" falling back to
    // index.html sniffs nothing and gets type_by_extension("png"), which is text/html.
    auto body = decompress(entry->stored);
    if (!body) return body.take_error();
    AssetResponse response;
    response.path = std::string(entry->path);
    // Must run before the body is moved out just below.
    response.content_type = content_type(path, *body);
    response.body = std::move(*body);
    // Chosen by the answering key, so a fallback to index.html still carries the policy.
    if (ends_with(response.path, ".html")) response.policy = policy_with_hashes(policy, table.script_hashes);
    return response;
}

}  // namespace quibel::shell
