#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace quibel::text {
namespace {

TEST(Utf8, CountsAndCutsScalarsNotBytes) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    EXPECT_EQ(scalar_count(text), 4u);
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

}  // namespace
}  // namespace quibel::text
