/*
 * Tests cache_merge_refresh, which folds one refresh page into an account's cached folder rows and
 * message rows in the fixture's database. Each test seeds the cache, builds a RefreshPage by hand,
 * and merges it at time 5000 along with the UIDs the cache held when the job began. It then reads
 * back folder rows, UIDs and flags. The cases cover which folder values a page may overwrite, a
 * reset limited to the target folder, and how vanished, checked and fetched rows combine with a
 * deletion made here in the meantime.
 */
#include "store/cache_refresh.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cache_fixture.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"

namespace quibel {
namespace {

using testing::CacheFixture;
using testing::message;

// Every helper and query in these tests works on this one account.
constexpr const char* kAccount = "acc-1";

// Builds a folder row whose name equals its path, with "/" as delimiter; uid_validity may be left
// absent.
Folder folder(std::string path, FolderKind kind, std::uint32_t unread, std::uint32_t total,
              std::optional<std::uint32_t> uid_validity) {
    Folder f;
    // The name is copied before the path is moved from; with the two lines swapped, the name would
    // get a moved-from, unspecified value.
    f.name = path;
    f.path = std::move(path);
    f.kind = kind;
    f.delimiter = "/";
    f.unread = unread;
    f.total = total;
    f.uid_validity = uid_validity;
    return f;
}

class CacheRefreshTest : public CacheFixture {
protected:
    // Seeds messages straight into the cache, in INBOX unless another path is given, so a merge
    // has earlier rows to work against.
    void store(const std::vector<FetchedMessage>& batch, const std::string& path = "INBOX") {
        auto stored = cache_store_messages(db(), kAccount, path, batch);
        ASSERT_TRUE(stored.ok()) << stored.error().text;
    }
    // cached_before is the UID set the cache held when the refresh job began; 5'000 is the merge
    // time, which later shows up as the folder's updated_at.
    void merge(const RefreshPage& page, const std::set<std::uint32_t>& cached_before) {
        auto merged = cache_merge_refresh(db(), kAccount, page, cached_before, 5'000);
        ASSERT_TRUE(merged.ok()) << merged.error().text;
    }
    // On a failed read this records a non-fatal failure and returns an empty set, so the
    // comparison that follows fails too.
    std::set<std::uint32_t> uids(const std::string& path = "INBOX") {
        auto cached = cache_folder_uids(db(), kAccount, path);
        EXPECT_TRUE(cached.ok());
        return cached.ok() ? cached->all : std::set<std::uint32_t>{};
    }
    // The returned pointer points into `folders` and is valid only while that vector lives.
    const Folder* find(const std::vector<Folder>& folders, const std::string& path) {
        for (const auto& f : folders)
            if (f.path == path) return &f;
        return nullptr;
    }
};

TEST_F(CacheRefreshTest, FolderRowsKeepWhatTheServerWasNotAskedThisTime) {
    // Four rows seeded at time 1000, each with its own counts and UIDVALIDITY, so the merge's
    // choice between old and new values can be told apart.
    ASSERT_TRUE(replace_folder_rows(db(), kAccount,
                                    {folder("INBOX", FolderKind::inbox, 1, 2, 10),
                                     folder("Work", FolderKind::custom, 4, 9, 20),
                                     folder("Sent", FolderKind::sent, 0, 5, 30),
                                     folder("Gone", FolderKind::custom, 1, 1, 40)},
                                    1'000)
                    .ok());
    // The job counts the target and the special folders and knows only the
    // target's UIDVALIDITY; "work" differs from "Work" only in case.
    const std::vector<Folder> listed = {
        folder("INBOX", FolderKind::inbox, 3, 7, 11), folder("Work", FolderKind::custom, 0, 0, std::nullopt),
        folder("work", FolderKind::custom, 0, 0, std::nullopt), folder("Sent", FolderKind::sent, 2, 6, std::nullopt)};
    RefreshPage page;
    page.folders = listed;
    page.folder = "INBOX";
    page.uid_validity = 11;
    // No messages and an empty cached-before set, so only the folder rows change.
    merge(page, {});

    auto rows = cache_list_folders(db(), kAccount);
    ASSERT_TRUE(rows.ok()) << rows.error().text;
    // Four rows: Gone is dropped because the listing omits it, and the case-distinct "work" is
    // added as a row of its own.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ(find(*rows, "Gone"), nullptr);
    struct Expected {
        const char* path;
        std::uint32_t unread, total;
        std::optional<std::uint32_t> uid_validity;
    };
    // INBOX, the target, takes the page's counts and UIDVALIDITY 11; Work keeps 4 and 9 rather
    // than the listing's zeros; Sent takes the new counts 2 and 6 but keeps UIDVALIDITY 30, since
    // the page has none for it.
    const Expected expected[] = {{"INBOX", 3, 7, 11},
                                 {"Work", 4, 9, 20},
                                 {"work", 0, 0, std::nullopt},
                                 {"Sent", 2, 6, 30}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const Folder* row = find(*rows, e.path);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->unread, e.unread);
        EXPECT_EQ(row->total, e.total);
        EXPECT_EQ(row->uid_validity, e.uid_validity);
    }
}

TEST_F(CacheRefreshTest, AResetClearsOnlyTheTargetBeforeItsPageIsStored) {
    // INBOX holds 1, 2 and 3 and Other holds 1; the reset must empty INBOX, store UID 2 from the
    // page, and leave Other alone.
    store({message(1, 1, "old body"), message(2, 2), message(3, 3)});
    store({message(1, 1)}, "Other");
    const std::vector<Folder> listed = {folder("INBOX", FolderKind::inbox, 1, 1, 99)};
    const std::vector<FetchedMessage> fetched = {message(2, 20)};
    RefreshPage page;
    page.folders = listed;
    page.folder = "INBOX";
    page.messages = fetched;
    page.uid_validity = 99;
    page.cache_reset = true;
    merge(page, {1, 2, 3});
    EXPECT_EQ(uids(), (std::set<std::uint32_t>{2}));
    EXPECT_EQ(uids("Other"), (std::set<std::uint32_t>{1}));
    // The target's folder row takes the UIDVALIDITY that came with the reset.
    EXPECT_EQ(query_int("SELECT uid_validity FROM folders WHERE path = 'INBOX'"), 99);
}

TEST_F(CacheRefreshTest, ThePageFollowsTheServerAndKeepsWhatThisProgramRemovedMeanwhile) {
    FetchedMessage starred = message(5, 5);
    starred.summary.is_starred = true;
    // UIDs 1 to 6, with 5 starred; the cached-before set passed to the merge still lists 6.
    store({message(1, 1), message(2, 2), message(3, 3), message(4, 4), starred, message(6, 6)});
    // Deleted here while the job ran: the page's copy must not bring it back.
    ASSERT_TRUE(cache_delete_message(db(), kAccount, "INBOX", 6).ok());

    const std::vector<Folder> listed = {folder("INBOX", FolderKind::inbox, 2, 5, 7)};
    FetchedMessage paged = message(4, 4);
    paged.summary.is_read = true;
    // UID 6 comes back in the page although it was deleted here, and 4 comes back marked read.
    const std::vector<FetchedMessage> fetched = {message(7, 7), message(6, 6), paged};
    const std::vector<std::uint32_t> vanished = {1};
    const std::vector<std::uint32_t> present = {2, 3, 4, 7};
    const std::vector<std::uint32_t> unread = {3, 4};  // the page's own answer for 4 wins
    const std::vector<std::uint32_t> starred_now = {2};
    RefreshPage page;
    page.folders = listed;
    page.folder = "INBOX";
    page.messages = fetched;
    page.uid_validity = 7;
    page.vanished = vanished;
    // The check covers UIDs from 2 up: present UIDs outside unread end read, and those in starred
    // end starred.
    page.checked =
        CheckedRows{.from = 2, .present = present, .unread = unread, .starred = starred_now};
    merge(page, {1, 2, 3, 4, 5, 6});

    // UID 1 goes by the vanished list; 6 stays gone because it was cached before the job but is no
    // longer there; 5 stays although the check did not find it; 7 is new.
    EXPECT_EQ(uids(), (std::set<std::uint32_t>{2, 3, 4, 5, 7}));
    struct Expected {
        std::uint32_t uid;
        MessageFlags flags;
    };
    const Expected expected[] = {
        {2, {.is_read = true, .is_starred = true}},
        {3, {.is_read = false, .is_starred = false}},
        {4, {.is_read = true, .is_starred = false}},
        {5, {.is_read = false, .is_starred = true}},  // not found by the check: left as it was
        {7, {.is_read = false, .is_starred = false}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.uid);
        auto flags = cache_read_flags(db(), kAccount, "INBOX", e.uid);
        ASSERT_TRUE(flags.ok() && flags->has_value());
        EXPECT_EQ(**flags, e.flags);
    }
    // The unread count 2 comes from the listing: the cached rows hold three unread UIDs (3, 5 and
    // 7).
    EXPECT_EQ(query_int("SELECT unread FROM folders WHERE path = 'INBOX'"), 2);
    EXPECT_EQ(query_int("SELECT total FROM folders WHERE path = 'INBOX'"), 5);
    EXPECT_EQ(query_int("SELECT updated_at FROM folders WHERE path = 'INBOX'"), 5'000);
}

}  // namespace
}  // namespace quibel
