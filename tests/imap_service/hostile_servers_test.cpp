// Servers that try to hold a job or its memory, or to draw the password out:
// answers trickled or without end, a session used on after it timed out,
// oversized answers, refusals that repeat the password, LOGINDISABLED.
// Every case is bounded by short limits and ends within seconds.
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "imap_service/message_jobs.h"
#include "imap_service/refresh.h"
#include "imap_service/session.h"
#include "imap_service/test_connection.h"
#include "imap_scripts.h"

namespace quibel::imap {
namespace {

using namespace std::chrono_literals;
using namespace quibel::imap::testing;

// `steps` again and again, to run on longer than any limit below.
Script repeated(const Script& steps, int times) {
    Script script;
    // Each pass appends a full copy of steps to the script built so far.
    for (int i = 0; i < times; ++i) script = script + steps;
    return script;
}

// INBOX and three special folders, each counted by STATUS.
const Script four_folders = {"C: LIST \"\" *", "S: * LIST () \"/\" INBOX", "S: * LIST (\\Sent) \"/\" Sent",
                             "S: * LIST (\\Drafts) \"/\" Drafts", "S: * LIST (\\Trash) \"/\" Trash", "S: $ OK"};

// Three limits apply: read bounds a single silence, exchange bounds one command's whole answer,
// and session bounds the whole job. The byte-at-a-time LIST takes 40 × 100 ms = 4 s and the 300 ms
// lines take 14 × 300 ms = 4.2 s. Neither ever pauses for 400 ms, so only the exchange limit can
// stop them. The slow refresh keeps each answer inside that limit and trips the session limit
// instead.
TEST(HostileServersTest, AnswersAndSessionsHaveDeadlines) {
    ClientOptions options = quick();
    options.limits.read = 400ms;
    options.limits.exchange = 1200ms;
    options.limits.session = 2500ms;
    // An answer that takes a second but never pauses for long.
    const Script slow_ok = repeated({"S: * OK still working", "WAIT: 250"}, 4) + Script{"S: $ OK"};
    Script slow_refresh = signed_in(four_folders);
    // Four STATUS answers of about a second each add up to roughly 4 s, past the 2500 ms session
    // limit.
    for (const char* folder : {"INBOX", "Sent", "Drafts", "Trash"}) {
        slow_refresh = slow_refresh + Script{std::string("C: STATUS \"") + folder + "\""} + slow_ok;
    }
    slow_refresh = slow_refresh + Script{"C: SELECT \"INBOX\"", "S: * 0 EXISTS", "S: $ OK", "C: UID SEARCH ALL",
                                         "S: * SEARCH", "S: $ OK"} + logout;
    struct Row {
        const char* label;
        Script script;
    };
    const std::vector<Row> rows = {
        {"LIST answered a byte at a time", signed_in(Script{"C: LIST"} + repeated({"RAW: *", "WAIT: 100"}, 40))},
        {"an untagged line every 300 ms", signed_in(Script{"C: LIST"} + repeated({"S: * OK hold on", "WAIT: 300"}, 14))},
        {"every answer slow, the whole refresh too slow", slow_refresh},
    };
    for (const auto& row : rows) {
        ScriptedServer server(row.script);
        const auto started = std::chrono::steady_clock::now();
        auto outcome = sync_folders_and_messages(account_on(server), "pw", "INBOX", 10, {}, options);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(outcome) << row.label;
        EXPECT_EQ(outcome.error().text, too_slow) << row.label;
        // Under 3500 ms: the job is stopped near its deadline, not left to run through the whole
        // script.
        EXPECT_LT(took, 3500ms) << row.label;
    }
}

// "SILENT" makes the server stop answering at that point. Each row checks that after the timeout
// the client sends nothing more on that session, so the last command the server received is
// silent_after.
TEST(HostileServersTest, ATimedOutCommandEndsTheSession) {
    struct Row {
        const char* label;
        Script script;
        std::function<Result<void>(const Account&)> job;
        const char* silent_after;  // the last command the server may see
    };
    const Script selected = {"C: SELECT \"INBOX\"", "S: * 3 EXISTS", "S: $ OK"};
    const std::vector<Row> rows = {
        {"refresh after a silent STATUS", signed_in(four_folders + Script{"C: STATUS", "SILENT"}),
         [](const Account& account) -> Result<void> {
             auto outcome = sync_folders_and_messages(account, "pw", "INBOX", 10, {}, quick());
             // Only the failure matters here, so a successful outcome is reduced to an empty
             // Result<void>.
             if (!outcome) return outcome.take_error();
             return {};
         },
         "SELECT \"INBOX\""},  // the counts and the select go out as one flight
        {"move after a silent UID MOVE", signed_in(selected + Script{"C: UID MOVE", "SILENT"}),
         [](const Account& account) { return move_message_with_password(account, "pw", "INBOX", "Archive", 7, quick()); },
         "UID MOVE"},
        {"delete after a silent UID EXPUNGE",
         signed_in(selected + Script{"C: UID STORE", "S: $ OK", "C: UID EXPUNGE", "SILENT"}),
         [](const Account& account) { return delete_forever_with_password(account, "pw", "INBOX", 7, quick()); },
         "UID EXPUNGE"},
    };
    for (const auto& row : rows) {
        ScriptedServer server(row.script);
        auto done = row.job(account_on(server));
        // finish() is called before the results below are read.
        server.finish();
        ASSERT_FALSE(done) << row.label;
        EXPECT_EQ(done.error().text, too_slow) << row.label;
        // An empty mismatch means every command the client sent matched the script.
        EXPECT_EQ(server.mismatch(), "") << row.label;
        const auto received = server.received();
        ASSERT_FALSE(received.empty()) << row.label;
        // Nothing after the command (or flight) that timed out: no page, no fallback, no LOGOUT.
        EXPECT_NE(received.back().find(row.silent_after), std::string::npos) << row.label << ": " << received.back();
    }
}

// The cap of 1024 × 1024 = 1,048,576 bytes applies to one command's whole answer. Each
// 400,000-byte literal fits alone, but three make 1,200,000 bytes. In the second row, 1200
// untagged lines of about 1008 bytes each pass the cap before any tagged end.
TEST(HostileServersTest, OneAnswerCannotOutgrowItsCap) {
    ClientOptions options = quick();
    options.max_answer = 1024 * 1024;
    const std::string chunk(400'000, 'x');
    Script literals;
    for (int i = 1; i <= 3; ++i) {
        literals = literals + Script{"S: * " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " BODY[] {400000}",
                                     "RAW: " + chunk, "S: )"};
    }
    const Script selected = {"C: SELECT \"INBOX\"", "S: * 3 EXISTS", "S: $ OK", "C: UID FETCH 7 (UID INTERNALDATE BODY.PEEK[])"};
    const std::vector<std::pair<const char*, Script>> rows = {
        {"three literals of 400 kB", signed_in(selected + literals + Script{"S: $ OK", "SILENT"})},
        {"untagged lines without end",
         signed_in(selected + repeated({"S: * OK " + std::string(1000, 'y')}, 1200) + Script{"S: $ OK", "SILENT"})},
    };
    for (const auto& [label, script] : rows) {
        ScriptedServer server(script);
        auto raw = fetch_raw_message_with_password(account_on(server), "pw", "INBOX", 7, options);
        ASSERT_FALSE(raw) << label;
        EXPECT_EQ(raw.error().text, "The mail server's answer to one command grew beyond 1 MiB, more than the client keeps")
            << label;
    }
}

// The server echoes the password in its refusal, either as typed or in the quoted form of the
// LOGIN command, with the quote and backslash escaped. It may also put it in a BYE. In every case
// the sentence shows "..." in its place and keeps the rest of the server's words.
TEST(HostileServersTest, EchoedPasswordsNeverReachTheSentence) {
    struct Row {
        const char* label;
        std::string password;
        Script script;
        std::string sentence;
    };
    const char* const greeting = "S: * OK [CAPABILITY IMAP4rev1] hi";
    const std::vector<Row> rows = {
        {"as sent", "s3cret pw", {greeting, "C: LOGIN", "S: $ NO wrong password s3cret pw, try again"},
         "LOGIN answered NO wrong password ..., try again"},
        {"as quoted in the command", "p\"w\\x", {greeting, "C: LOGIN", "S: $ NO wrong password \"p\\\"w\\\\x\""},
         "LOGIN answered NO wrong password \"...\""},
        {"in a farewell", "s3cret pw", {greeting, "C: LOGIN", "S: * BYE s3cret pw is not it", "DROP"},
         "The mail server ended the session: BYE ... is not it"},
    };
    for (const auto& row : rows) {
        ScriptedServer server(row.script);
        const TestResult result = imap_test_connection(account_on(server).imap, "me", row.password, quick());
        EXPECT_EQ(result.message, row.sentence) << row.label;
        // A second check that no trace of the password is left anywhere in the message.
        EXPECT_EQ(result.message.find(row.password), std::string::npos) << row.label;
    }
}

// LOGINDISABLED may come in the greeting or in a CAPABILITY answer. Either way the connection test
// and the refresh both stop with login_needs_encryption.
TEST(HostileServersTest, LoginDisabledKeepsThePasswordFromThePlainConnection) {
    const std::vector<std::pair<const char*, Script>> rows = {
        {"announced in the greeting", {"S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi", "SILENT"}},
        {"announced when asked",
         {"S: * OK hi", "C: CAPABILITY", "S: * CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED", "S: $ OK", "SILENT"}},
    };
    const std::string password = "s3cret pw";
    for (const auto& [label, script] : rows) {
        ScriptedServer tested(script);
        const TestResult result = imap_test_connection(account_on(tested).imap, "me", password, quick());
        tested.finish();
        EXPECT_FALSE(result.ok) << label;
        EXPECT_EQ(result.message, login_needs_encryption) << label;

        ScriptedServer refreshed(script);
        auto outcome = sync_folders_and_messages(account_on(refreshed), password, "INBOX", 10, {}, quick());
        refreshed.finish();
        ASSERT_FALSE(outcome) << label;
        EXPECT_EQ(outcome.error().text, login_needs_encryption) << label;

        // Neither server ever saw a LOGIN command or the password bytes, and both scripts were
        // followed to the end.
        for (const ScriptedServer* server : {&tested, &refreshed}) {
            EXPECT_EQ(server->mismatch(), "") << label;
            EXPECT_FALSE(server->saw("LOGIN")) << label;
            EXPECT_FALSE(server->saw(password)) << label;
        }
    }
}

}  // namespace
}  // namespace quibel::imap
