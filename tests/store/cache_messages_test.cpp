/*
 * Tests the message rows of the cache: storing fetched batches into a folder, listing them newest
 * first, merging a refetch into a cached row, keeping each folder to its newest rows, tracking
 * which uids have bodies, forgetting and deleting messages, and flag changes that move the
 * folder's unread and total counters. Each test uses a real mail.db from CacheFixture, and folder
 * rows are written with raw SQL by folder_row because only their counters matter here. Failures
 * are compared by SQLite's own text, and after a failed batch no row of it may remain and the
 * connection must be back in autocommit.
 */
#include "store/cache_messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "cache_fixture.h"

namespace quibel {
namespace {

using testing::CacheFixture;
using testing::message;

constexpr const char* kAccount = "acc-1";

class CacheMessagesTest : public CacheFixture {
protected:
    void store(const std::vector<FetchedMessage>& batch, const std::string& folder = "INBOX") {
        auto stored = cache_store_messages(db(), kAccount, folder, batch);
        ASSERT_TRUE(stored.ok()) << stored.error().text;
    }

    std::vector<MessageSummary> list(const std::string& folder = "INBOX") {
        auto listed = cache_list_messages(db(), kAccount, folder);
        EXPECT_TRUE(listed.ok()) << listed.error().text;
        return listed.ok() ? *listed : std::vector<MessageSummary>{};
    }

    std::vector<std::uint32_t> listed_uids(const std::string& folder = "INBOX") {
        std::vector<std::uint32_t> uids;
        for (const auto& summary : list(folder)) uids.push_back(summary.uid);
        return uids;
    }

    // Reads the raw column directly for a uid in any folder; NULL gives none, while a stored
    // zero-length blob gives an empty string, since sqlite3_column_blob returns null for zero
    // bytes and the data guard covers that.
    std::optional<std::string> raw_of(std::uint32_t uid) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db(), "SELECT raw FROM messages WHERE uid = ?1", -1, &statement,
                           nullptr);
        sqlite3_bind_int64(statement, 1, uid);
        std::optional<std::string> raw;
        if (sqlite3_step(statement) == SQLITE_ROW &&
            sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            auto data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            raw = std::string(data ? data : "", sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
        return raw;
    }

    // One folder row with the given counters, as a refresh leaves it.
    void folder_row(std::int64_t unread, std::int64_t total, const std::string& path = "INBOX") {
        // INSERT OR REPLACE resets the counters when a row for the same account and path already
        // exists; name and kind are fixed filler.
        exec("INSERT OR REPLACE INTO folders (account_id, path, name, kind, unread, total, "
             "updated_at) VALUES ('" + std::string(kAccount) + "', '" + path + "', 'x', "
             "'inbox', " + std::to_string(unread) + ", " + std::to_string(total) + ", 0)");
    }
    // -1 stands for a missing INBOX row, so such a case fails visibly instead of reading a
    // counter.
    std::int64_t unread() {
        return query_int("SELECT unread FROM folders WHERE path = 'INBOX'").value_or(-1);
    }
    std::int64_t total() {
        return query_int("SELECT total FROM folders WHERE path = 'INBOX'").value_or(-1);
    }
};

// Messages uid first..first+n-1, each dated by its uid.
std::vector<FetchedMessage> numbered(std::uint32_t first, std::uint32_t n) {
    std::vector<FetchedMessage> batch;
    // With first 5 and n 3 this yields uids 5, 6 and 7, dated 5, 6 and 7.
    for (std::uint32_t uid = first; uid < first + n; ++uid) batch.push_back(message(uid, uid));
    return batch;
}

TEST_F(CacheMessagesTest, ListsStoredMessagesNewestFirstWithEveryField) {
    std::vector<FetchedMessage> batch = {message(1, 100, "From: a\r\n\r\nbody"), message(2, 300),
                                         message(3, 200), message(4, 300), message(5, 50, "")};
    // The folder argument decides where a message is kept, not the summary.
    batch[1].summary.folder = "Elsewhere";
    batch[0].summary.has_attachments = true;
    batch[0].summary.is_read = true;
    batch[2].summary.is_starred = true;
    // A negative date and the smallest int64 internal_date check that signed values survive
    // storage.
    batch[3].summary.date = -5'000;
    batch[3].summary.internal_date = std::numeric_limits<std::int64_t>::min();
    batch[4].summary.message_id.reset();
    batch[4].summary.to.clear();
    // The largest uint64 size and uint32 uid check the unsigned extremes the same way.
    batch[4].summary.size = std::numeric_limits<std::uint64_t>::max();
    batch[4].summary.uid = std::numeric_limits<std::uint32_t>::max();
    store(batch);

    std::vector<MessageSummary> expected;
    // Dates are 100, 300, 200, -5'000 and 50 for indices 0 to 4, so newest first gives indices 1,
    // 2, 0, 4, 3.
    for (std::size_t i : {1, 2, 0, 4, 3}) {
        MessageSummary summary = batch[i].summary;
        summary.folder = "INBOX";
        summary.has_body = batch[i].raw.has_value();  // an empty body is still a body
        expected.push_back(summary);
    }
    EXPECT_EQ(list(), expected);
    EXPECT_TRUE(list("Elsewhere").empty());
    EXPECT_TRUE(list("inbox").empty()) << "folder paths compare exactly";
    // The same folder under another account holds nothing of acc-1's rows.
    auto other_account = cache_list_messages(db(), "acc-2", "INBOX");
    ASSERT_TRUE(other_account.ok());
    EXPECT_TRUE(other_account->empty());
}

TEST_F(CacheMessagesTest, EqualDatesListByDescendingUidAndTheListingStopsAt400) {
    std::vector<FetchedMessage> batch = numbered(1, 450);
    batch[9].summary.date = batch[10].summary.date;  // uids 10 and 11 share a date
    store(batch);
    // 450 rows dated by uid list from 450 down to 51, which is 400 rows; the 50 oldest, including
    // the tied uids 10 and 11, fall outside the listing.
    std::vector<std::uint32_t> uids = listed_uids();
    ASSERT_EQ(uids.size(), 400u);
    EXPECT_EQ(uids.front(), 450u);
    EXPECT_EQ(uids.back(), 51u);

    // All three share date 7, so the tie is broken by uid, highest first, whatever order they were
    // stored in.
    store({message(1000, 7), message(1001, 7), message(999, 7)}, "Small");
    EXPECT_EQ(listed_uids("Small"), (std::vector<std::uint32_t>{1001, 1000, 999}));
}

TEST_F(CacheMessagesTest, MergeKeepsWhatOnlyTheBodyCouldTell) {
    FetchedMessage cached = message(7, 1'000, "cached body");
    cached.summary.has_attachments = true;
    cached.summary.preview = "From the body";
    cached.summary.message_id = "old@example.org";

    FetchedMessage header_only = message(7, 2'000);
    header_only.summary.subject = "Changed subject";
    header_only.summary.size = 5;
    header_only.summary.is_read = true;
    header_only.summary.is_starred = true;
    header_only.summary.has_attachments = false;
    header_only.summary.preview = "";
    header_only.summary.message_id.reset();

    FetchedMessage header_with_text = header_only;
    header_with_text.summary.preview = "New preview";
    header_with_text.summary.message_id = "new@example.org";

    FetchedMessage whole = header_only;
    whole.raw = "new body";

    struct Case {
        const char* name;
        FetchedMessage incoming;
        bool has_attachments;
        std::string preview;
        std::string message_id;
        std::string raw;
    };
    // An empty preview, a missing message_id and a false has_attachments from a header fetch keep
    // the cached values, while a non-empty preview or id replaces them; a whole message replaces
    // body and has_attachments but still keeps preview and id when its own are empty.
    const Case cases[] = {
        {"header only", header_only, true, "From the body", "old@example.org", "cached body"},
        {"header with preview and id", header_with_text, true, "New preview", "new@example.org",
         "cached body"},
        {"whole message", whole, false, "From the body", "old@example.org", "new body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first makes each case merge into a fresh copy of cached.
        exec("DELETE FROM messages");
        store({cached});
        store({c.incoming});
        std::vector<MessageSummary> listed = list();
        ASSERT_EQ(listed.size(), 1u);
        const MessageSummary& row = listed[0];
        // These always follow the latest fetch.
        EXPECT_EQ(row.subject, "Changed subject");
        EXPECT_EQ(row.date, 2'000);
        EXPECT_EQ(row.internal_date, 2'001);
        EXPECT_EQ(row.size, 5u);
        EXPECT_TRUE(row.is_read);
        EXPECT_TRUE(row.is_starred);
        // These survive a fetch that could not know them.
        EXPECT_EQ(row.has_attachments, c.has_attachments);
        EXPECT_EQ(row.preview, c.preview);
        EXPECT_EQ(row.message_id, c.message_id);
        // In every case the row still has a body, either the cached one or the new one.
        EXPECT_TRUE(row.has_body);
        EXPECT_EQ(raw_of(7), c.raw);
    }
}

TEST_F(CacheMessagesTest, StoreKeepsEachFolderAtItsNewest500) {
    // Archive's three rows check that the limit is counted per folder.
    store(numbered(5'000, 3), "Archive");
    // 520 rows dated 1 to 520 leave the newest 500 in INBOX, uids 21 to 520.
    store(numbered(1, 520));
    EXPECT_EQ(count("folder = 'INBOX'"), 500);
    EXPECT_EQ(query_int("SELECT min(uid) FROM messages WHERE folder = 'INBOX'"), 21);

    // Older messages that do not fit are gone at once.
    std::vector<FetchedMessage> older;
    // Date -1 is older than the oldest kept date of 21, so all ten fall outside the 500 within the
    // same store.
    for (std::uint32_t uid = 1'001; uid <= 1'010; ++uid) older.push_back(message(uid, -1));
    store(older);
    EXPECT_EQ(count("folder = 'INBOX'"), 500);
    EXPECT_EQ(count("uid > 1000 AND uid < 2000"), 0);
    EXPECT_EQ(count("folder = 'Archive'"), 3);

    // An empty batch does nothing at all, not even the prune.
    exec("INSERT INTO messages (account_id, folder, uid, date) "
         "SELECT account_id, folder, uid + 10000, date FROM messages "
         "WHERE folder = 'INBOX' LIMIT 10");
    // The ten copies with uid + 10000 reach 510 rows without going through the store, so only a
    // skipped prune leaves 510 afterwards.
    store({});
    EXPECT_EQ(count("folder = 'INBOX'"), 510);
}

TEST_F(CacheMessagesTest, FailedStoreKeepsNoRowOfTheBatch) {
    store(numbered(1, 3));
    // Adds 502 more rows, uids 101 to 602, giving 505 in INBOX, more than the 500 a successful
    // store would keep.
    exec("WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n "
         "WHERE value < 502) INSERT INTO messages (account_id, folder, uid, date) "
         "SELECT 'acc-1', 'INBOX', value + 100, value FROM n");
    // The trigger refuses uid 9, the last element of the batch 1, 7, 8, 9, so the change to uid 1
    // and the new uids 7 and 8 must all be undone with it.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.uid = 9 "
         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");

    std::vector<FetchedMessage> batch = numbered(7, 3);
    FetchedMessage changed = message(1, 1);
    changed.summary.subject = "Changed";
    batch.insert(batch.begin(), changed);
    auto stored = cache_store_messages(db(), kAccount, "INBOX", batch);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text, "refused by test");

    EXPECT_EQ(count("folder = 'INBOX'"), 505) << "no row added and the prune has not run";
    // uid 1 was already cached, so its changed subject would be an update of a kept row; it must
    // be gone as well.
    EXPECT_EQ(count("subject = 'Changed'"), 0);
    EXPECT_NE(sqlite3_get_autocommit(db()), 0) << "the transaction was rolled back";
}

TEST_F(CacheMessagesTest, BodyTooLargeForSqliteFailsTheBatchInsteadOfDroppingTheBody) {
    // Caps every string or blob on this connection at 4'096 bytes, so the 8'192-byte body is
    // refused.
    sqlite3_limit(db(), SQLITE_LIMIT_LENGTH, 4'096);
    std::vector<FetchedMessage> batch = {message(1, 1, "small"),
                                         message(2, 2, std::string(8'192, 'x'))};
    auto stored = cache_store_messages(db(), kAccount, "INBOX", batch);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text, "string or blob too big");
    // count("1") counts every row; not even the small first message is kept.
    EXPECT_EQ(count("1"), 0);
}

TEST_F(CacheMessagesTest, UidsWithBodyCountEmptyBodiesAndSurviveHeaderFetches) {
    store({message(1, 1, "body"), message(2, 2), message(3, 3, "")});
    // Other also holds a uid 1, which must not show up in INBOX's sets.
    store({message(1, 1), message(4, 4, "body")}, "Other");
    // A later header-only fetch of uid 1 keeps its stored body, so uid 1 stays in with_body.
    store({message(1, 1)});
    auto uids = cache_folder_uids(db(), kAccount, "INBOX");
    ASSERT_TRUE(uids.ok()) << uids.error().text;
    EXPECT_EQ(uids->all, (std::set<std::uint32_t>{1, 2, 3}));
    // uid 3's empty body counts as a body; uid 2 never had one.
    EXPECT_EQ(uids->with_body, (std::set<std::uint32_t>{1, 3}));
}

TEST_F(CacheMessagesTest, ForgottenMessagesGoFromTheirFolderOnly) {
    store({message(1, 1, "body"), message(2, 2), message(3, 3)});
    store({message(2, 2)}, "Other");
    // An empty uid list succeeds and removes nothing.
    ASSERT_TRUE(cache_forget_messages(db(), kAccount, "INBOX", {}).ok());
    // uid 9 has no row and causes no error; uid 2 goes from INBOX but its copy in Other stays.
    auto forgotten = cache_forget_messages(db(), kAccount, "INBOX", {1, 2, 9});
    ASSERT_TRUE(forgotten.ok()) << forgotten.error().text;
    EXPECT_EQ(listed_uids(), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(cache_folder_uids(db(), kAccount, "Other")->all, (std::set<std::uint32_t>{2}));
}

TEST_F(CacheMessagesTest, ReadFlagsOfCachedAndMissingMessages) {
    FetchedMessage starred = message(2, 2);
    starred.summary.is_starred = true;
    store({message(1, 1), starred});
    exec("UPDATE messages SET is_read = 2 WHERE uid = 1");  // not 0 counts as set

    // The result wraps an optional: a cached row gives its flags, a missing uid gives none.
    auto read = cache_read_flags(db(), kAccount, "INBOX", 1);
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(*read, (MessageFlags{.is_read = true, .is_starred = false}));
    read = cache_read_flags(db(), kAccount, "INBOX", 2);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (MessageFlags{.is_read = false, .is_starred = true}));
    read = cache_read_flags(db(), kAccount, "INBOX", 3);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->has_value());
}

TEST_F(CacheMessagesTest, FlagChangesMoveTheUnreadCounter) {
    struct Case {
        const char* name;
        std::optional<int> stored_read;  // none: no cached row
        int unread_before;
        bool is_read;
        bool is_starred;
        int unread_after;
    };
    // unread drops by one when a stored unread row turns read, rises by one when a read row turns
    // unread, stops at zero, and stays put without a cached row; "unreading at zero" starts at 0
    // and ends at 1.
    const Case cases[] = {
        {"reading an unread message", 0, 3, true, false, 2},
        {"reading a read message again", 1, 3, true, false, 3},
        {"a stored 2 counts as read", 2, 3, true, true, 3},
        {"starring only", 0, 3, false, true, 3},
        {"unreading at zero", 1, 0, false, false, 1},
        {"reading at zero", 0, 0, true, false, 0},
        {"no cached row", std::nullopt, 3, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM messages");
        // total is set to 10 and must come out unchanged, since flag changes move only unread.
        folder_row(c.unread_before, 10);
        if (c.stored_read) {
            store({message(5, 5)});
            // Written by SQL so a stored value other than 0 or 1 can be tried.
            exec("UPDATE messages SET is_read = " + std::to_string(*c.stored_read));
        }
        auto updated = cache_update_flags(db(), kAccount, "INBOX", 5, c.is_read, c.is_starred);
        ASSERT_TRUE(updated.ok()) << updated.error().text;
        EXPECT_EQ(unread(), c.unread_after);
        EXPECT_EQ(total(), 10);
        auto flags = cache_read_flags(db(), kAccount, "INBOX", 5);
        ASSERT_TRUE(flags.ok());
        if (c.stored_read) {
            EXPECT_EQ(*flags, (MessageFlags{.is_read = c.is_read, .is_starred = c.is_starred}));
        } else {
            EXPECT_FALSE(flags->has_value()) << "no row appears";
        }
    }
}

TEST_F(CacheMessagesTest, DeletingCountsTheFolderDown) {
    struct Case {
        const char* name;
        std::optional<int> stored_read;  // none: no cached row
        int unread_before, total_before;
        int unread_after, total_after;
    };
    // A deleted cached row lowers total by one and unread by one only if it was unread; without a
    // row both stay, and counters already at zero stay at zero.
    const Case cases[] = {
        {"an unread message", 0, 5, 10, 4, 9},
        {"a read message", 1, 5, 10, 5, 9},
        {"no cached row", std::nullopt, 5, 10, 5, 10},
        {"counters already at zero", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM messages");
        folder_row(c.unread_before, c.total_before);
        // uid 6 in INBOX and uid 5 in Other must survive, showing the delete matches both folder
        // and uid.
        store({message(6, 6)});
        store({message(5, 5)}, "Other");
        if (c.stored_read) {
            store({message(5, 5)});
            exec("UPDATE messages SET is_read = " + std::to_string(*c.stored_read));
        }
        auto deleted = cache_delete_message(db(), kAccount, "INBOX", 5);
        ASSERT_TRUE(deleted.ok()) << deleted.error().text;
        EXPECT_EQ(unread(), c.unread_after);
        EXPECT_EQ(total(), c.total_after);
        EXPECT_EQ(listed_uids(), std::vector<std::uint32_t>{6});
        EXPECT_EQ(listed_uids("Other"), std::vector<std::uint32_t>{5});
    }
}

TEST_F(CacheMessagesTest, PurgeRemovesEverythingOfOneAccountOnly) {
    store(numbered(1, 4));
    store(numbered(1, 2), "Sent");
    folder_row(1, 4);
    // acc-2 gets the same folder and uids, so only the account column tells the rows apart.
    ASSERT_TRUE(cache_store_messages(db(), "acc-2", "INBOX", numbered(1, 3)).ok());
    exec("INSERT INTO folders (account_id, path, name, kind, updated_at) "
         "VALUES ('acc-2', 'INBOX', 'Inbox', 'inbox', 0)");

    ASSERT_TRUE(cache_purge_account(db(), kAccount).ok());
    EXPECT_EQ(count("account_id = 'acc-1'"), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM folders WHERE account_id = 'acc-1'"), 0);
    EXPECT_EQ(count("account_id = 'acc-2'"), 3);
    EXPECT_EQ(query_int("SELECT count(*) FROM folders WHERE account_id = 'acc-2'"), 1);
}

TEST_F(CacheMessagesTest, UnreadableRecipientListGivesNoRecipients) {
    // Each text is either not JSON or JSON of the wrong shape: trailing text after a list, an
    // object missing email, a lone object, a list of lists, or nothing at all.
    const char* texts[] = {"not json", "[]x", R"([{"name":"A"}])", R"({"name":"A","email":"a"})",
                           R"([["A"]])", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        exec("DELETE FROM messages");
        store({message(1, 1)});
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db(), "UPDATE messages SET to_json = ?1", -1, &statement, nullptr);
        // SQLITE_STATIC is enough because text outlives the step that reads it.
        sqlite3_bind_text(statement, 1, text, -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        std::vector<MessageSummary> listed = list();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].to.empty());
        // The rest of the row still reads, so an unreadable recipient list costs only the
        // recipients.
        EXPECT_EQ(listed[0].subject, "Subject 1");
    }
}

TEST_F(CacheMessagesTest, ColumnOfTheWrongTypeFailsTheWholeListing) {
    struct Case {
        const char* column;
        const char* value;
    };
    // Unlike to_json, these columns fail the whole listing when their storage type is wrong, and
    // the error names the column.
    const Case cases[] = {{"date", "'soon'"}, {"size", "1.5"}, {"preview", "x'41'"},
                          {"is_read", "'yes'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        exec("DELETE FROM messages");
        store(numbered(1, 3));
        exec(std::string("UPDATE messages SET ") + c.column + " = " + c.value + " WHERE uid = 2");
        auto listed = cache_list_messages(db(), kAccount, "INBOX");
        ASSERT_FALSE(listed.ok());
        EXPECT_NE(listed.error().text.find(c.column), std::string::npos) << listed.error().text;
    }
}

TEST_F(CacheMessagesTest, ReadOnlyConnectionAnswersSqliteOwnText) {
    store(numbered(1, 2));
    folder_row(2, 2);
    // Closed so the read-only connection is the only one on the file.
    close_cache();
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string refused = "attempt to write a readonly database";

    EXPECT_EQ(cache_store_messages(reader, kAccount, "INBOX", numbered(3, 1)).error().text,
              refused);
    EXPECT_EQ(cache_update_flags(reader, kAccount, "INBOX", 1, true, false).error().text,
              refused);
    EXPECT_EQ(cache_delete_message(reader, kAccount, "INBOX", 1).error().text, refused);
    EXPECT_EQ(cache_purge_account(reader, kAccount).error().text, refused);
    // Reading still works on the same connection.
    auto listed = cache_list_messages(reader, kAccount, "INBOX");
    ASSERT_TRUE(listed.ok()) << listed.error().text;
    EXPECT_EQ(listed->size(), 2u);
    sqlite3_close(reader);
    open_cache();
    // None of the refused writes added or removed a row.
    EXPECT_EQ(count("1"), 2);
}

TEST_F(CacheMessagesTest, DroppedTablesAnswerSqliteOwnTextAndKeepEarlierSteps) {
    store(numbered(1, 3));
    folder_row(3, 3);
    // Only folders is gone, so each call's work on messages runs before its counter step fails.
    exec("DROP TABLE folders");
    const std::string no_folders = "no such table: folders";
    // The message row changes before the counter statement fails.
    EXPECT_EQ(cache_update_flags(db(), kAccount, "INBOX", 1, true, false).error().text,
              no_folders);
    // uid 1 reads as read although the call reported failure, so the message change is not undone.
    EXPECT_TRUE(cache_read_flags(db(), kAccount, "INBOX", 1)->value().is_read);
    EXPECT_EQ(cache_delete_message(db(), kAccount, "INBOX", 2).error().text, no_folders);
    // uid 2 was removed the same way, leaving 3 and 1 newest first.
    EXPECT_EQ(listed_uids(), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(cache_purge_account(db(), kAccount).error().text, no_folders);
    // The purge removed every message row before failing on folders.
    EXPECT_EQ(count("1"), 0);

    // With messages gone too, every message call fails with SQLite's own text.
    exec("DROP TABLE messages");
    const std::string no_messages = "no such table: messages";
    EXPECT_EQ(cache_store_messages(db(), kAccount, "INBOX", numbered(1, 1)).error().text,
              no_messages);
    EXPECT_EQ(cache_list_messages(db(), kAccount, "INBOX").error().text, no_messages);
    EXPECT_EQ(cache_folder_uids(db(), kAccount, "INBOX").error().text, no_messages);
    EXPECT_EQ(cache_forget_messages(db(), kAccount, "INBOX", {1}).error().text, no_messages);
    EXPECT_EQ(cache_read_flags(db(), kAccount, "INBOX", 1).error().text, no_messages);
}

}  // namespace
}  // namespace quibel
