// SMTP servers that are slow, endless or careless, played by the scripted
// server: a content scanner that takes long after the data, a line that goes
// away after it, EHLO replies without end, refusals that repeat the password,
// sign-in kept back until STARTTLS, and a host name holding a keyword.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_smtp_server.h"
#include "sentences.h"
#include "smtp_service/client/reply.h"
#include "smtp_service/send_message.h"
#include "smtp_service/test_connection.h"

namespace quibel::smtp {
namespace {

using namespace std::chrono_literals;
using testing::FakeSmtpServer;
using Script = std::vector<std::string>;

// The same password as in the other fault tests, with a blank inside it, so an echo can be looked
// for.
const std::string kPassword = "s3cret pass";

// The 400 ms read wait is shorter than the scanner's 1000 ms pause, so the answer to the data must
// be governed by data_answer_wait.
transport::Limits short_limits() {
    transport::Limits limits;
    limits.connect = 2000ms;
    limits.read = 400ms;
    limits.write = 2000ms;
    return limits;
}

// Takes the left script by value and appends the right one, so scripts can be built up with +.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Concatenates `times` copies of the steps; for example, 14 copies of a two-step pair give 28
// steps.
Script repeated(const Script& steps, int times) {
    Script script;
    for (int i = 0; i < times; ++i) script = script + steps;
    return script;
}

const Script signed_in = {"S: 220 fake ESMTP", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH PLAIN",
                          "C: AUTH PLAIN ", "S: 235 2.7.0 Accepted"};

Script through_data(const Script& after) {
    return signed_in + Script{"C: MAIL FROM:<me@example.org>", "S: 250 OK", "C: RCPT TO:<a@example.org>", "S: 250 OK",
                              "C: DATA", "S: 354 go ahead", "DATA"} + after;
}

Account gmail_account(unsigned short port) {
    Account account;
    account.id = "acc-1";
    account.email = "me@example.org";
    account.provider = "gmail";  // no copy to Sent: no IMAP in these tests
    account.smtp = MailServer{"127.0.0.1", port, Security::None};
    account.smtp_username = "me";
    return account;
}

message::ComposeDraft short_draft() {
    message::ComposeDraft draft;
    draft.to = {"a@example.org"};
    draft.subject = "hi";
    draft.text = "hello";
    return draft;
}

// The server pauses 1000 ms after the data, longer than one 400 ms read but inside the 1800 ms
// data_answer_wait, so the message counts as sent. A drop or silence after the data gives
// delivery_unknown, not a plain failure. An explicit 554 stays a refusal.
TEST(SmtpHostileTest, TheAnswerToTheDataMayTakeLongButNotForEver) {
    struct Row {
        const char* label;
        Script after_data;
        std::optional<std::string> failure;  // none: sent
    };
    const std::vector<Row> rows = {
        {"a scanner that takes longer than one wait", {"WAIT: 1000", "S: 250 2.0.0 queued", "C: QUIT", "S: 221 bye"},
         std::nullopt},
        {"the line goes away after the data", {"DROP"}, std::string(delivery_unknown)},
        {"no answer within the wait for it", {"SILENT"}, std::string(delivery_unknown)},
        {"a refusal is still a refusal", {"S: 554 5.7.1 Spam"}, "permanent error (554): 5.7.1 Spam"},
    };
    SendLimits limits{short_limits(), {}};
    limits.data_answer_wait = 1800ms;
    for (const auto& row : rows) {
        FakeSmtpServer server(through_data(row.after_data));
        const auto started = std::chrono::steady_clock::now();
        auto sent = smtp_send_message(gmail_account(server.port()), short_draft(), kPassword, limits);
        // Even the silent row must end in under 3 s, since its wait stops at 1800 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << row.label;
        server.finish();
        EXPECT_EQ(server.mismatch(), "") << row.label;
        if (row.failure) {
            ASSERT_FALSE(sent) << row.label;
            EXPECT_EQ(sent.error().text, *row.failure) << row.label;
        } else {
            EXPECT_TRUE(sent) << row.label << ": " << sent.error().text;
        }
    }
}

TEST(SmtpHostileTest, EndlessRepliesEndInTimeAndMemory) {
    const std::string long_line = "S: 250-" + std::string(1000, 'x');
    transport::Limits limits = short_limits();
    // Caps a whole exchange at 1200 ms, however often single reads succeed.
    limits.exchange = 1200ms;
    struct Row {
        const char* label;
        Script script;
        std::string message;
    };
    // Row 1: 200 lines of about 1000 bytes go past max_reply_bytes. Row 2: each 300 ms gap is
    // under the 400 ms read wait, but 14 of them, 4.2 s, exceed the 1200 ms exchange, so the slow
    // sentence follows. Row 3: the greeting comes in 40 steps 100 ms apart, about 4 s, and also
    // runs past the exchange.
    const std::vector<Row> rows = {
        {"EHLO continued without end", Script{"S: 220 fake", "C: EHLO localhost"} + repeated({long_line}, 200),
         "response error: the server's reply is longer than " + std::to_string(max_reply_bytes) + " bytes"},
        {"EHLO continued a line every 300 ms",
         Script{"S: 220 fake", "C: EHLO localhost"} + repeated({"S: 250-still here", "WAIT: 300"}, 14),
         sentences::kSlow},
        {"a greeting trickled a byte at a time", repeated({"RAW: 2", "WAIT: 100"}, 40), sentences::kSlow},
    };
    for (const auto& row : rows) {
        FakeSmtpServer server(row.script);
        const auto started = std::chrono::steady_clock::now();
        TestResult result = smtp_test_connection({"127.0.0.1", server.port(), Security::None}, "me", kPassword, limits);
        // Bounded time shows the exchange limit, not the server's script, ended each row.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << row.label;
        EXPECT_FALSE(result.ok) << row.label;
        EXPECT_EQ(result.message, row.message) << row.label;
    }
}

TEST(SmtpHostileTest, RefusalsThatRepeatThePasswordDoNotShowIt) {
    // "\0me\0s3cret pass" in Base64, as AUTH PLAIN sent it.
    const std::string token = "AG1lAHMzY3JldCBwYXNz";
    const std::string withheld = "transient error (454): (the server's reply repeated the password and is not shown)";
    struct Row {
        const char* label;
        Script refusal;
        std::string message;
    };
    // A token on one line is cut out and replaced by "...". When the token or the password is
    // split over continuation lines, the whole reply text is withheld and only the code is kept.
    const std::vector<Row> rows = {
        {"the token on one line", {"S: 454 4.7.0 Try later " + token}, "transient error (454): 4.7.0 Try later ..."},
        {"the token wrapped over two lines",
         {"S: 454-4.7.0 Try later " + token.substr(0, 9), "S: 454 " + token.substr(9)}, withheld},
        {"the password over two lines", {"S: 454-4.7.0 wrong: s3cr", "S: 454 et pass"}, withheld},
    };
    for (const auto& row : rows) {
        // The AUTH PLAIN line is matched with its token, which username "me" and kPassword fix.
        FakeSmtpServer server(Script{"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH PLAIN",
                                     "C: AUTH PLAIN " + token} + row.refusal);
        TestResult result =
            smtp_test_connection({"127.0.0.1", server.port(), Security::None}, "me", kPassword, short_limits());
        server.finish();
        EXPECT_EQ(server.mismatch(), "") << row.label;
        EXPECT_EQ(result.message, row.message) << row.label;
    }
}

// The server offers STARTTLS but no AUTH on a plain connection. Both the test connection and a
// send must stop with sign_in_needs_encryption and never send AUTH or MAIL.
TEST(SmtpHostileTest, SignInKeptBackUntilStarttlsSendsNoPassword) {
    const Script script = {"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250-STARTTLS", "S: 250 8BITMIME",
                           "SILENT"};
    FakeSmtpServer tested(script);
    TestResult result = smtp_test_connection({"127.0.0.1", tested.port(), Security::None}, "me", kPassword,
                                             short_limits());
    tested.finish();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, sign_in_needs_encryption);

    FakeSmtpServer sending(script);
    auto sent = smtp_send_message(gmail_account(sending.port()), short_draft(), kPassword, {short_limits(), {}});
    sending.finish();
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text, sign_in_needs_encryption);
    for (const FakeSmtpServer* server : {&tested, &sending}) {
        EXPECT_FALSE(server->saw_prefix("AUTH"));
        EXPECT_FALSE(server->saw_prefix("MAIL"));
    }
}

TEST(SmtpHostileTest, TheSentenceDoesNotDependOnTheHostName) {
    // 127.0.535 is 127.0.2.23, written with "535", the reply code of a refused sign-in.
    const unsigned short closed = [] {
        // An empty-script server reserves a port and releases it, so the connection is refused.
        FakeSmtpServer probe({});
        return probe.port();
    }();
    // The host name contains "535", the code of a refused sign-in, yet the refused connection must
    // still give the unreachable sentence.
    TestResult result = smtp_test_connection({"127.0.535", closed, Security::None}, "me", kPassword, short_limits());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, sentences::kUnreachable);
}

}  // namespace
}  // namespace quibel::smtp
