/*
 * Tests the read side of the cache: cache_read_message returns one row's summary and body, and
 * cache_list_starred gathers the starred messages across all of an account's folders. Rows are
 * written with cache_store_messages against a real mail.db from CacheFixture, and a body is
 * sometimes overwritten by raw SQL to check how a wrong storage type is reported.
 */
#include "store/cache_reads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cache_fixture.h"
#include "store/cache_messages.h"

namespace quibel {
namespace {

using testing::CacheFixture;
using testing::message;

constexpr const char* kAccount = "acc-1";

class CacheReadsTest : public CacheFixture {
protected:
    // Takes an account as well, so rows of a second account can be stored for the same folder and
    // uids.
    void store(const std::vector<FetchedMessage>& batch, const std::string& folder = "INBOX",
               const char* account = kAccount) {
        auto stored = cache_store_messages(db(), account, folder, batch);
        ASSERT_TRUE(stored.ok()) << stored.error().text;
    }
};

TEST_F(CacheReadsTest, OneMessageComesWithItsBodyOnlyWhenOneIsStored) {
    store({message(1, 10, "From: a\r\n\r\nbody"), message(2, 20), message(3, 30, "")});
    store({message(4, 40, "elsewhere")}, "Other");
    struct Case {
        const char* folder;
        std::uint32_t uid;
        bool has_row;
        std::optional<std::string> raw;
    };
    // A row is found only by its account, folder and uid together; a missing row gives no summary
    // and no body, and a header-only row gives a summary without a body.
    const Case cases[] = {
        {"INBOX", 1, true, "From: a\r\n\r\nbody"},
        {"INBOX", 2, true, std::nullopt},  // header only
        {"INBOX", 3, true, ""},            // an empty body is still a body
        {"INBOX", 9, false, std::nullopt},
        {"INBOX", 4, false, std::nullopt},  // the key holds the folder
        {"Other", 4, true, "elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.uid));
        auto read = cache_read_message(db(), kAccount, c.folder, c.uid);
        ASSERT_TRUE(read.ok()) << read.error().text;
        ASSERT_EQ(read->summary.has_value(), c.has_row);
        if (c.has_row) {
            EXPECT_EQ(read->summary->uid, c.uid);
            EXPECT_EQ(read->summary->subject, "Subject " + std::to_string(c.uid));
            EXPECT_EQ(read->summary->has_body, c.raw.has_value());
        }
        EXPECT_EQ(read->raw, c.raw);
    }
    auto other_account = cache_read_message(db(), "acc-2", "INBOX", 1);
    ASSERT_TRUE(other_account.ok());
    EXPECT_FALSE(other_account->summary);
}

TEST_F(CacheReadsTest, ABodyOfAnotherTypeNamesItsColumnAndType) {
    // Each sentence names the column by its index 15 and name raw, and the storage type found in
    // place of a blob.
    const std::pair<const char*, const char*> cases[] = {
        {"'text'", "Column 15 (raw) holds text where a blob was expected."},
        {"7", "Column 15 (raw) holds an integer where a blob was expected."},
        {"1.5", "Column 15 (raw) holds a real number where a blob was expected."},
    };
    for (const auto& [value, sentence] : cases) {
        SCOPED_TRACE(value);
        exec("DELETE FROM messages");
        store({message(1, 10, "body")});
        exec(std::string("UPDATE messages SET raw = ") + value);
        auto read = cache_read_message(db(), kAccount, "INBOX", 1);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().text, sentence);
    }
}

TEST_F(CacheReadsTest, StarredListCrossesFoldersNewestFirstAndStopsAtTheListingLimit) {
    auto starred = [](std::uint32_t uid, std::int64_t date) {
        FetchedMessage fetched = message(uid, date);
        fetched.summary.is_starred = true;
        return fetched;
    };
    // uid 2 is not starred and acc-2's uid 9 belongs to another account, so neither may appear.
    store({starred(1, 100), message(2, 500), starred(3, 300)});
    store({starred(7, 300), starred(8, 200)}, "Other");
    store({starred(9, 900)}, "INBOX", "acc-2");
    auto listed = cache_list_starred(db(), kAccount);
    ASSERT_TRUE(listed.ok()) << listed.error().text;
    std::vector<std::pair<std::string, std::uint32_t>> seen;
    for (const auto& summary : *listed) seen.emplace_back(summary.folder, summary.uid);
    // uid 7 and uid 3 are both dated 300; the expected order lists uid 7 first.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{
                        {"Other", 7}, {"INBOX", 3}, {"Other", 8}, {"INBOX", 1}}));

    std::vector<FetchedMessage> many;
    // kMessageListLimit + 5 starred rows in one extra folder check that the cap applies to the
    // combined list.
    for (std::uint32_t uid = 100; uid < 100 + kMessageListLimit + 5; ++uid)
        many.push_back(starred(uid, uid));
    store(many, "Many");
    listed = cache_list_starred(db(), kAccount);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), static_cast<std::size_t>(kMessageListLimit));
}

}  // namespace
}  // namespace quibel
