// Folder classification, naming, order, repeats and special folders; the
// refresh's choice of target folder.
#include <gtest/gtest.h>

#include <tuple>

#include "imap_service/folders.h"
#include "imap_service/refresh.h"

namespace quibel::imap {
namespace {

// ListedName stores path, delimiter, attributes in that order; the helper takes attributes second
// so most rows can leave the delimiter at its "/" default.
ListedName named(std::string path, std::vector<std::string> attributes = {},
                 std::optional<std::string> delimiter = "/") {
    return ListedName{std::move(path), std::move(delimiter), std::move(attributes)};
}

TEST(FoldersTest, KindComesFromAttributesThenInboxThenName) {
    using enum FolderKind;
    struct Row {
        ListedName name;
        FolderKind kind;
    };
    const std::vector<Row> rows = {
        {named("Papierkorb", {"\\HasNoChildren", "\\Trash"}), trash},
        {named("Gesendet", {"\\sent"}), sent},  // lower-case attributes from some servers
        {named("Both", {"\\Junk", "\\Trash"}), junk},
        {named("Both", {"\\Trash", "\\Junk"}), trash},
        {named("[Mail]/All Mail", {"\\All"}), all},
        {named("inbox"), inbox},
        {named("INBOX/Sent"), sent},
        {named("INBOX/Sub"), custom},
        {named("Deleted Items"), trash},
        {named("Deleted"), custom},
        {named("INBOX.Sent Items", {}, "."), sent},
        {named("INBOX.Sent Items", {}, "/"), custom},
        {named("Archive/2023"), custom},
        {named("Archive"), archive},
        {named("SPAM"), junk},
        {named("Work/Starred", {}, std::nullopt), flagged},  // no delimiter: split at "/"
    };
    // Streaming the path into the failure message names the row that went wrong.
    for (const auto& row : rows)
        EXPECT_EQ(classify_folder(row.name), row.kind) << row.name.path;
}

// Decoding never fails. "&-" becomes a literal ampersand, and a run that is unclosed, holds a lone
// high surrogate, or whose bits do not make whole 16-bit units is copied out exactly as written. A
// bare "&" with no run after it also stays, and runs may sit between plain letters, as in
// "a&AGEAYgBj-z".
TEST(FoldersTest, ModifiedUtf7Decoding) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"&ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Caf&AOk-", "Caf\xC3\xA9"},
        {"Tom &- Jerry", "Tom & Jerry"},
        {"A&B", "A&B"},
        {"ends&", "ends&"},
        {"&2D3eAA-", "\xF0\x9F\x98\x80"},   // surrogate pair
        {"&2D0-", "&2D0-"},                 // lone high surrogate stays as written
        {"&AGE", "&AGE"},                   // unclosed run
        {"&A-", "&A-"},                     // not Base64 of whole code units
        {"a&AGEAYgBj-z", "aabcz"},
        {"", ""},
    };
    for (const auto& [input, expected] : rows) EXPECT_EQ(decode_modified_utf7(input), expected) << input;
}

// The expected order puts INBOX first and groups folders by kind, then by path within a kind. The
// \Noselect folder is dropped, and the exact repeat of "Work" is kept once. "work", which differs
// only in case, stays as a folder of its own. Each name is the last path segment, decoded from
// modified UTF-7, and INBOX is shown as "Inbox".
TEST(FoldersTest, ListingIsSortedNamedAndFreeOfRepeats) {
    auto folders = list_account_folders({
        named("Work"), named("[Gmail]", {"\\Noselect"}), named("Sent", {"\\Sent"}), named("work"),
        named("INBOX"), named("Projects/Caf&AOk-"), named("[Mail]/All Mail", {"\\All"}),
        named("Work"),  // repeated, not a neighbour of the first after sorting either
        named("Alpha", {"\\Sent"}),
    });
    // ASSERT rather than EXPECT, so the dereferences below never run on an error.
    ASSERT_TRUE(folders) << folders.error().text;
    using enum FolderKind;
    using Row = std::tuple<std::string, std::string, FolderKind>;  // path, name, kind
    std::vector<Row> order;
    for (const auto& folder : *folders) order.emplace_back(folder.path, folder.name, folder.kind);
    EXPECT_EQ(order, (std::vector<Row>{{"INBOX", "Inbox", inbox},
                                       {"Alpha", "Alpha", sent},
                                       {"Sent", "Sent", sent},
                                       {"[Mail]/All Mail", "All Mail", all},
                                       {"Projects/Caf&AOk-", "Caf\xC3\xA9", custom},
                                       {"Work", "Work", custom},
                                       {"work", "work", custom}}));
    // The delimiter is carried through from the listing. Listing alone fills no counts: total
    // stays zero and uid_validity unset.
    EXPECT_EQ((*folders)[0].delimiter, std::optional<std::string>("/"));
    EXPECT_EQ((*folders)[0].total, 0u);
    EXPECT_FALSE((*folders)[0].uid_validity);
}

// A name is left out when its path or its delimiter is not valid UTF-8, as "Odd" with its 8-bit
// delimiter shows. Each one left out gives exactly one stderr line, with its bad bytes written as
// \xNN escapes. Valid folders keep their place around them.
TEST(FoldersTest, NamesThatAreNotUtf8AreLeftOutWithOneLineEach) {
    Account account;
    account.sent_folder = "Sent";
    ::testing::internal::CaptureStderr();
    auto folders = list_account_folders({
        named("INBOX"), named("Caf\xE9", {"\\Sent"}), named("Sent", {"\\Sent"}),
        named("Odd", {}, "\xA7"), named("Trash\xC3", {"\\Trash"}), named("Caf\xC3\xA9"),
    });
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(folders) << folders.error().text;
    std::vector<std::string> paths;
    for (const auto& folder : *folders) paths.push_back(folder.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"INBOX", "Sent", "Caf\xC3\xA9"}));
    EXPECT_EQ(warnings,
              "Quibel: left out a folder whose name is not valid UTF-8: Caf\\xE9\n"
              "Quibel: left out a folder whose name is not valid UTF-8: Odd\n"
              "Quibel: left out a folder whose name is not valid UTF-8: Trash\\xC3\n");
    // An 8-bit special folder never reaches the account, so its settings stay writable.
    const Account updated = apply_special_folders(account, *folders);
    EXPECT_EQ(updated.sent_folder, "Sent");
    EXPECT_EQ(updated.trash_folder, "");
}

// An empty listing and one whose only folder is not selectable fail with the same sentence.
// "\NoSelect" here is matched like "\Noselect" above, since attribute case does not matter.
TEST(FoldersTest, NothingSelectableIsAFailure) {
    for (const auto& names : {std::vector<ListedName>{}, {named("[Gmail]", {"\\NoSelect"})}}) {
        auto folders = list_account_folders(names);
        ASSERT_FALSE(folders);
        EXPECT_EQ(folders.error().text, "This server did not return any usable mail folders.");
    }
}

// Each setting takes the first folder of its kind in listing order. Both "Sent Items" and "Sent"
// are sent folders, and the sorted listing puts "Sent" first. With no archive folder the "all"
// folder is used. A kind with no folder, here trash, keeps the account's old value.
TEST(FoldersTest, SpecialFoldersTakeTheFirstOfEachKindAndKeepOthers) {
    Account account;
    account.sent_folder = "Old Sent";
    account.trash_folder = "Old Trash";
    auto folders = list_account_folders({named("INBOX"), named("Sent Items"), named("Sent", {"\\Sent"}),
                                         named("[Mail]/All Mail", {"\\All"}), named("Drafts")});
    ASSERT_TRUE(folders);
    const Account updated = apply_special_folders(account, *folders);
    EXPECT_EQ(updated.sent_folder, "Sent");  // "sent" sorts before "sent items"
    EXPECT_EQ(updated.drafts_folder, "Drafts");
    EXPECT_EQ(updated.archive_folder, "[Mail]/All Mail");  // no archive: the "all" folder
    EXPECT_EQ(updated.trash_folder, "Old Trash");
}

TEST(FoldersTest, TargetFolderPrefersTheExactPath) {
    auto folders = list_account_folders({named("INBOX"), named("Work"), named("work"), named("Sent", {"\\Sent"}),
                                         named("Zeta")});
    ASSERT_TRUE(folders);
    // choose_target_folder returns an index into the listing, so the lambda turns it back into a
    // path.
    auto path_for = [&](std::string_view requested) {
        return (*folders)[choose_target_folder(*folders, requested)].path;
    };
    EXPECT_EQ(path_for("work"), "work");
    EXPECT_EQ(path_for("Work"), "Work");
    EXPECT_EQ(path_for("WORK"), "Work");  // no exact match: the first ignoring case
    EXPECT_EQ(path_for("inbox"), "INBOX");
    // A blank request matches nothing and takes the INBOX fallback.
    EXPECT_EQ(path_for("  "), "INBOX");
    EXPECT_EQ(path_for("Gone"), "INBOX");
    EXPECT_EQ(path_for("Work "), "INBOX");  // not trimmed: no match, falls back

    auto no_inbox = list_account_folders({named("Zeta"), named("Sent", {"\\Sent"})});
    ASSERT_TRUE(no_inbox);
    // Without INBOX the fallback is the first folder of the sorted listing. The special Sent
    // folder sorts ahead of custom "Zeta", and "Beta" ahead of "Zeta".
    EXPECT_EQ((*no_inbox)[choose_target_folder(*no_inbox, "x")].path, "Sent");
    auto only_custom = list_account_folders({named("Zeta"), named("Beta")});
    ASSERT_TRUE(only_custom);
    EXPECT_EQ((*only_custom)[choose_target_folder(*only_custom, "x")].path, "Beta");
}

}  // namespace
}  // namespace quibel::imap
