// Commands sent without waiting for the answer before them, against a scripted
// server that reads every command of a flight before it answers any: a client
// that waited would meet only silence. "%" answers the oldest unanswered line.
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "imap_service/message_jobs.h"
#include "imap_service/refresh.h"
#include "imap_service/session.h"
#include "imap_scripts.h"

namespace quibel::imap {
namespace {

using namespace quibel::imap::testing;

// The error text every dropped connection in these tests is expected to produce.
const char* const dropped = "The mail server closed the connection";

// Sign-in and a LIST of three folders, counted in this order, then the flight.
Script listed_then(const Script& flight) {
    // The order of these LIST lines fixes the order in which STATUS commands are sent and in which
    // the folders come back.
    return signed_in({"C: LIST \"\" *", "S: * LIST (\\HasNoChildren) \"/\" INBOX",
                      "S: * LIST (\\HasNoChildren \\Sent) \"/\" Sent", "S: * LIST (\\HasNoChildren \\Trash) \"/\" Trash",
                      "S: $ OK"}) +
           flight;
}

// All four client lines come before any server line, so the script requires the whole flight to be
// written before the first answer is read; the first "%" then answers STATUS INBOX.
const Script counts_and_select = {"C: STATUS \"INBOX\" (MESSAGES UNSEEN)", "C: STATUS \"Sent\" (MESSAGES UNSEEN)",
                                  "C: STATUS \"Trash\" (MESSAGES UNSEEN)", "C: SELECT \"INBOX\""};


// Untagged STATUS lines must be matched to folders by name; the NO for Trash must not fail the
// refresh, and the SELECT's EXISTS and UIDVALIDITY must still be read after it.
TEST(PipeliningTest, RefreshReadsTheCountsAndTheSelectInOrder) {
    ScriptedServer server(listed_then(
        counts_and_select +
        Script{"S: * STATUS INBOX (MESSAGES 0 UNSEEN 0)", "S: % OK",
               // Sent's counts come in the answer of its own STATUS, after INBOX's tag.
               "S: * STATUS Sent (MESSAGES 12 UNSEEN 3)", "S: % OK", "S: % NO [SERVERBUG] not counting Trash",
               // An empty folder and nothing cached: its page needs no search.
               "S: * 0 EXISTS", "S: * OK [UIDVALIDITY 4] ok", "S: % OK [READ-WRITE] selected"} +
        logout));
    // The quick limits of 500 ms make a client that waits for an answer before sending the next
    // command fail fast instead of hanging.
    auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 100, {}, quick());
    server.finish();
    // On failure the message carries both the client's error and where the script went off course.
    ASSERT_TRUE(outcome) << outcome.error().text << server.mismatch();
    EXPECT_EQ(server.mismatch(), "");
    ASSERT_EQ(outcome->folders.size(), 3u);
    // Listed in the LIST order the folders are expected to keep.
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> expected = {
        {"INBOX", 0, 0}, {"Sent", 12, 3}, {"Trash", 0, 0}};  // the refused STATUS leaves 0 and 0
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [path, total, unread] = expected[i];
        EXPECT_EQ(outcome->folders[i].path, path);
        EXPECT_EQ(outcome->folders[i].total, total) << path;
        EXPECT_EQ(outcome->folders[i].unread, unread) << path;
    }
    EXPECT_EQ(outcome->uid_validity, 4u);
}

// Each row supplies only the answers after the four pipelined commands. Three NOs for the counts
// still let the refresh go on to the SELECT, and a SELECT refused with NO becomes the error even
// though the server then stays silent.
TEST(PipeliningTest, RefreshFlightEndings) {
    struct Row {
        const char* label;
        Script answers;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {"dropped after the first count", {"S: * STATUS INBOX (MESSAGES 1 UNSEEN 1)", "S: % OK", "DROP"}, dropped},
        {"dropped before the select's answer",
         {"S: % NO a", "S: % NO b", "S: % NO c", "S: * 3 EXISTS", "DROP"}, dropped},
        {"select refused after the counts",
         {"S: % OK", "S: % OK", "S: % OK", "S: % NO Mailbox doesn't exist: INBOX", "SILENT"},
         "SELECT answered NO Mailbox doesn't exist: INBOX"},
    };
    for (const auto& row : rows) {
        // A fresh scripted server for each row, so one row's leftovers cannot reach the next.
        ScriptedServer server(listed_then(counts_and_select + row.answers));
        auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 100, {}, quick());
        server.finish();
        EXPECT_EQ(server.mismatch(), "") << row.label;
        ASSERT_FALSE(outcome) << row.label;
        EXPECT_EQ(outcome.error().text, row.failure) << row.label;
        // After any failure the client must close without sending LOGOUT.
        EXPECT_FALSE(server.saw("LOGOUT")) << row.label;
    }
}

// Each one-message job sends its command right behind SELECT.
TEST(PipeliningTest, OneMessageJobsFollowTheSelectWithoutWaiting) {
    using Job = std::function<Result<void>(const Account&)>;
    // A job paired with the exact command line the script expects it to send right after SELECT.
    struct Kind {
        const char* label;
        std::string command;
        Job job;
    };
    const std::vector<Kind> kinds = {
        {"open", "UID FETCH 7 (UID INTERNALDATE BODY.PEEK[])",
         [](const Account& a) -> Result<void> {
             auto raw = fetch_raw_message_with_password(a, "pw", "Gone", 7, quick());
             // The fetched message is dropped so that every job shares the Result<void> signature.
             if (!raw) return raw.take_error();
             return {};
         }},
        {"flag", "UID STORE 7 +FLAGS.SILENT (\\Seen)",
         [](const Account& a) { return set_flag_with_password(a, "pw", "Gone", 7, "read", true, quick()); }},
        {"move", "UID MOVE 7 \"Archive\"",
         [](const Account& a) { return move_message_with_password(a, "pw", "Gone", "Archive", 7, quick()); }},
        {"delete", "UID STORE 7 +FLAGS.SILENT (\\Deleted)",
         [](const Account& a) { return delete_forever_with_password(a, "pw", "Gone", 7, quick()); }},
    };
    struct Ending {
        const char* label;
        Script answers;
        std::string failure;
    };
    // Both refused endings expect the SELECT's NO as the error, whether the pipelined command then
    // gets a BAD or the connection drops; the other two drop before the job's own answer.
    const std::vector<Ending> endings = {
        // The pipelined command's refusal is read and dropped: the SELECT speaks.
        {"select refused",
         {"S: % NO Mailbox doesn't exist: Gone", "S: % BAD No mailbox selected", "SILENT"},
         "SELECT answered NO Mailbox doesn't exist: Gone"},
        {"select refused, then dropped", {"S: % NO Mailbox doesn't exist: Gone", "DROP"},
         "SELECT answered NO Mailbox doesn't exist: Gone"},
        {"dropped after the select", {"S: * 1 EXISTS", "S: % OK", "DROP"}, dropped},
        {"dropped mid-flight", {"S: * 1 EXISTS", "DROP"}, dropped},
    };
    // Every kind is run against every ending, sixteen scripted servers in all.
    for (const auto& kind : kinds) {
        for (const auto& ending : endings) {
            ScriptedServer server(signed_in(Script{"C: SELECT \"Gone\"", "C: " + kind.command} + ending.answers));
            auto result = kind.job(account_on(server));
            server.finish();
            EXPECT_EQ(server.mismatch(), "") << kind.label << ", " << ending.label;
            ASSERT_FALSE(result) << kind.label << ", " << ending.label;
            EXPECT_EQ(result.error().text, ending.failure) << kind.label << ", " << ending.label;
            EXPECT_FALSE(server.saw("LOGOUT")) << kind.label << ", " << ending.label;
        }
    }
}

TEST(PipeliningTest, OneMessageJobsSucceedOnAFlight) {
    // The SELECT's answers come only after both commands, and the FETCH's BODY[] text becomes the
    // returned bytes; the script ends with LOGOUT, which a successful job sends.
    ScriptedServer server(signed_in(Script{"C: SELECT \"INBOX\"", "C: UID FETCH 7 (UID INTERNALDATE BODY.PEEK[])",
                                     "S: * 1 EXISTS", "S: % OK", "S: * 1 FETCH (UID 7 BODY[] \"Subject: hi\")",
                                     "S: % OK"} +
                          logout));
    auto raw = fetch_raw_message_with_password(account_on(server), "pw", "INBOX", 7, quick());
    server.finish();
    ASSERT_TRUE(raw) << raw.error().text << server.mismatch();
    EXPECT_EQ(raw->bytes, "Subject: hi");
    EXPECT_EQ(server.mismatch(), "");
}

// A server that never answers LOGOUT: a client that waited would time out.
TEST(PipeliningTest, LogoutIsNotAwaited) {
    // After LOGOUT the server sends nothing, neither BYE nor a tagged OK.
    ScriptedServer server(signed_in({"C: LOGOUT", "SILENT"}));
    auto account = account_on(server);
    auto session = connect_imap(account.imap, "me", "pw", quick());
    ASSERT_TRUE(session) << session.error().text;
    // Logout reports success without any answer from the server.
    auto ended = (*session)->logout();
    EXPECT_TRUE(ended) << ended.error().text;
    server.finish();
    EXPECT_EQ(server.mismatch(), "");
    // Any command on the session after logout fails.
    EXPECT_FALSE((*session)->capability());  // closed at once
}

}  // namespace
}  // namespace quibel::imap
