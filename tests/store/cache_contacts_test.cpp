/*
 * Checks that read_cached_contacts agrees with read_contact_list on every input. A text the
 * general reader rejects must come out as an empty list. The inputs are a fixed set of valid and
 * malformed texts, then thousands of random edits of a valid written list.
 */
#include "store/cache_contacts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quibel {
namespace {

// The cached reader must read every text exactly as the general reader does,
// an unreadable one as no recipients.
void expect_same_as_general_reader(const std::string& text) {
    // An error from the general reader counts as no recipients, through value_or with an empty
    // vector.
    std::vector<Contact> general = read_contact_list(text).value_or(std::vector<Contact>{});
    EXPECT_EQ(read_cached_contacts(text), general) << "for " << text;
}

TEST(CachedContactsTest, ReadsLikeTheGeneralReader) {
    // The readable texts cover escapes, multibyte names, reversed key order, extra fields, a pair
    // array and surrounding whitespace. The rest cover bad JSON shapes, a duplicate key, a
    // non-string name, a raw tab, the byte sequences labelled by their addresses, and an unclosed
    // array.
    const std::string texts[] = {
        "[]",
        R"([{"name":"Bo","email":"bo@example.org"},{"name":"","email":"cy@example.org"}])",
        "[{\"name\":\"J\xC3\xBCrgen \xE2\x9C\x89 \xF0\x9F\x98\x80\",\"email\":\"j@example.org\"}]",
        R"([{"name":"Q \"uoted\" \\ back","email":"q@example.org"}])",
        R"([{"name":"\u00e9\n","email":"e@example.org"}])",
        R"([{"email":"reversed@example.org","name":"R"}])",
        R"([{"name":"X","email":"x@example.org","extra":[1,{"a":2}]}])",
        R"([["Pair", "pair@example.org"]])",
        R"( [ {"name" : "Spaced", "email" : "s@example.org"} ] )",
        "[{\"name\":\"DEL\x7F\",\"email\":\"d@example.org\"}]",
        // Unreadable ones.
        "", "not json", "[]x", "[],", "{}", R"([{"name":"A"}])", R"([["A"]])",
        R"([{"name":"A","email":"a","name":"B"}])", R"([{"name":1,"email":"a"}])",
        "[{\"name\":\"tab\there\",\"email\":\"t@example.org\"}]",
        "[{\"name\":\"\xC0\xAF\",\"email\":\"overlong@example.org\"}]",
        "[{\"name\":\"\xED\xA0\x80\",\"email\":\"surrogate@example.org\"}]",
        "[{\"name\":\"\xF4\x90\x80\x80\",\"email\":\"beyond@example.org\"}]",
        "[{\"name\":\"\xE2\x9C\",\"email\":\"cut@example.org\"}]",
        "[{\"name\":\"\xFF\",\"email\":\"ff@example.org\"}]",
        R"([{"name":"A","email":"a@example.org"})",
    };
    for (const std::string& text : texts) expect_same_as_general_reader(text);
}

TEST(CachedContactsTest, DamagedTextsReadLikeTheGeneralReader) {
    // The starting text comes from write_contact_list, so it begins as a valid list that the edits
    // then break.
    const std::string written = write_contact_list(
        {Contact{"Ana \xC3\x89lise", "ana@example.org"}, Contact{"", "bo@example.org"},
         Contact{"Cy \"C\" Dee", "cy@example.org"}});
    const std::string alphabet = "[]{},:\"\\ a\xC3\x89\x01";
    // The fixed seed makes every round the same on each run, so a failing text can be reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text = written;
        // Rounds cycle through 1, 2 and 3 edits, each one a delete, an insert or a replace. At
        // most three deletions from the long written text keep its size above zero, so the modulo
        // never divides by zero.
        for (int edits = 1 + round % 3; edits > 0; --edits) {
            std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0: text.erase(at, 1); break;
                case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                default: text[at] = alphabet[random() % alphabet.size()]; break;
            }
        }
        expect_same_as_general_reader(text);
    }
}

}  // namespace
}  // namespace quibel
