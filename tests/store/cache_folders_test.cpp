/*
 * Tests the folder rows of the cache: replace_folder_rows rewrites one account's rows,
 * cache_list_folders reads them back in display order, and cache_update_folder_counts changes the
 * counters of one row. Each test runs against a real mail.db opened by CacheFixture, writes and
 * reads rows through the replace and list helpers, and sometimes edits the table with raw SQL to
 * reach states the program never writes. Failures are checked by their exact SQLite text, which
 * the functions pass through unchanged, and a failed rewrite must leave the earlier rows and the
 * connection back in autocommit.
 */
#include "store/cache_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_fixture.h"

namespace quibel {
namespace {

using testing::CacheFixture;

constexpr const char* kAccount = "acc-1";

// Builds a folder whose name is derived from its path, so "Sent" gives "Sent name", with delimiter
// "/" and uid_validity 77 set; tests that need absent fields reset them afterwards.
Folder folder(std::string path, FolderKind kind, std::uint32_t unread = 0,
              std::uint32_t total = 0) {
    Folder f;
    f.name = path + " name";
    f.path = std::move(path);
    f.kind = kind;
    f.delimiter = "/";
    f.unread = unread;
    f.total = total;
    f.uid_validity = 77;
    return f;
}

class CacheFoldersTest : public CacheFixture {
protected:
    // Asserts success, so a failed rewrite stops the current test at once; the defaults, time
    // 1'000 and kAccount, cover most calls.
    void replace(const std::vector<Folder>& folders, std::int64_t now = 1'000,
                 const char* account = kAccount) {
        auto replaced = replace_folder_rows(db(), account, folders, now);
        ASSERT_TRUE(replaced.ok()) << replaced.error().text;
    }

    // On failure the error is recorded and an empty list returned, so the test goes on and reports
    // its mismatches.
    std::vector<Folder> list(const char* account = kAccount) {
        auto listed = cache_list_folders(db(), account);
        EXPECT_TRUE(listed.ok()) << listed.error().text;
        return listed.ok() ? *listed : std::vector<Folder>{};
    }

    std::vector<std::string> listed_paths() {
        std::vector<std::string> paths;
        for (const Folder& f : list()) paths.push_back(f.path);
        return paths;
    }
};

TEST_F(CacheFoldersTest, AccountWithoutRowsListsEmpty) {
    EXPECT_TRUE(list().empty());
}

TEST_F(CacheFoldersTest, ListsByKindRankThenPathIgnoringAsciiCase) {
    using enum FolderKind;
    replace({folder("Trash", trash), folder("projects", custom), folder("INBOX", inbox),
             folder("Zeta", custom), folder("Sent", sent), folder("Archive 2019", custom),
             folder("Starred", flagged), folder("Spam", junk), folder("All", all),
             folder("Drafts", drafts), folder("Archive", archive)});
    // A kind text this program never writes sorts and reads back as a custom folder.
    exec("UPDATE folders SET kind = 'someday' WHERE path = 'Zeta'");
    // Known kinds come first in the rank inbox, flagged, sent, drafts, archive, all, junk, trash;
    // custom folders follow by path with ASCII case ignored, so "projects" comes before "Zeta"
    // even though "Z" sorts before "p" by byte value.
    EXPECT_EQ(listed_paths(),
              (std::vector<std::string>{"INBOX", "Starred", "Sent", "Drafts", "Archive", "All",
                                        "Spam", "Trash", "Archive 2019", "projects", "Zeta"}));
    // Zeta's unknown kind text is read back as custom instead of failing the listing.
    EXPECT_EQ(list().back().kind, custom);
}

TEST_F(CacheFoldersTest, RowsKeepEveryFieldIncludingAbsentOnes) {
    // 4'294'967'295 is the largest uint32_t, so the counters must survive storage at the top of
    // their range.
    Folder bare = folder("Notes", FolderKind::custom, 4'294'967'295u, 4'294'967'295u);
    // Absent delimiter and uid_validity must come back absent, not as empty text or zero.
    bare.delimiter.reset();
    bare.uid_validity.reset();
    Folder full = folder("INBOX", FolderKind::inbox, 3, 9);
    full.uid_validity = 4'294'967'295u;
    // A name with non-ASCII bytes must come back byte for byte.
    full.name = "Posteingang \xE2\x9C\x89";
    replace({bare, full});
    // full lists before bare because inbox ranks ahead of custom, whatever order replace was
    // given.
    EXPECT_EQ(list(), (std::vector<Folder>{full, bare}));
}

TEST_F(CacheFoldersTest, ReplaceRewritesOnlyThatAccountWithOneTime) {
    replace({folder("Old", FolderKind::custom)}, 1);
    replace({folder("INBOX", FolderKind::inbox)}, 1, "acc-2");
    // This rewrite drops acc-1's "Old", while acc-2's row with the same INBOX path must stay.
    replace({folder("INBOX", FolderKind::inbox), folder("Sent", FolderKind::sent), folder("Trash", FolderKind::trash)}, 42);

    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"INBOX", "Sent", "Trash"}));
    // Every row of one rewrite carries the single time passed in, here 42.
    EXPECT_EQ(
        query_int("SELECT count(DISTINCT updated_at) FROM folders WHERE account_id = 'acc-1'"), 1);
    EXPECT_EQ(query_int("SELECT updated_at FROM folders WHERE account_id = 'acc-1'"), 42);
    EXPECT_EQ(list("acc-2").size(), 1u);

    // An empty list is a valid rewrite that clears only this account's rows.
    replace({});
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(list("acc-2").size(), 1u);
}

TEST_F(CacheFoldersTest, RepeatedPathFailsTheRewriteAndKeepsThePreviousRows) {
    replace({folder("INBOX", FolderKind::inbox), folder("Old", FolderKind::custom)});
    // The repeated "New" breaks the unique account and path pair, so the whole rewrite, including
    // the removal of "Old", must be undone.
    std::vector<Folder> repeated = {folder("INBOX", FolderKind::inbox), folder("New", FolderKind::custom),
                                    folder("New", FolderKind::custom)};
    auto replaced = replace_folder_rows(db(), kAccount, repeated, 2'000);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().text, "UNIQUE constraint failed: folders.account_id, folders.path");
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"INBOX", "Old"}));
    EXPECT_NE(sqlite3_get_autocommit(db()), 0) << "the transaction was rolled back";
}

TEST_F(CacheFoldersTest, UpdatingCounts) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::uint32_t> uid_validity;
        Folder expected;
    };
    Folder before = folder("INBOX", FolderKind::inbox, 1, 2);
    Folder counted = before;
    counted.unread = 5;
    counted.total = 50;
    Folder revalidated = counted;
    revalidated.uid_validity = 99;
    // Each case starts from before (unread 1, total 2, uid_validity 77) and applies counts 5 and
    // 50; only an exact path match changes the row, and a missing uid_validity leaves 77 in place.
    const Case cases[] = {
        {"no UIDVALIDITY keeps the stored one", "INBOX", std::nullopt, counted},
        {"a UIDVALIDITY replaces it", "INBOX", 99, revalidated},
        {"a path without a row changes nothing", "Elsewhere", 99, before},
        {"paths compare exactly", "inbox", 99, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewriting before each case resets whatever the previous case changed.
        replace({before});
        auto updated = cache_update_folder_counts(db(), kAccount, c.path, 5, 50, c.uid_validity);
        ASSERT_TRUE(updated.ok()) << updated.error().text;
        EXPECT_EQ(list(), std::vector<Folder>{c.expected});
    }
}

TEST_F(CacheFoldersTest, ColumnOfTheWrongTypeFailsTheWholeListing) {
    struct Case {
        const char* column;
        const char* value;
    };
    // Each value has a storage type the reader refuses for that column: text or a real number
    // where an integer belongs, or a blob where text belongs; the error must name the column.
    const Case cases[] = {{"unread", "'many'"}, {"uid_validity", "1.5"}, {"delimiter", "x'2F'"},
                          {"name", "x'41'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Only the Sent row is spoiled, so one bad row among good ones must fail the whole
        // listing.
        replace({folder("INBOX", FolderKind::inbox), folder("Sent", FolderKind::sent)});
        exec(std::string("UPDATE folders SET ") + c.column + " = " + c.value +
             " WHERE path = 'Sent'");
        auto listed = cache_list_folders(db(), kAccount);
        ASSERT_FALSE(listed.ok());
        EXPECT_NE(listed.error().text.find(c.column), std::string::npos) << listed.error().text;
    }
}

TEST_F(CacheFoldersTest, SqliteFailuresPassThroughUnchanged) {
    replace({folder("INBOX", FolderKind::inbox)});
    // The fixture's connection holds mail.db alone, so it is closed before a second, read-only
    // connection opens the file.
    close_cache();
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(replace_folder_rows(reader, kAccount, {folder("New", FolderKind::custom)}, 1).error().text,
              "attempt to write a readonly database");
    EXPECT_EQ(cache_update_folder_counts(reader, kAccount, "INBOX", 1, 1, 1).error().text,
              "attempt to write a readonly database");
    sqlite3_close(reader);
    open_cache();
    // The refused writes left the stored INBOX row as it was.
    EXPECT_EQ(listed_paths(), std::vector<std::string>{"INBOX"});

    exec("DROP TABLE folders");
    EXPECT_EQ(cache_list_folders(db(), kAccount).error().text, "no such table: folders");
    // Even an empty rewrite touches the table, so it fails the same way.
    EXPECT_EQ(replace_folder_rows(db(), kAccount, {}, 1).error().text, "no such table: folders");
}

}  // namespace
}  // namespace quibel
