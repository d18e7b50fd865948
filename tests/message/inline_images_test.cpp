/*
 * Checks how cid: references in HTML are rewritten into data: URLs, and checks the Base64 helpers
 * that rewrite depends on. embed_inline_images takes the HTML by reference, a list of images, a
 * flag and an optional size cap for the result. It returns one bool per image, telling whether
 * that image was embedded, or would be when the flag is false. The Base64 cases pin the exact
 * encoder output, the tolerant decoding of mail text, and the stricter base64_unwrapped check.
 */
#include "message/inline_images.h"

#include "message/base64.h"

#include <gtest/gtest.h>

namespace quibel::message {
namespace {

// The size is the count of raw bytes, not of the Base64 text; the encoder lambda holds its own
// copy of the bytes, so it does not depend on the caller's string staying alive.
InlineImage image(std::string key, std::string bytes) {
    std::size_t size = bytes.size();
    return InlineImage{std::move(key), "image/png", size, [bytes] { return base64_encode(bytes); }};
}

// Quoted, bare, angle and url() forms all count. An id must end where the reference ends, so a1
// never matches a10, a1.x, a1@y or a1-2. The cid: prefix must be lower case, with no blank after
// the colon and no unclosed angle bracket.
TEST(InlineImages, ReplacesBothReferenceFormsAtIdBoundaries) {
    struct Case { const char* html; const char* expected; bool embedded; };
    const Case cases[] = {
        {"<img src=\"cid:a1\">", "<img src=\"data:image/png;base64,eHk=\">", true},
        {"<img src=cid:<a1>>", "<img src=data:image/png;base64,eHk=>", true},
        {"url(cid:a1) 'cid:a1'", "url(data:image/png;base64,eHk=) 'data:image/png;base64,eHk='", true},
        {"cid:a1", "data:image/png;base64,eHk=", true},
        {"cid:a10 cid:a1.x cid:a1@y cid:a1-2", "cid:a10 cid:a1.x cid:a1@y cid:a1-2", false},
        {"CID:a1 cid: a1 cid:<a1", "CID:a1 cid: a1 cid:<a1", false},
    };
    for (const auto& c : cases) {
        std::string html = c.html;
        auto outcome = embed_inline_images(html, {image("a1", "xy")}, true);
        EXPECT_EQ(html, c.expected) << c.html;
        EXPECT_EQ(outcome, std::vector<bool>{c.embedded}) << c.html;

        // With the flag false the same outcome is reported, but the HTML is left byte for byte as
        // given.
        std::string untouched = c.html;
        EXPECT_EQ(embed_inline_images(untouched, {image("a1", "xy")}, false), outcome) << c.html;
        EXPECT_EQ(untouched, c.html);
    }
}

// An empty key is skipped even though a bare cid: appears. The second image keyed k stays false
// because the first already took every cid:k.
TEST(InlineImages, EmptyKeyEmbedsNothingAndFirstOfTwoEqualKeysWins) {
    std::string html = "cid: cid:k cid:";
    auto outcome = embed_inline_images(html, {image("", "z"), image("k", "1"), image("k", "2")}, true);
    EXPECT_EQ(outcome, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(html, "cid: data:image/png;base64,MQ== cid:");
}

// Keys are tried in list order. A shorter key that ends at a blank wins over a longer one listed
// after it, leaving " one" behind.
TEST(InlineImages, WhereTwoKeysMatchTheEarlierImageWins) {
    std::string html = "<img src='cid:part one'>";
    auto outcome = embed_inline_images(html, {image("part", "a"), image("part one", "b")}, true);
    EXPECT_EQ(outcome, (std::vector<bool>{true, false}));
    EXPECT_EQ(html, "<img src='data:image/png;base64,YQ== one'>");

    html = "<img src='cid:part one'>";
    outcome = embed_inline_images(html, {image("part one", "b"), image("part", "a")}, true);
    EXPECT_EQ(outcome, (std::vector<bool>{true, false}));
    EXPECT_EQ(html, "<img src='data:image/png;base64,Yg=='>");
}

TEST(InlineImages, PastTheCapReferencesStayAsTheyAre) {
    // 22 characters; each replacement of "cid:a1" by its data URL adds 20.
    for (std::size_t cap : {62u, 81u}) {
        // Two replacements give 22 + 40 = 62 characters and a third would give 82, so any cap from
        // 62 to 81 stops after two; the rewrite goes left to right.
        std::string html = "cid:a1 cid:a1 cid:a1 x";
        auto outcome = embed_inline_images(html, {image("a1", "xy")}, true, cap);
        EXPECT_EQ(outcome, std::vector<bool>{true});
        EXPECT_EQ(html, "data:image/png;base64,eHk= data:image/png;base64,eHk= cid:a1 x");
        EXPECT_LE(html.size(), cap);
    }
    // With a cap of 61 the second replacement would reach 62, so only the first is made, and the
    // third reference is left too.
    std::string html = "cid:a1 cid:a1 cid:a1 x";
    (void)embed_inline_images(html, {image("a1", "xy")}, true, 61);
    EXPECT_EQ(html, "data:image/png;base64,eHk= cid:a1 cid:a1 x");

    // The single replacement would make 26 characters, over the cap of 10, so nothing is embedded
    // and the image reports false.
    std::string too_small = "cid:a1";
    EXPECT_EQ(embed_inline_images(too_small, {image("a1", "xy")}, true, 10), std::vector<bool>{false});
    EXPECT_EQ(too_small, "cid:a1");
}

// Each exact case also checks that base64_decoded_size predicts the decoder's output length
// without decoding.
TEST(Base64, EncodesWithPaddingAndDecodesLeniently) {
    struct Case { std::string bytes; const char* text; };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode_lenient(c.text), c.bytes) << c.text;
        EXPECT_EQ(base64_decoded_size(c.text), c.bytes.size()) << c.text;
    }
    // Mail wraps lines and sometimes leaves off the padding or adds junk.
    struct Lenient { const char* text; const char* bytes; };
    // Line breaks, blanks and junk are skipped and missing padding is accepted. Decoding stops at
    // the first padding, and a lone leftover character or text with no Base64 characters yields
    // nothing.
    const Lenient lenient[] = {{"Zm9v\r\nYmFy\r\n", "foobar"}, {"Zm9vYg", "foob"}, {"Zm9vYmE", "fooba"},
                               {"Zm 9v*Yg==", "foob"}, {"Zm8=Zm9v", "fo"}, {"Z", ""}, {"!!", ""}};
    for (const auto& c : lenient) {
        EXPECT_EQ(base64_decode_lenient(c.text), c.bytes) << c.text;
        EXPECT_EQ(base64_decoded_size(c.text), std::string(c.bytes).size()) << c.text;
    }
}

// base64_unwrapped succeeds only when removing CR LF or bare LF breaks leaves exactly what
// base64_encode would write for the decoded bytes; it then returns that unbroken text.
TEST(Base64, UnwrapsOnlyWhatEncodingWouldWriteAgain) {
    const char* same[] = {"", "Zm9v", "Zm9v\r\nYmFy\r\n", "Zg==\r\n", "Zm8=", "iVBO\nRw==", "//4A"};
    for (const char* text : same) {
        auto unwrapped = base64_unwrapped(text);
        ASSERT_TRUE(unwrapped) << text;
        EXPECT_EQ(*unwrapped, base64_encode(base64_decode_lenient(text))) << text;
    }
    // Blanks, junk, missing or misplaced padding, and bits below the last byte.
    const char* other[] = {"Zm 9v", "Zm9v\t", "Zm9v*", "Zm9vYg", "Zm8=Zm9v", "Z===", "Zm9vY===", "Zh==", "Zm9=",
                           "=", "===="};
    for (const char* text : other) EXPECT_FALSE(base64_unwrapped(text)) << text;
}

}  // namespace
}  // namespace quibel::message
