// Puts a message's inline images into its HTML as data URLs where the HTML
// refers to them by Content-ID ("cid:KEY" or "cid:<KEY>"). Internal to the
// message module; knows nothing of MIME.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quibel::message {

struct InlineImage {
    std::string key;     // the Content-ID without its angle brackets
    std::string mime;    // type/subtype
    std::uint64_t size;  // decoded bytes
    std::function<std::string()> base64;  // the bytes in Base64, read only when needed
};

// Larger images stay ordinary attachments.
inline constexpr std::uint64_t max_embedded_image_bytes = 1'200'000;

// One image referenced many times must not grow the HTML without bound.
inline constexpr std::size_t embedded_html_cap = 64u * 1024 * 1024;

// For each image, whether at least one reference was replaced. With `rewrite`
// false the HTML is left as it is and only the outcome is worked out. An
// empty key refers to nothing; a key followed by a character that could
// continue an id ("cid:img1" in "cid:img10") does not match.
std::vector<bool> embed_inline_images(std::string& html, const std::vector<InlineImage>& images,
                                      bool rewrite, std::size_t cap = embedded_html_cap);

}  // namespace quibel::message
