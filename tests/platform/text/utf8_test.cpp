/*
 * Checks the UTF-8 helpers and secret redaction: counting and cutting by scalar value, lowercasing
 * without a locale, repairing bad bytes, trimming Unicode spaces, short excerpts of long input,
 * hiding every copy of a secret, and strict validation that refuses overlong forms, surrogates,
 * code points above U+10FFFF and sequences cut short.
 */
#include "platform/text/utf8.h"
#include "platform/text/redact.h"

#include <gtest/gtest.h>

namespace quibel::text {
namespace {

TEST(Utf8, CountsAndCutsScalarsNotBytes) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(scalar_count(text), 4u);
    // Three scalars end after the four-byte emoji, at byte 7.
    EXPECT_EQ(first_scalars(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(first_scalars(text, 10), text);
    EXPECT_EQ(first_scalars(text, 0), "");
}

TEST(Utf8, LowersWithoutLocale) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"AUTHENTICATION FAILED", "authentication failed"},
        {"\xC4\xB0", "i\xCC\x87"},                  // İ
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},   // ÉTÉ
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Utf8, RepairsInvalidBytesAndTrims) {
    EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(trim("  \t hi there \n"), "hi there");
    EXPECT_EQ(trim("\xE3\x80\x80x\xE3\x80\x80"), "x");  // ideographic spaces
    EXPECT_EQ(trim("\v\xC2\x85x\xC2\x85\v"), "x");        // line tabulation and NEL
}

TEST(Utf8, ExcerptsQuoteOnlyTheStartOfHugeInput) {
    const std::string forty(40, 'a');
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"short", "short"},
        {forty, forty},
        {forty + "b", forty + "\u2026"},
        {std::string(10'000'000, 'a'), forty + "\u2026"},
        {std::string(39, 'a') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", std::string(39, 'a') + "\xF0\x9F\x98\x80\u2026"},
        {std::string("a\0b", 3), "a\uFFFDb"},
        {"a\xFF", "a\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(excerpt(c.in), c.out) << c.in.substr(0, 50);
}

TEST(Redact, HidesEverySecretOccurrence) {
    const std::string_view secrets[] = {"s3cret", "", ".."};
    EXPECT_EQ(hide_secrets("no s3cret, s3cret!", secrets), "no ..., ...!");
    // Each ".." becomes "...", and "...." holds two copies that don't overlap, so four dots become
    // six; the replacement text is not searched again.
    EXPECT_EQ(hide_secrets("a secret made of dots: ....", secrets), "a secret made of dots: ......");
    EXPECT_TRUE(shows_secret("xs3cretx", secrets));
    // Only "s3cret" is checked here, and "s3cre t" does not contain it.
    EXPECT_FALSE(shows_secret("s3cre t", std::span<const std::string_view>(secrets, 2)));
}

TEST(Utf8, ValidatesStrictly) {
    struct Case { std::string bytes; bool valid; };
    const std::string ascii(20, 'a');  // past the eight-byte steps
    const Case cases[] = {
        {"", true},
        {std::string("nul\0inside", 10), true},
        {ascii + "\xC3\xA9" + ascii, true},
        {ascii + "\xF0\x9F\x98\x80", true},          // U+1F600 at the very end
        {"\xF4\x8F\xBF\xBF", true},                    // U+10FFFF
        {ascii + "\xFF", false},
        {"\xC0\xAF", false},                             // overlong "/"
        {"\xE0\x80\xAF", false},                        // overlong, three bytes
        {"\xED\xA0\x80", false},                        // a surrogate
        {"\xF4\x90\x80\x80", false},                    // above U+10FFFF
        {ascii + "\xE2\x82", false},                     // cut short
        {"\xC3" + ascii, false},                          // a lead without its tail
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    // Byte 1 starts the two-byte é; byte 2 is a continuation byte and starts nothing, so it gives
    // 0.
    EXPECT_EQ(valid_sequence_length("a\xC3\xA9", 1), 2u);
    EXPECT_EQ(valid_sequence_length("a\xC3\xA9", 2), 0u);
}

}  // namespace
}  // namespace quibel::text
