/*
 * Checks that a Result holds either a value or an error sentence, and that a failed Result tests
 * false. It also checks that wrap_error joins a context sentence to the inner error's text with a
 * colon and a space.
 */
#include "platform/base/result.h"

#include <gtest/gtest.h>

namespace quibel {
namespace {

// Characters outside '0'..'9' become an error sentence. For '7', c - '0' gives 7.
Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return ErrorText("That is not a digit.");
    return c - '0';
}

TEST(Result, HoldsValueOrSentence) {
    auto good = parse_digit('7');
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "That is not a digit.");
    EXPECT_EQ(wrap_error("Could not save your settings", bad.error()).text,
              "Could not save your settings: That is not a digit.");
}

}  // namespace
}  // namespace quibel
