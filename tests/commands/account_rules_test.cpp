// The rules that turn an account form into a stored account, without servers.
#include <gtest/gtest.h>

#include <set>

#include "commands/support/account_input.h"

namespace quibel::commands {
namespace {

TEST(AccountRules, TitleCaseWords) {
    // The cases show the rules: blank input gives "", ß upper-cases to "SS", an apostrophe does
    // not start a word, a no-break space separates words, and runs of spaces collapse.
    const std::pair<std::string, std::string> cases[] = {
        {"anna  VAN der berg", "Anna Van Der Berg"},
        {"  \t ", ""},
        {"élodie\u00a0ÉCOLE", "Élodie École"},
        {"ßa", "SSa"},
        {"o'BRIEN", "O'brien"},
    };
    for (const auto& [typed, stored] : cases) EXPECT_EQ(title_case_words(typed), stored) << typed;
}

// Index 14 holds the version digit and index 19 the variant, one of 8, 9, a or b. Sixty-four draws
// must give sixty-four distinct ids.
TEST(AccountRules, NewIdsAreVersionFourAndDistinct) {
    std::set<std::string> ids;
    for (int i = 0; i < 64; ++i) {
        auto id = new_account_id();
        ASSERT_TRUE(id.ok());
        ASSERT_EQ(id->size(), 36u);
        EXPECT_EQ((*id)[14], '4');
        EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 64u);
}

}  // namespace
}  // namespace quibel::commands
