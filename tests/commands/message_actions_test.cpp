// set_flag, move_message and delete_forever through quibel-cmd against the
// test Dovecot: the server changes first, the cache follows only after.
#include <gtest/gtest.h>

#include "commands/server_profile.h"
#include "imap_service/dovecot_support.h"
#include "platform/vault/vault.h"

namespace quibel::testing {
namespace {

using imap::testing::seed;

// Builds a set_flag request for one uid; folder defaults to INBOX and flag is passed as given, so
// cases below can send names the command refuses.
OrderedJson set_flag(const std::string& account, std::uint32_t uid, const std::string& flag, bool value,
                     const std::string& folder = "INBOX") {
    return with_payload("set_flag", {{"accountId", account}, {"folder", folder}, {"uid", uid},
                                     {"flag", flag}, {"value", value}});
}

// Always moves out of INBOX, the only folder these tests seed.
OrderedJson move(const std::string& account, std::uint32_t uid, const std::string& target) {
    return with_payload("move_message",
                        {{"accountId", account}, {"source", "INBOX"}, {"uid", uid}, {"target", target}});
}

// Deletes one uid from INBOX for good; the test checks no copy lands in Trash or Archive.
OrderedJson delete_forever(const std::string& account, std::uint32_t uid) {
    return with_payload("delete_forever", {{"accountId", account}, {"folder", "INBOX"}, {"uid", uid}});
}

// The whole answer of every action that succeeds: ok with a null value.
const OrderedJson kNull = {{"ok", nullptr}};

class MessageActionsTest : public ServerProfileTest {};

// Unread starts at 3, drops to 2 when uid 1 is read, stays at 2 for a repeated read and returns to
// 3 when uid 1 is unread again.
TEST_F(MessageActionsTest, ReadAndStarReachServerThenCache) {
    seed("INBOX", 3);
    const auto id = add_account();
    cache_messages(id, "INBOX", {1, 2, 3});

    EXPECT_EQ(ask(set_flag(id, 1, "read", true)), kNull);
    // In a maildir file's flag suffix S is seen and F is flagged, so the server side is read
    // straight from the file name.
    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "S");
    EXPECT_EQ(cached_flags(id, "INBOX", 1), (MessageFlags{true, false}));
    EXPECT_EQ(cached_folder(id, "INBOX").unread, 2u);

    // Starring keeps the read state the row has; marking read again moves no count.
    EXPECT_EQ(ask(set_flag(id, 1, "starred", true)), kNull);
    // A second read of a read row must leave unread at 2, not lower it to 1.
    EXPECT_EQ(ask(set_flag(id, 1, "read", true)), kNull);
    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "FS");
    EXPECT_EQ(cached_flags(id, "INBOX", 1), (MessageFlags{true, true}));
    EXPECT_EQ(cached_folder(id, "INBOX").unread, 2u);

    // Unreading uid 1 brings the count back to 3, and starring uid 2 leaves it there.
    EXPECT_EQ(ask(set_flag(id, 1, "read", false)), kNull);
    EXPECT_EQ(ask(set_flag(id, 2, "starred", true)), kNull);
    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "F");
    EXPECT_EQ(cached_flags(id, "INBOX", 1), (MessageFlags{false, true}));
    EXPECT_EQ(cached_flags(id, "INBOX", 2), (MessageFlags{false, true}));
    EXPECT_EQ(cached_folder(id, "INBOX").unread, 3u);
}

// Two flag changes to one message sent together with --concurrent; both must survive in the cache
// and on the server, so neither write may replace the other's flag.
TEST_F(MessageActionsTest, ReadAndStarAtOnceBothStayCached) {
    seed("INBOX", 1);
    const auto id = add_account();
    cache_messages(id, "INBOX", {1});
    hand_over();

    SessionOptions options = server_session_options();
    options.flags = {"--concurrent"};
    CmdSession concurrent(home_, options);
    const auto answers = concurrent.ask_all({set_flag(id, 1, "read", true), set_flag(id, 1, "starred", true)});
    // Each request gets its own ok-null line.
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})"}));
    EXPECT_EQ(concurrent.finish(), 0);
    EXPECT_EQ(cached_flags(id, "INBOX", 1), (MessageFlags{true, true}));
    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "FS");
}

// Moves drop the source rows and their counts at once; of three unread messages only uid 3 stays,
// so INBOX ends at total 1, unread 1.
TEST_F(MessageActionsTest, MovesToArchiveAndTrash) {
    seed("INBOX", 3);
    const auto id = add_account();
    cache_messages(id, "INBOX", {1, 2, 3});

    EXPECT_EQ(ask(move(id, 1, "Archive")), kNull);
    EXPECT_EQ(ask(move(id, 2, "Trash")), kNull);

    EXPECT_FALSE(find_in_maildir("INBOX", 1));
    EXPECT_TRUE(find_in_maildir("Archive", 1));
    EXPECT_FALSE(find_in_maildir("INBOX", 2));
    EXPECT_TRUE(find_in_maildir("Trash", 2));
    EXPECT_EQ(cached_flags(id, "INBOX", 1), std::nullopt);
    EXPECT_EQ(cached_flags(id, "INBOX", 2), std::nullopt);
    EXPECT_EQ(cached_flags(id, "INBOX", 3), (MessageFlags{false, false}));
    const Folder inbox = cached_folder(id, "INBOX");
    EXPECT_EQ(inbox.total, 1u);
    EXPECT_EQ(inbox.unread, 1u);
    // The target learns of the message at its next refresh, not here.
    EXPECT_EQ(cached_folder(id, "Archive").total, 0u);
}

// Seeded as read, so the unread count starts and stays at 0; checking all three folders shows the
// message was not moved to Trash instead.
TEST_F(MessageActionsTest, DeleteForeverRemovesFromServer) {
    seed("INBOX", 2);
    const auto id = add_account();
    cache_messages(id, "INBOX", {1, 2}, /*read=*/true);

    EXPECT_EQ(ask(delete_forever(id, 1)), kNull);

    for (const char* folder : {"INBOX", "Archive", "Trash"}) EXPECT_FALSE(find_in_maildir(folder, 1)) << folder;
    EXPECT_TRUE(find_in_maildir("INBOX", 2));
    EXPECT_EQ(cached_flags(id, "INBOX", 1), std::nullopt);
    const Folder inbox = cached_folder(id, "INBOX");
    EXPECT_EQ(inbox.total, 1u);
    EXPECT_EQ(inbox.unread, 0u);
}

// Only uid 3 is cached: the server still changes for uids 1 and 2, no row is made for uid 1, and
// the cached counts still cover the one row.
TEST_F(MessageActionsTest, UncachedMessagesStillChangeOnServer) {
    seed("INBOX", 3);
    const auto id = add_account();
    cache_messages(id, "INBOX", {3});

    EXPECT_EQ(ask(set_flag(id, 1, "starred", true)), kNull);
    EXPECT_EQ(ask(delete_forever(id, 2)), kNull);

    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "F");
    EXPECT_FALSE(find_in_maildir("INBOX", 2));
    EXPECT_EQ(cached_flags(id, "INBOX", 1), std::nullopt);
    EXPECT_EQ(cached_folder(id, "INBOX").total, 1u);
    EXPECT_EQ(cached_folder(id, "INBOX").unread, 1u);
}

// Every failure leaves the cached row and the counts as they were.
TEST_F(MessageActionsTest, FailuresAnswerTheirSentenceAndLeaveTheCache) {
    seed("INBOX", 1);
    const auto id = add_account();
    cache_messages(id, "INBOX", {1});
    const std::string invalid_set_flag = "invalid args `payload` for command `set_flag`: ";

    struct Case {
        OrderedJson request;
        std::string sentence;  // the whole answer, or its start when `prefix`
        bool prefix = false;
    };
    // Flag names are matched case-sensitively and checked before the account, so an unknown
    // account with flag seen still answers the flag sentence; 4294967296 is 2^32, one past the u32
    // range of uid, and "yes" is not a bool.
    const std::vector<Case> cases = {
        {set_flag(id, 1, "Read", true), "Unknown message flag."},
        {set_flag("no-such-account", 1, "seen", true), "Unknown message flag."},
        {set_flag("no-such-account", 1, "read", true), "That account no longer exists."},
        {move("no-such-account", 1, "Archive"), "That account no longer exists."},
        {delete_forever(id + "x", 1), "That account no longer exists."},
        {with_payload("set_flag", {{"accountId", id}, {"folder", "INBOX"}, {"uid", 4294967296LL},
                                   {"flag", "read"}, {"value", true}}),
         invalid_set_flag, true},
        {with_payload("set_flag", {{"accountId", id}, {"folder", "INBOX"}, {"uid", 1},
                                   {"flag", "read"}, {"value", "yes"}}),
         invalid_set_flag, true},
        {with_payload("move_message", {{"accountId", id}, {"source", "INBOX"}, {"uid", 1}}),
         "invalid args `payload` for command `move_message`: missing field `target`", true},
        {with_payload("delete_forever", nullptr), "invalid args `payload` for command `delete_forever`: ",
         true},
    };
    for (const auto& each : cases) {
        const auto answer = ask(each.request);
        ASSERT_TRUE(answer.contains("err")) << each.request.dump() << " -> " << answer.dump();
        const auto text = answer["err"].get<std::string>();
        if (each.prefix) {
            // rfind from position 0 returns 0 only when the text begins with the sentence.
            EXPECT_EQ(text.rfind(each.sentence, 0), 0u) << text;
        } else {
            EXPECT_EQ(text, each.sentence) << each.request.dump();
        }
    }

    // A target the server does not have: the server's refusal, nothing cached changes.
    const auto refused = ask(move(id, 1, "No Such Folder"));
    // The refusal's wording comes from the server, so only its presence is checked; the maildir
    // file, the row and the counts must be as before.
    ASSERT_TRUE(refused.contains("err")) << refused.dump();
    EXPECT_TRUE(find_in_maildir("INBOX", 1));
    EXPECT_EQ(cached_flags(id, "INBOX", 1), (MessageFlags{false, false}));
    EXPECT_EQ(cached_folder(id, "INBOX").total, 1u);
    EXPECT_EQ(cached_folder(id, "INBOX").unread, 1u);
    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "");

    // Without its saved password no job gets as far as the server.
    vault::delete_password(id);
    for (const auto& request : {set_flag(id, 1, "read", true), move(id, 1, "Archive"), delete_forever(id, 1)}) {
        const std::string text = ask(request)["err"];
        EXPECT_EQ(text.rfind("Quibel could not find the saved password for this account.", 0), 0u) << text;
    }
    // Empty flags on the file show no change reached the server.
    EXPECT_EQ(find_in_maildir("INBOX", 1)->flags, "");
    EXPECT_EQ(cached_flags(id, "INBOX", 1), (MessageFlags{false, false}));
    EXPECT_EQ(cached_folder(id, "INBOX").total, 1u);
}

}  // namespace
}  // namespace quibel::testing
