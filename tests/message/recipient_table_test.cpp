// The recipient texts the page writes and the user types (a table shared with
// the page's own tests), read by the core's split the way a send would read them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "message/outgoing.h"

namespace quibel::message {
namespace {

// Reads the shared table from the directory named by QUIBEL_MESSAGE_FIXTURES. A missing file is
// recorded as a failure by EXPECT_TRUE, and parse then throws on the empty stream, which ends the
// test.
nlohmann::json recipient_table() {
    std::ifstream in(std::string(QUIBEL_MESSAGE_FIXTURES) + "/recipients.json");
    EXPECT_TRUE(in.good());
    return nlohmann::json::parse(in);
}

// Builds a Mailbox from each two-element JSON array, using the first element and then the second,
// and keeps the table's order so that comparisons also check order.
std::vector<Mailbox> mailboxes_of(const nlohmann::json& pairs) {
    std::vector<Mailbox> list;
    for (const auto& pair : pairs) list.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
    return list;
}

// Each contact entry is passed as a one-element field and must give exactly that row's single
// mailbox. The row's "mailbox" is wrapped in an array so mailboxes_of can read it as a list.
TEST(RecipientTable, ContactsWrittenByThePageReadBackAsOneMailbox) {
    for (const auto& row : recipient_table()["contacts"]) {
        std::string entry = row["entry"];
        auto parsed = parse_recipient_field({entry});
        // The message after ASSERT_TRUE is evaluated only when the assertion fails, so error() is
        // read only on a failed parse.
        ASSERT_TRUE(parsed.ok()) << entry << ": " << parsed.error().text;
        EXPECT_EQ(*parsed, mailboxes_of(nlohmann::json::array({row["mailbox"]}))) << entry;
    }
}

// A row with a "refused" key expects failure, with the refused piece quoted in curly quotes inside
// the sentence. Any other row expects its listed mailboxes, in order.
TEST(RecipientTable, TypedEntriesGiveTheirMailboxesOrNameTheRefusedPiece) {
    for (const auto& row : recipient_table()["typed"]) {
        std::vector<std::string> entries = row["entries"];
        auto parsed = parse_recipient_field(entries);
        std::string text = row["text"];
        if (row.contains("refused")) {
            ASSERT_FALSE(parsed.ok()) << text;
            EXPECT_EQ(parsed.error().text, "“" + row["refused"].get<std::string>() + "” is not a valid email address.") << text;
        } else {
            ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().text;
            EXPECT_EQ(*parsed, mailboxes_of(row["mailboxes"])) << text;
        }
    }
}

}  // namespace
}  // namespace quibel::message
