/*
 * Checks the depth cap on JSON text and the reader built on it. json_nesting_fault counts bracket
 * depth outside strings only and refuses more than 128 levels with a fixed message; read_json
 * gives that same message before parsing, and a parse error otherwise.
 */
#include "platform/text/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quibel::text {
namespace {

std::string nested(std::size_t depth, std::string inside = "") {
    // nested(2, "x") gives "[[x]]".
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(JsonText, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {nested(128), false},
        {nested(129), true},
        {"{\"a\":" + nested(127) + "}", false},
        {"{\"a\":" + nested(128) + "}", true},
        {nested(1, "\"" + std::string(500, '[') + "\""), false},
        {nested(127, "\"\\\"[[\""), false},          // an escaped quote does not end the string
        {nested(128, "\"\\\\\",[]"), true},          // an escaped backslash does
        {std::string(300, ']') + nested(128), false},  // stray closers count for nothing
        {nested(100, "") + nested(100, ""), false},    // siblings, not nesting
    };
    for (const auto& each : cases) {
        const auto fault = json_nesting_fault(each.text);
        EXPECT_EQ(fault.has_value(), each.refused) << each.text.substr(0, 80);
        if (fault) {
            EXPECT_EQ(fault->text, "JSON nested more than 128 levels deep");
        }
    }
}

TEST(JsonText, ReadsWithinTheCapAndSaysWhyNot) {
    auto read = read_json(R"({"key":"k","args":"[[[["})");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ((*read)["args"], "[[[[");
    // A million levels must be refused by the depth check, not fail while parsing.
    auto deep = read_json(nested(1'000'000));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text, "JSON nested more than 128 levels deep");
    auto broken = read_json("{\"a\":");
    ASSERT_FALSE(broken);
    // A truncated object gives the parser's "parse error" text instead of the nesting message.
    EXPECT_NE(broken.error().text.find("parse error"), std::string::npos) << broken.error().text;
}

}  // namespace
}  // namespace quibel::text
