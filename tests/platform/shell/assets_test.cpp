// The lookup of a request address, content types and the served policy,
// against a hand-made table and against the fixture page as the build embedded it.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "platform/shell/assets.h"

namespace quibel::shell {
namespace {

// Compresses at quality 5 into a buffer sized by BrotliEncoderMaxCompressedSize plus slack. size
// holds the capacity on entry and the written length on return, and resize trims the buffer to
// that length.
std::string brotli(std::string_view plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A table with one file for each of the four tries.
struct HandTable {
    // entries point into the strings held in stored, so stored must not change once entries is
    // built, and a copied HandTable would point into the original's strings.
    std::vector<std::string> stored;
    std::vector<AssetEntry> entries;
    AssetTable table;

    HandTable() {
        const std::pair<std::string_view, std::string_view> files[] = {
            {"/about.html", "about"}, {"/assets/app-main.js", "js"}, {"/docs/index.html", "docs"},
            {"/index.html", "index"}, {"/style.css", "css"}};
        for (const auto& [path, text] : files) stored.push_back(brotli(text));
        // Runs only after stored is full, so no later push_back can reallocate and move the bytes
        // that entries points into.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            entries.push_back({files[i].first, {reinterpret_cast<const unsigned char*>(stored[i].data()), stored[i].size()}});
        }
        table.entries = entries;
    }
};

// A query and a fragment are cut in either order, and a name without an extension tries ".html"
// and then "/index.html". Percent escapes decode in either case. Unknown paths, undecodable bytes,
// other schemes and other hosts all fall back to /index.html.
TEST(AssetLookup, RequestsFindTheirFile) {
    HandTable hand;
    struct Case {
        std::string_view address;
        std::string_view key;
    } cases[] = {
        {"quibel://app", "/index.html"},
        {"quibel://app/", "/index.html"},
        {"quibel://app/index.html", "/index.html"},
        {"quibel://app/style.css?v=2#top", "/style.css"},
        {"quibel://app/style.css#top?v=2", "/style.css"},
        {"quibel://app?x=1", "/index.html"},
        {"quibel://app/about", "/about.html"},
        {"quibel://app/docs", "/docs/index.html"},
        {"quibel://app/docs/", "/docs/index.html"},
        {"quibel://app/assets/app%2Dmain.js", "/assets/app-main.js"},
        {"quibel://app/assets/app%2dmain.js", "/assets/app-main.js"},
        {"quibel://app/no/such/file.css", "/index.html"},
        {"quibel://app/%FF%FE", "/index.html"},
        {"https://elsewhere.test/style.css", "/index.html"},
        {"quibel://application/style.css", "/index.html"},
    };
    for (const auto& c : cases) {
        const AssetEntry* entry = resolve(hand.table, request_path(c.address));
        ASSERT_NE(entry, nullptr) << c.address;
        EXPECT_EQ(entry->path, c.key) << c.address;
    }
}

// The scheme and host are removed, a bare or doubled slash gives index.html, and a trailing slash
// is trimmed, so "a%20b/" becomes "a b". A lone % with no hex digits is kept as it is.
TEST(AssetLookup, PathsAreCutDecodedAndTrimmed) {
    EXPECT_EQ(request_path("quibel://app"), "index.html");
    EXPECT_EQ(request_path("quibel://app//"), "index.html");
    EXPECT_EQ(request_path("quibel://app/a%20b/"), "a b");
    EXPECT_EQ(request_path("quibel://app/%FFx"), "\xEF\xBF\xBDx");  // U+FFFD
    EXPECT_EQ(request_path("quibel://app/100%"), "100%");
    EXPECT_EQ(request_path("quibel://app/%2Fetc"), "/etc");  // only one leading "/" goes
}

// An empty table has no /index.html to fall back to, so serve reports an error instead of a page.
TEST(AssetLookup, MissingIndexIsAnError) {
    AssetTable empty;
    auto served = serve(empty, "default-src 'self'", "quibel://app/");
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error().text, "The page is missing from this build.");
}

// The file signature wins over the extension, so PNG bytes named .css are served as image/png.
// Both woff and woff2 map to application/font-woff. An unknown extension, or none, gives
// text/html.
TEST(ContentTypes, SignatureFirstThenExtension) {
    const std::string png("\x89PNG\r\n\x1a\n....", 12);
    struct Case {
        std::string_view path;
        std::string body;
        std::string_view type;
    } cases[] = {
        {"assets/font.woff2", "wOF2\x00\x01", "application/font-woff"},
        {"assets/font.woff", "wOFF\x00\x01", "application/font-woff"},
        {"logo.png", png, "image/png"},
        {"logo.svg", png, "image/svg+xml"},  // never sniffed
        {"favicon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
        {"misnamed.css", png, "image/png"},
        {"style.css", "body{}", "text/css"}, {"a.less", "", "text/css"}, {"a.sass", "", "text/css"},
        {"a.styl", "", "text/css"}, {"t.csv", "a,b", "text/csv"}, {"i.ico", "x", "image/vnd.microsoft.icon"},
        {"app.js", "export {}", "text/javascript"}, {"app.mjs", "", "text/javascript"},
        {"d.json", "{}", "application/json"}, {"d.jsonld", "{}", "application/ld+json"},
        {"v.mp4", "", "video/mp4"}, {"b.bin", "", "application/octet-stream"}, {"r.rtf", "", "application/rtf"},
        {"notes.txt", "hello", "text/plain"}, {"index.html", "<!doctype html>", "text/html"},
        {"file.unknown", "plain", "text/html"}, {"no-extension", "", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type(c.path, c.body), c.type) << c.path;
}

// Reads in binary mode so the bytes compare exactly with the served body.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds a CSP hash source from the 32-byte SHA-256 digest. EVP_EncodeBlock writes 44 base64
// characters, padding included, plus a terminating NUL, so 64 bytes is enough. The returned length
// excludes the NUL.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[32];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
    unsigned char base64[64];
    int length = EVP_EncodeBlock(base64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

// The policy handed to serve; the HTML page's script-src is expected to be extended from it.
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; connect-src ipc: quibel://ipc";

// The hashes of both scripts are inserted after script-src 'self', in this order, and the rest of
// the policy stays as given. The missing address falls back to the same page and the same policy.
TEST(EmbeddedPage, HtmlCarriesPolicyWithExactlyTheScriptHashes) {
    const std::string dist = QUIBEL_FIXTURE_DIST;
    std::string expected = "script-src 'self' " + sha256_source(file_text(dist + "/assets/app-main.js")) + " " +
                           sha256_source(file_text(dist + "/assets/policy-probe.js")) + ";";
    for (std::string_view address : {"quibel://app", "quibel://app/index.html", "quibel://app/missing"}) {
        auto served = serve(embedded_assets(), kPolicy, address);
        ASSERT_TRUE(served.ok()) << address;
        EXPECT_EQ(served->path, "/index.html");
        EXPECT_EQ(served->content_type, "text/html");
        EXPECT_EQ(served->body, file_text(dist + "/index.html"));
        EXPECT_EQ(served->policy, "default-src 'self'; " + expected + " connect-src ipc: quibel://ipc");
    }
}

// Non-HTML files get an empty policy, and a query or fragment on the address does not change which
// file is served.
TEST(EmbeddedPage, OtherFilesCarryNoPolicy) {
    const std::string dist = QUIBEL_FIXTURE_DIST;
    struct Case {
        std::string_view address, file, type;
    } cases[] = {
        {"quibel://app/assets/style.css?x#y", "/assets/style.css", "text/css"},
        {"quibel://app/assets/app%2Dmain.js", "/assets/app-main.js", "text/javascript"},
        {"quibel://app/favicon.svg", "/favicon.svg", "image/svg+xml"},
        {"quibel://app/assets/font-subset.woff2", "/assets/font-subset.woff2", "application/font-woff"},
    };
    for (const auto& c : cases) {
        auto served = serve(embedded_assets(), kPolicy, c.address);
        ASSERT_TRUE(served.ok()) << c.address;
        EXPECT_EQ(served->path, c.file);
        EXPECT_EQ(served->content_type, c.type);
        EXPECT_EQ(served->body, file_text(dist + std::string(c.file)));
        EXPECT_TRUE(served->policy.empty()) << c.address;
    }
}

// Bytes that are not a valid brotli stream give an error sentence instead of a body.
TEST(EmbeddedPage, DamagedBytesAreRefused) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
    auto plain = decompress(junk);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().text, "The page could not be unpacked: its stored bytes are damaged.");
}

}  // namespace
}  // namespace quibel::shell
