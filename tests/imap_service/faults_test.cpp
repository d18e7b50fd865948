// What a real server will not do, played by a scripted server on 127.0.0.1:
// missing MOVE or UIDPLUS, TRYCREATE, silence, drops mid-FETCH, STARTTLS
// without the capability or with bytes injected after its answer.
#include <chrono>

#include <gtest/gtest.h>

#include "imap_service/message_jobs.h"
#include "imap_service/page.h"
#include "imap_service/refresh.h"
#include "imap_service/session.h"
#include "imap_service/test_connection.h"
#include "imap_scripts.h"

namespace quibel::imap {
namespace {

using namespace std::chrono_literals;
using namespace quibel::imap::testing;

// The rows walk the move fallbacks: UID MOVE first; on BAD, UID COPY plus STORE \Deleted, then UID
// EXPUNGE; on BAD again, a plain EXPUNGE; a NO from EXPUNGE or COPY ends the job with that
// answer's text.
TEST(FaultsTest, MoveFallsBackStepByStep) {
    struct Row {
        const char* label;
        Script script;
        std::optional<std::string> failure;  // none: the move succeeds
    };
    // The SELECT answer every row starts with.
    const Script selected = {"C: SELECT \"INBOX\"", "S: * 3 EXISTS", "S: $ OK [READ-WRITE] done"};
    // Shared by each row without MOVE: the MOVE is refused, the copy is made, and the original is
    // marked deleted.
    const Script copied_and_marked = {"C: UID MOVE 7 \"Archive\"", "S: $ BAD Unknown command MOVE",
                                      "C: UID COPY 7 \"Archive\"", "S: $ OK copied",
                                      "C: UID STORE 7 +FLAGS.SILENT (\\Deleted)", "S: $ OK stored"};
    // The last row shows that a MOVE refused with TRYCREATE still leads to a COPY, and that the
    // COPY's answer is the one reported.
    const std::vector<Row> rows = {
        {"server with MOVE", signed_in(selected + Script{"C: UID MOVE 7 \"Archive\"", "S: $ OK moved"} + logout),
         std::nullopt},
        {"no MOVE, UID EXPUNGE works",
         signed_in(selected + copied_and_marked + Script{"C: UID EXPUNGE 7", "S: $ OK"} + logout), std::nullopt},
        {"no MOVE, no UIDPLUS",
         signed_in(selected + copied_and_marked +
                   Script{"C: UID EXPUNGE 7", "S: $ BAD Unknown command", "C: EXPUNGE", "S: * 2 EXPUNGE",
                          "S: $ OK"} +
                   logout),
         std::nullopt},
        {"no expunge at all",
         signed_in(selected + copied_and_marked +
                   Script{"C: UID EXPUNGE 7", "S: $ BAD Unknown command", "C: EXPUNGE", "S: $ NO Not allowed",
                          "SILENT"}),
         "EXPUNGE answered NO Not allowed"},
        {"target missing",
         signed_in(selected + Script{"C: UID MOVE 7 \"Archive\"", "S: $ NO [TRYCREATE] Mailbox doesn't exist: Archive",
                                     "C: UID COPY 7 \"Archive\"",
                                     "S: $ NO [TRYCREATE] Mailbox doesn't exist: Archive", "SILENT"}),
         "UID COPY answered NO [TRYCREATE] Mailbox doesn't exist: Archive"},
    };
    for (const auto& row : rows) {
        // A fresh scripted server for each row, played through once.
        ScriptedServer server(row.script);
        auto moved = move_message_with_password(account_on(server), "pw", "INBOX", "Archive", 7, quick());
        server.finish();
        EXPECT_EQ(server.mismatch(), "") << row.label;
        if (row.failure) {
            ASSERT_FALSE(moved) << row.label;
            EXPECT_EQ(moved.error().text, *row.failure) << row.label;
            // A failed job ends without LOGOUT, which fits scripts that go silent after the
            // refusal.
            EXPECT_FALSE(server.saw("LOGOUT")) << row.label;
        } else {
            EXPECT_TRUE(moved) << row.label << ": " << moved.error().text;
        }
    }
}

// Delete forever marks the message deleted, then succeeds only if UID EXPUNGE or, failing that, a
// plain EXPUNGE is accepted.
TEST(FaultsTest, DeleteForeverNeedsOneExpungeToWork) {
    const Script start = {"C: SELECT \"Trash\"", "S: $ OK", "C: UID STORE 4 +FLAGS.SILENT (\\Deleted)", "S: $ OK"};
    {
        // UID EXPUNGE refused as BAD, plain EXPUNGE accepted: the job succeeds.
        ScriptedServer server(signed_in(start + Script{"C: UID EXPUNGE 4", "S: $ BAD no UIDPLUS", "C: EXPUNGE",
                                                       "S: $ OK"} + logout));
        auto deleted = delete_forever_with_password(account_on(server), "pw", "Trash", 4, quick());
        server.finish();
        EXPECT_TRUE(deleted) << deleted.error().text;
        EXPECT_EQ(server.mismatch(), "");
    }
    {
        // The message is still on the server: a success would drop it from the cache.
        ScriptedServer server(signed_in(start + Script{"C: UID EXPUNGE 4", "S: $ BAD no UIDPLUS", "C: EXPUNGE",
                                                       "S: $ NO read-only", "SILENT"}));
        // Both expunges refused: the job fails with the plain EXPUNGE's answer.
        auto deleted = delete_forever_with_password(account_on(server), "pw", "Trash", 4, quick());
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().text, "EXPUNGE answered NO read-only");
    }
}

// Silence must end as too_slow, and a drop before the greeting or after LOGIN with the
// closed-connection sentence; each row must finish within three seconds under quick().
TEST(FaultsTest, SilenceAndDropsEndTheJobInTime) {
    struct Row {
        const char* label;
        Script script;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"silent from the start", {"SILENT"}, too_slow},
        {"silent after sign-in", signed_in({"C: LIST", "SILENT"}), too_slow},
        {"dropped before the greeting", {"DROP"}, "The mail server closed the connection"},
        {"dropped after LOGIN", {"S: * OK [CAPABILITY IMAP4rev1] hi", "C: LOGIN", "DROP"}, "The mail server closed the connection"},
    };
    for (const auto& row : rows) {
        ScriptedServer server(row.script);
        auto account = account_on(server);
        const auto started = std::chrono::steady_clock::now();
        const TestResult result = imap_test_connection(account.imap, "me", "pw", quick());
        EXPECT_FALSE(result.ok) << row.label;
        EXPECT_EQ(result.message, row.expected) << row.label;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << row.label;
    }
}

// Both rows must fail as unverified without sending LOGIN: one server leaves STARTTLS out of its
// capabilities, the other sends an answer to a later command in the same burst as its STARTTLS OK.
TEST(FaultsTest, StarttlsProblemsStopBeforeThePasswordIsSent) {
    const std::vector<std::pair<const char*, Script>> rows = {
        {"no STARTTLS capability",
         {"S: * OK hi", "C: CAPABILITY", "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN", "S: $ OK", "SILENT"}},
        {"bytes after the STARTTLS answer",
         {"S: * OK hi", "C: CAPABILITY", "S: * CAPABILITY IMAP4rev1 STARTTLS", "S: $ OK", "C: STARTTLS",
          "RAW: A2 OK go ahead\r\nA3 OK LOGIN done\r\n", "SILENT"}},
    };
    for (const auto& [label, script] : rows) {
        ScriptedServer server(script);
        auto account = account_on(server, Security::Starttls);
        const TestResult result = imap_test_connection(account.imap, "me", "pw", quick());
        server.finish();
        EXPECT_FALSE(result.ok) << label;
        EXPECT_EQ(result.message, not_verified) << label;
        EXPECT_FALSE(server.saw("LOGIN")) << label;
    }
}

TEST(FaultsTest, ConnectionTestOutcomes) {
    {
        // LIST refused: the test fails with that answer's text and no LOGOUT is sent.
        ScriptedServer server(signed_in({"C: LIST \"\" *", "S: $ BAD LIST not today", "SILENT"}));
        auto account = account_on(server);
        const TestResult result = imap_test_connection(account.imap, "me", "pw", quick());
        server.finish();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "LIST answered BAD LIST not today");
        EXPECT_FALSE(server.saw("LOGOUT"));
    }
    {
        // A NO to LOGOUT does not undo a successful connection test.
        ScriptedServer server(signed_in({"C: LIST \"\" *", "S: * LIST () \"/\" INBOX", "S: $ OK", "C: LOGOUT",
                                         "S: $ NO cannot log out"}));
        auto account = account_on(server);
        const TestResult result = imap_test_connection(account.imap, "me", "pw", quick());
        server.finish();
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_EQ(result.message, "Incoming mail is connected.");
        EXPECT_EQ(server.mismatch(), "");
    }
    {
        // An AUTHENTICATIONFAILED refusal of LOGIN gives the sign-in sentence, as the real server
        // does for a wrong password.
        ScriptedServer server({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: LOGIN", "S: $ NO [AUTHENTICATIONFAILED] Invalid credentials"});
        auto account = account_on(server);
        const TestResult result = imap_test_connection(account.imap, "me", "pw", quick());
        EXPECT_EQ(result.message,
                  "Sign-in was rejected. Check your username, password, and whether your provider requires an app "
                  "password.");
    }
}

// A refresh of a server with INBOX only, up to the page's header answers.
Script refresh_until_headers(Script header_answers) {
    // STATUS is refused so counts come only from SELECT; SELECT reports 2 messages, the search
    // finds UIDs 5 and 6, and the script stops at the header fetch, which the caller's answers
    // follow.
    Script script = signed_in({"C: LIST \"\" *", "S: * LIST (\\HasNoChildren) \"/\" INBOX", "S: $ OK",
                               "C: STATUS \"INBOX\" (MESSAGES UNSEEN)", "S: $ NO not counting today",
                               "C: SELECT \"INBOX\"", "S: * 2 EXISTS", "S: * OK [UIDVALIDITY 9] ok", "S: $ OK",
                               "C: UID SEARCH 1:*", "S: * SEARCH 5 6", "S: $ OK",
                               "C: UID FETCH 5,6 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])"});
    return script + header_answers;
}

// The UID is written as the single minute digit of the time, so the date is well formed only for
// UIDs 0 to 9.
std::string header_answer(int sequence, int uid, const std::string& subject) {
    return "S: * " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) +
           " RFC822.SIZE 60 INTERNALDATE \"01-Jan-2024 00:0" + std::to_string(uid) + ":00 +0000\" BODY[HEADER] \"Subject: " +
           subject + "\" FLAGS (\\Seen))";
}

TEST(FaultsTest, UnsolicitedAndRepeatedFetchAnswersMakeNoExtraRows) {
    // Answers with no UID or with a UID outside the page (99, 77) must add no row; a second answer
    // for UID 5 updates its flags instead of making another row.
    ScriptedServer server(refresh_until_headers(
        Script{"S: * 9 FETCH (UID 99 FLAGS (\\Seen))", "S: * 7 FETCH (FLAGS (\\Deleted))", header_answer(1, 5, "five"),
         header_answer(2, 6, "six"), "S: * 1 FETCH (UID 5 FLAGS (\\Seen \\Flagged))", "S: $ OK",
         "C: UID FETCH 6,5 (UID BODY.PEEK[])", "S: * 3 FETCH (UID 77 BODY[] \"Subject: stray\")",
         "S: * 2 FETCH (UID 6 BODY[] \"Subject: six\")", "S: $ OK"} +
        logout));
    // An empty folder name selects INBOX, as the script's SELECT shows.
    auto outcome = sync_folders_and_messages(account_on(server), "pw", "", 100, {}, quick());
    server.finish();
    ASSERT_TRUE(outcome) << outcome.error().text << server.mismatch();
    EXPECT_EQ(server.mismatch(), "");
    ASSERT_EQ(outcome->messages.size(), 2u);
    // Newest first: UID 6 before 5; only 6 got a body, and the stray UID 77 body is dropped.
    EXPECT_EQ(outcome->messages[0].summary.uid, 6u);
    EXPECT_TRUE(outcome->messages[0].raw);
    EXPECT_EQ(outcome->messages[1].summary.uid, 5u);
    EXPECT_EQ(outcome->messages[1].summary.subject, "five");
    EXPECT_TRUE(outcome->messages[1].summary.is_starred);  // the later answer's flags
    EXPECT_FALSE(outcome->messages[1].raw);
    // STATUS refused: counts stay 0, except the selected folder's total.
    EXPECT_EQ(outcome->folders[0].total, 2u);
    EXPECT_EQ(outcome->folders[0].unread, 0u);
}

// A folder far beyond what one SEARCH line may hold: the search asks for the
// newest page by sequence number and for the cached UIDs, so the answer is as
// small as for a folder of a hundred.
TEST(FaultsTest, AFolderOfThreeMillionMessagesCostsOnePage) {
    // Builds the search answer: cached UID 17, then the 100 newest UIDs from 3000101 down to
    // 3000002; `page` holds the same UIDs ascending for the expected FETCH.
    std::string page_answer = "S: * SEARCH 17";
    std::vector<std::uint32_t> page;
    for (std::uint32_t uid = 3'000'101; uid > 3'000'001; --uid) {
        page_answer += " " + std::to_string(uid);
        page.insert(page.begin(), uid);
    }
    // With 3000000 EXISTS and a page of 100, the newest page by sequence is 2999901:*, and the
    // cached UIDs 5, 6 and 17 are ORed in, so one short answer also tells which cached ones
    // remain.
    ScriptedServer server(signed_in(
        Script{"C: LIST \"\" *", "S: * LIST (\\HasNoChildren) \"/\" INBOX", "S: $ OK",
         "C: STATUS \"INBOX\" (MESSAGES UNSEEN)", "S: $ NO not counting today", "C: SELECT \"INBOX\"",
         "S: * 3000000 EXISTS", "S: * OK [UIDVALIDITY 9] ok", "S: $ OK",
         "C: UID SEARCH OR 2999901:* UID 5:6,17", page_answer, "S: $ OK",
         "C: UID FETCH " + UidSet::listed(page).text() + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])",
         "S: * 2999999 FETCH (UID 3000100 INTERNALDATE \"01-Jan-2024 00:00:00 +0000\" BODY[HEADER] \"\")",
         "S: * 3000000 FETCH (UID 3000101 INTERNALDATE \"02-Jan-2024 00:00:00 +0000\" BODY[HEADER] \"\")",
         "S: $ OK",
         "C: UID FETCH 3000101,3000100 (UID BODY.PEEK[])", "S: $ OK"} +
        logout));
    // The same UIDVALIDITY as the server's, so the cache is kept.
    CachedFolderState inbox;
    inbox.uid_validity = 9;
    inbox.cached_uids = {5, 6, 17};
    auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 100, {{"INBOX", inbox}}, quick());
    server.finish();
    ASSERT_TRUE(outcome) << outcome.error().text << server.mismatch();
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_EQ(outcome->folders[0].total, 3'000'000u);
    // Only two header answers came back, so only two rows are made.
    ASSERT_EQ(outcome->messages.size(), 2u);
    EXPECT_EQ(outcome->messages[0].summary.uid, 3'000'101u);
    EXPECT_EQ(outcome->vanished, (std::vector<std::uint32_t>{5, 6}));  // 17 is still there
    EXPECT_FALSE(outcome->cache_reset);
}

// The body literal announces 500 bytes but the connection drops after a few; the refresh must keep
// both rows without bodies and write one line to stderr.
TEST(FaultsTest, DropDuringTheBodyFetchKeepsThePage) {
    ScriptedServer server(refresh_until_headers({header_answer(1, 5, "five"), header_answer(2, 6, "six"), "S: $ OK",
                                                 "C: UID FETCH 6,5 (UID BODY.PEEK[])",
                                                 "S: * 2 FETCH (UID 6 BODY[] {500}", "RAW: only part of it",
                                                 "DROP"}));
    ::testing::internal::CaptureStderr();
    auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 100, {}, quick());
    const std::string written = ::testing::internal::GetCapturedStderr();
    server.finish();
    ASSERT_TRUE(outcome) << outcome.error().text << server.mismatch();
    ASSERT_EQ(outcome->messages.size(), 2u);
    EXPECT_FALSE(outcome->messages[0].raw);
    EXPECT_FALSE(outcome->messages[1].raw);
    EXPECT_EQ(written, "Quibel: could not cache message bodies: The mail server closed the connection\n");
}

// The check of the rows listed earlier may fail without failing the refresh:
// the page is answered, only without the check, so the caller keeps its rows.
TEST(FaultsTest, AFailedCheckOfTheLoadedRowsKeepsTheRefresh) {
    // Header and body answers shared by both endings.
    const Script page = {header_answer(1, 5, "five"), header_answer(2, 6, "six"), "S: $ OK",
                         "C: UID FETCH 6,5 (UID BODY.PEEK[])", "S: $ OK"};
    // The check follows the body fetch with from 3: one ending refuses its first search, the other
    // drops during the unread search.
    const std::vector<std::pair<Script, std::string>> endings = {
        {Script{"C: UID SEARCH 1:* UID 3:*", "S: $ NO not searching today"} + logout,
         "Quibel: could not check the listed messages: UID SEARCH answered NO not searching today\n"},
        {Script{"C: UID SEARCH 1:* UID 3:*", "S: * SEARCH 5 6", "S: $ OK", "C: UID SEARCH UID 5:6 UNSEEN", "DROP"},
         "Quibel: could not check the listed messages: The mail server closed the connection\n"},
    };
    for (const auto& [ending, line] : endings) {
        ScriptedServer server(refresh_until_headers(page + ending));
        ::testing::internal::CaptureStderr();
        // The trailing 3 asks for the check from UID 3.
        auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 100, {}, quick(), 3);
        const std::string written = ::testing::internal::GetCapturedStderr();
        server.finish();
        ASSERT_TRUE(outcome) << outcome.error().text << server.mismatch();
        EXPECT_EQ(outcome->messages.size(), 2u);
        // The check's absence, not an error, is how the caller learns it failed.
        EXPECT_FALSE(outcome->loaded);
        EXPECT_EQ(written, line);
    }
}

// "S: * SEARCH ..." of the UIDs from `low` to `high` but `gone`.
std::string search_answer(std::uint32_t low, std::uint32_t high, std::uint32_t gone = 0) {
    std::string line = "S: * SEARCH";
    for (std::uint32_t uid = low; uid <= high; ++uid)
        if (uid != gone) line += " " + std::to_string(uid);
    return line;
}

// One window of the check: the search of `sequences` answers `answer`, and
// the searches for the unread and the starred of UIDs `low` to `high` find none.
Script checked_window(const std::string& sequences, const Script& answer, std::uint32_t low, std::uint32_t high) {
    // The unread and starred searches span from `low` to `high`, the UIDs the window's first
    // search reached.
    const std::string span = "UID " + std::to_string(low) + ":" + std::to_string(high);
    return Script{"C: UID SEARCH " + sequences} + answer +
           Script{"S: $ OK", "C: UID SEARCH " + span + " UNSEEN", "S: * SEARCH", "S: $ OK",
                  "C: UID SEARCH " + span + " FLAGGED", "S: * SEARCH", "S: $ OK"};
}

// A server may report an expunge in the middle of a UID SEARCH, and have
// searched before or after it: 900 messages, UID 100 goes during the first of
// windows of 300, and every other UID from `from` up is still found.
TEST(FaultsTest, AnExpungeDuringTheCheckLosesNoLoadedRow) {
    // With 900 messages and windows of 300, the windows are sequences 601:*, 301:600 and 1:300;
    // once UID 100 goes, later sequence numbers drop by one, so 301:600 names UIDs 302 to 601 and
    // 1:300 names 1 to 301, and each row's answers must leave no UID from `from` up unfound.
    const std::string expunge = "S: * 100 EXPUNGE";
    struct Row {
        const char* label;
        std::uint32_t from;
        Script windows;
    };
    // In the last row the second window's answer starts at 302, below 450, so no third window is
    // asked for and its UNSEEN and FLAGGED searches start at 450.
    const std::vector<Row> rows = {
        {"searched after the expunge", 1,
         checked_window("601:*", {expunge, search_answer(602, 900)}, 602, 900) +
             checked_window("301:600", {search_answer(302, 601)}, 302, 601) +
             checked_window("1:300", {search_answer(1, 301, 100)}, 1, 301)},
        {"searched before the expunge", 1,
         checked_window("601:*", {search_answer(601, 900), expunge}, 601, 900) +
             checked_window("301:600", {search_answer(302, 600)}, 302, 600) +
             checked_window("1:300", {search_answer(1, 301, 100)}, 1, 301)},
        // The second window starts at UID 302, below `from`: nothing lower is looked for.
        {"from the middle", 450,
         checked_window("601:*", {expunge, search_answer(602, 900)}, 602, 900) +
             checked_window("301:600", {"S: * SEARCH 302" + search_answer(450, 601).substr(11)}, 450, 601)},
    };
    for (const auto& row : rows) {
        // SELECT reports 900 messages; that EXISTS count sets the windows.
        ScriptedServer server(signed_in(Script{"C: SELECT \"INBOX\"", "S: * 900 EXISTS", "S: $ OK"} + row.windows));
        auto session = connect_imap(account_on(server).imap, "me", "pw", quick());
        ASSERT_TRUE(session) << row.label << ": " << session.error().text;
        auto selected = (*session)->select("INBOX");
        ASSERT_TRUE(selected) << row.label;
        auto check = check_loaded_uids(**session, row.from, selected->exists, 300);
        ASSERT_TRUE(check) << row.label << ": " << check.error().text << server.mismatch();
        std::vector<std::uint32_t> remaining;
        // Expected: every UID from `from` to 900 except the expunged 100.
        for (std::uint32_t uid = row.from; uid <= 900; ++uid)
            if (uid != 100) remaining.push_back(uid);
        EXPECT_EQ(check->present, remaining) << row.label;
        EXPECT_EQ(server.mismatch(), "") << row.label;
    }
}

// A drop inside a header literal fails the whole refresh with the closed-connection sentence,
// unlike a drop during the body fetch.
TEST(FaultsTest, DropDuringTheHeaderFetchFailsTheRefresh) {
    ScriptedServer server(refresh_until_headers({"S: * 1 FETCH (UID 5 BODY[HEADER] {300}", "RAW: Subject: cut",
                                                 "DROP"}));
    auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 100, {}, quick());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, "The mail server closed the connection");
}

}  // namespace
}  // namespace quibel::imap
