// The page's files as the build stored them (Brotli bytes keyed by path) and
// the rule that turns a request address of our origin into one response.
// Pure: no GTK, no I/O; the web view side lives in scheme.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quibel::shell {

// The origin that serves the page; the bridge needs no network origin of its
// own, but the policy names one so that fetch and XHR reach nothing at all.
inline constexpr std::string_view kPageOrigin = "quibel://app";
inline constexpr std::string_view kBridgeOrigin = "quibel://ipc";

struct AssetEntry {
    std::string_view path;                  // "/index.html"
    std::span<const unsigned char> stored;  // Brotli
};

// Generated at build time by quibel_embed_assets; entries sorted by path.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> script_hashes;  // "'sha256-...'" of every .js

    const AssetEntry* find(std::string_view key) const;
};

// Each program that embeds a page defines this in its generated table file.
const AssetTable& embedded_assets();

struct AssetResponse {
    std::string path;          // the table key that answered
    std::string content_type;
    std::string body;          // decompressed
    std::string policy;        // Content-Security-Policy, HTML only; empty otherwise
};

// Cut at "?"/"#", strip our origin, one trailing and one leading "/",
// percent-decode (invalid UTF-8 becomes U+FFFD); empty means "index.html".
std::string request_path(std::string_view address);

// The table key for a request path after the four tries, or nullptr.
const AssetEntry* resolve(const AssetTable& table, std::string_view path);

// Sniffs the bytes by signature (not for .svg), else by the requested path's extension.
std::string content_type(std::string_view requested_path, std::string_view body);

// The configured policy with the script hashes added to script-src after 'self'.
std::string policy_with_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// The whole lookup of one request; fails only when even index.html is missing
// or its stored bytes do not decompress.
Result<AssetResponse> serve(const AssetTable& table, std::string_view policy, std::string_view address);

// Brotli-decompresses stored bytes.
Result<std::string> decompress(std::span<const unsigned char> stored);

}  // namespace quibel::shell
