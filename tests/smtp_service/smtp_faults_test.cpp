// The SMTP client and jobs against a scripted server on 127.0.0.1, for faults
// a real server will not produce on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_smtp_server.h"
#include "sentences.h"
#include "smtp_service/send_message.h"
#include "smtp_service/test_connection.h"
#include "smtp_service/transport_settings.h"

namespace quibel::smtp {
namespace {

using testing::FakeSmtpServer;
using Script = std::vector<std::string>;

// The blank inside the password makes a partial echo easy to tell apart; every message is checked
// for the whole password.
const std::string kPassword = "s3cret pass";

// A 700 ms read wait lets SILENT scripts end quickly with the slow sentence.
transport::Limits short_limits() {
    transport::Limits limits;
    limits.connect = std::chrono::milliseconds(2000);
    limits.read = std::chrono::milliseconds(700);
    limits.write = std::chrono::milliseconds(2000);
    return limits;
}

MailServer server_at(unsigned short port, Security security = Security::None) {
    return MailServer{"127.0.0.1", port, security};
}

// The expected AUTH PLAIN line stops after the mechanism, so the script does not spell out the
// credentials.
Script signed_in(Script rest) {
    Script script = {"S: 220 fake ESMTP", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH PLAIN LOGIN",
                     "C: AUTH PLAIN ", "S: 235 2.7.0 Accepted"};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

// An empty-script server reserves a port and gives it back; a connection to that port is then
// refused.
unsigned short closed_port() {
    FakeSmtpServer probe({});
    return probe.port();  // closed again once the probe is gone
}

// Every case signs in as " user " with blanks around the name. After finish, the server must have
// seen its whole script and no AUTH on a STARTTLS connection, and the message must never contain
// the password.
TEST(SmtpTestConnection, OutcomesOfScriptedServers) {
    struct Case {
        const char* what;
        Security security;
        Script script;
        bool ok;
        std::string message;
    };
    // Worked cases: a 454 that echoes the password comes back with "..." where the password stood.
    // "AUTH=LOGIN" is taken as an offer of LOGIN. With no STARTTLS offered, or with a reply line
    // sent together with the 220 to STARTTLS, the secure sentence is returned and nothing more is
    // sent. A 502 to NOOP still counts as connected when QUIT gets 221, but a dropped line at QUIT
    // gives the unreachable sentence.
    std::vector<Case> cases = {
        {"535", Security::None,
         {"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH PLAIN LOGIN", "C: AUTH PLAIN ",
          "S: 535 5.7.8 Bad credentials"},
         false, sentences::kSignIn},
        {"534", Security::None,
         {"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH=LOGIN", "C: AUTH LOGIN",
          "S: 334 VXNlcm5hbWU6", "C: ", "S: 334 UGFzc3dvcmQ6", "C: ", "S: 534 5.7.9 Application password required"},
         false, sentences::kSignIn},
        {"refusal echoing the password", Security::None,
         {"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH LOGIN", "C: AUTH LOGIN",
          "S: 334 VXNlcm5hbWU6", "C: ", "S: 334 UGFzc3dvcmQ6", "C: ", "S: 454 4.7.0 Try later, s3cret pass"},
         false, "transient error (454): 4.7.0 Try later, ..."},
        {"421 greeting", Security::None, {"S: 421 4.3.2 Service shutting down"}, false,
         "transient error (421): 4.3.2 Service shutting down"},
        {"no STARTTLS offered", Security::Starttls,
         {"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250 AUTH PLAIN", "SILENT"}, false,
         sentences::kSecure},
        {"bytes before the handshake", Security::Starttls,
         {"S: 220 fake", "C: EHLO localhost", "S: 250-fake", "S: 250 STARTTLS", "C: STARTTLS",
          "S: 220 go ahead\r\n250 AUTH PLAIN", "SILENT"},
         false, sentences::kSecure},
        {"refused NOOP, good QUIT", Security::None,
         signed_in({"C: NOOP", "S: 502 5.5.1 Not implemented", "C: QUIT", "S: 221 2.0.0 Bye"}), true,
         "Outgoing mail is connected."},
        {"QUIT dropped", Security::None, signed_in({"C: NOOP", "S: 250 OK", "C: QUIT", "DROP"}), false,
         sentences::kUnreachable},
        {"silent server", Security::None, {"SILENT"}, false, sentences::kSlow},
    };
    for (const Case& c : cases) {
        // A fresh scripted server for each case, so leftovers from one script cannot reach the
        // next.
        FakeSmtpServer server(c.script);
        TestResult result = smtp_test_connection(server_at(server.port(), c.security), " user ", kPassword,
                                                 short_limits());
        // The server's record of what it saw is checked only after finish.
        server.finish();
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_EQ(server.mismatch(), "") << c.what;
        // The scripted server never completes a TLS handshake, so in STARTTLS mode no sign-in may
        // reach it.
        EXPECT_FALSE(server.saw_prefix("AUTH") && c.security == Security::Starttls) << c.what;
        EXPECT_EQ(result.message.find(kPassword), std::string::npos) << c.what;
    }
}

TEST(SmtpTestConnection, InputChecksAndClosedPort) {
    // Host "  " is refused before any connection, well under a second, and before the blank
    // username is looked at.
    TestResult blank_host = smtp_test_connection({"  ", 25, Security::None}, "", "x");
    EXPECT_FALSE(blank_host.ok);
    EXPECT_EQ(blank_host.message, "The outgoing mail server address is missing.");
    EXPECT_LT(blank_host.elapsed_ms, 1000u);
    EXPECT_EQ(smtp_test_connection({"127.0.0.1", 25, Security::None}, " \t", "x").message,
              "The outgoing mail username is missing.");
    // Connecting to a port that was just closed gives the unreachable sentence.
    TestResult closed = smtp_test_connection(server_at(closed_port()), "user", "x", short_limits());
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.message, sentences::kUnreachable);
}

// "gmail" keeps these sends away from IMAP: the copy to Sent has its own tests.
Account fake_account(unsigned short port) {
    Account account;
    account.id = "acc-1";
    account.email = "me@example.org";
    account.display_name = "Me";
    // Mixed case still counts as gmail under is_gmail_provider, which the test at the end of the
    // file pins.
    account.provider = "GMail";
    account.smtp = server_at(port);
    account.smtp_username = "me";
    return account;
}

message::ComposeDraft short_draft(std::vector<std::string> to = {"a@example.org"}) {
    message::ComposeDraft draft;
    draft.to = std::move(to);
    draft.subject = "hi";
    // Contains a line that is only "." and one that starts with "..", which lets the test see
    // dot-stuffing on the wire.
    draft.text = "first\n.\n..two dots\nlast";
    return draft;
}

// The script stops at the message body, so each test appends the server's answer to the data.
Script up_to_data(const std::string& recipient = "a@example.org") {
    return signed_in({"C: MAIL FROM:<me@example.org>", "S: 250 2.1.0 OK", "C: RCPT TO:<" + recipient + ">",
                      "S: 250 2.1.5 OK", "C: DATA", "S: 354 go ahead", "DATA"});
}

// Once the server answers 250 to the data, the send counts as done with no warning, whether the
// line then drops or the server sends 421.
TEST(SmtpSend, AcceptedMessageCountsAsSentWhateverFollows) {
    for (const char* after : {"DROP", "S: 421 4.4.2 closing"}) {
        Script script = up_to_data();
        script.insert(script.end(), {"S: 250 2.0.0 queued as 42", after});
        FakeSmtpServer server(script);
        auto sent = smtp_send_message(fake_account(server.port()), short_draft(), kPassword, {short_limits(), {}});
        server.finish();
        ASSERT_TRUE(sent.ok()) << after << ": " << sent.error().text;
        EXPECT_FALSE(sent->has_value());
        EXPECT_EQ(server.mismatch(), "");
        // Dot-stuffed on the wire: lines starting with "." carry one more.
        EXPECT_TRUE(server.saw_prefix("..")) << after;
        EXPECT_TRUE(server.saw_prefix("...two dots")) << after;
    }
}

TEST(SmtpSend, FailuresBeforeAcceptanceAreNotSent) {
    struct Case {
        const char* what;
        Script script;
        message::ComposeDraft draft;
        std::string sentence;
    };
    Script refused_data = up_to_data();
    refused_data.push_back("S: 554 5.6.0 Message rejected as spam");
    // Worked cases: a 554 to the data and a 550 to RCPT come back as the server's own words. A
    // non-ASCII address on a server without SMTPUTF8 is refused after sign-in and before MAIL. A
    // draft without recipients is refused before any connection.
    std::vector<Case> cases = {
        {"refused content", refused_data, short_draft(), "permanent error (554): 5.6.0 Message rejected as spam"},
        {"refused recipient",
         signed_in({"C: MAIL FROM:<me@example.org>", "S: 250 OK", "C: RCPT TO:<nobody@example.org>",
                    "S: 550 5.1.1 No such user here"}),
         short_draft({"nobody@example.org"}), "permanent error (550): 5.1.1 No such user here"},
        {"no SMTPUTF8 for a non-ASCII address", signed_in({"SILENT"}), short_draft({"jösé@example.org"}),
         "internal client error: the server does not accept addresses or headers beyond ASCII (SMTPUTF8)"},
        {"draft refused before connecting", {"SILENT"}, short_draft({}),
         "Add at least one recipient before sending."},
    };
    for (const Case& c : cases) {
        FakeSmtpServer server(c.script);
        auto sent = smtp_send_message(fake_account(server.port()), c.draft, kPassword, {short_limits(), {}});
        server.finish();
        ASSERT_FALSE(sent.ok()) << c.what;
        EXPECT_EQ(sent.error().text, c.sentence) << c.what;
        EXPECT_EQ(server.mismatch(), "") << c.what;
        // An address refused for lack of SMTPUTF8 must not have started a transaction.
        EXPECT_FALSE(server.saw_prefix("MAIL") && c.sentence.find("SMTPUTF8") != std::string::npos) << c.what;
    }
}

// Each bad address is refused by the client as a recipient and as a sender: CR LF, a bare LF, an
// embedded zero byte, a closing angle bracket and an empty string. After sign-in nothing more is
// written to the server.
TEST(SmtpClient, AddressesThatCouldExtendACommandNeverReachTheServer) {
    FakeSmtpServer server(signed_in({"SILENT"}));
    SessionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.mode = Mode::none;
    settings.username = "user";
    settings.password = SecretString(kPassword);
    settings.limits = short_limits();
    auto client = Client::open(settings);
    ASSERT_TRUE(client.ok()) << client.error().text;
    const std::string message = "Subject: x\r\n\r\nbody\r\n";
    for (const std::string& bad : std::vector<std::string>{"a@example.org\r\nRSET", "a@example.org\nX",
                                                           std::string("a@exa\0mple.org", 14), "a@b>", ""}) {
        auto as_recipient = (*client)->send_mail("me@example.org", {bad}, message);
        ASSERT_FALSE(as_recipient.ok());
        // rfind with position 0 returning 0 is a starts-with test.
        EXPECT_EQ(as_recipient.error().text.rfind("internal client error: ", 0), 0u);
        EXPECT_FALSE((*client)->send_mail(bad, {"a@example.org"}, message).ok());
    }
    // The sign-in is recorded by mechanism only.
    EXPECT_EQ((*client)->sent_commands(), (std::vector<std::string>{"EHLO localhost", "AUTH PLAIN"}));
    (*client)->close();
    (*client).reset();
    // The checks of what the server saw follow finish, after the client has closed.
    server.finish();
    EXPECT_FALSE(server.saw_prefix("MAIL"));
    EXPECT_FALSE(server.saw_prefix("RSET"));
}

// Sizes use 1024-based units and one decimal, with a trailing ".0" dropped. Examples: 36071014
// bytes is 34.40 MB, shown 34.4. 31457281 bytes is just over 30 MB and rounds up to 30.1. A
// 31562137-byte limit is about 30.0999 MB and rounds down to 30. A 1048575-byte limit is under 1
// MB, so it is shown in KB, 1023.9. 1000 bytes rounds up to 1 KB and 500 bytes down to 0.4 KB.
TEST(SmtpSend, SizeSentenceRoundsTheMessageUpAndTheLimitDown) {
    struct Case {
        std::uint64_t message, limit;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {36071014, 31457280, "This message is 34.4 MB, larger than the 30 MB the outgoing server accepts."},
        {31457281, 31457280, "This message is 30.1 MB, larger than the 30 MB the outgoing server accepts."},
        {32000000, 31562137, "This message is 30.6 MB, larger than the 30 MB the outgoing server accepts."},
        {1048576, 1048575, "This message is 1 MB, larger than the 1023.9 KB the outgoing server accepts."},
        {65537, 65536, "This message is 64.1 KB, larger than the 64 KB the outgoing server accepts."},
        {1000, 500, "This message is 1 KB, larger than the 0.4 KB the outgoing server accepts."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(too_large_for_server(c.message, c.limit).text, c.sentence) << c.message << " over " << c.limit;
    }
}

// The keyword SIZE is matched in any letter case. Only a positive decimal that fits in 64 bits
// becomes a limit: 0, words, trailing letters and a 23-digit number give none. Any SIZE line, even
// without a usable value, still adds SIZE=<message bytes> to MAIL FROM. Here that is SIZE=20 for
// the 20-byte message, while SIZEX or its absence adds nothing.
TEST(SmtpClient, SizeLimitIsReadFromEhloAndAnnouncedWithMailFrom) {
    struct Case {
        const char* ehlo_line;
        std::optional<std::uint64_t> limit;
        bool size_parameter;
    };
    const std::vector<Case> cases = {
        {"SIZE 31457280", 31457280, true}, {"size 1000", 1000, true},   {"SIZE", std::nullopt, true},
        {"SIZE 0", std::nullopt, true},    {"SIZE lots", std::nullopt, true},
        {"SIZE 12abc", std::nullopt, true}, {"SIZE 99999999999999999999999", std::nullopt, true},
        {"SIZEX 5", std::nullopt, false},  {"8BITMIME", std::nullopt, false},
    };
    const std::string message = "Subject: x\r\n\r\nbody\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ehlo_line);
        FakeSmtpServer server({"S: 220 fake ESMTP", "C: EHLO localhost", "S: 250-fake",
                               std::string("S: 250-") + c.ehlo_line, "S: 250 AUTH PLAIN LOGIN", "C: AUTH PLAIN ",
                               "S: 235 2.7.0 Accepted", "C: MAIL FROM:", "S: 250 ok", "C: RCPT TO:", "S: 250 ok",
                               "C: DATA", "S: 354 go on", "DATA", "S: 250 queued", "SILENT"});
        SessionSettings settings;
        settings.host = "127.0.0.1";
        settings.port = server.port();
        settings.mode = Mode::none;
        settings.username = "user";
        settings.password = SecretString(kPassword);
        settings.limits = short_limits();
        auto client = Client::open(settings);
        ASSERT_TRUE(client.ok()) << client.error().text;
        // size_limit reflects the EHLO reply as soon as the client has opened.
        EXPECT_EQ((*client)->size_limit(), c.limit);
        ASSERT_TRUE((*client)->send_mail("me@example.org", {"ann@example.org"}, message).ok());
        (*client)->close();
        (*client).reset();
        server.finish();
        const std::string with_size = "MAIL FROM:<me@example.org> SIZE=" + std::to_string(message.size());
        EXPECT_EQ(server.saw_prefix(with_size), c.size_parameter);
        EXPECT_TRUE(server.saw_prefix("MAIL FROM:<me@example.org>"));
    }
}

// An exact match on "gmail" ignoring letter case; a leading or trailing blank, an empty string or
// another name does not match.
TEST(SmtpSend, GmailRuleIgnoresCaseButNotBlanks) {
    struct Case {
        const char* provider;
        bool gmail;
    };
    for (const Case& c : std::vector<Case>{{"gmail", true}, {"GMAIL", true}, {"gMaIl", true}, {"gmail ", false},
                                           {" gmail", false}, {"", false}, {"googlemail", false}}) {
        EXPECT_EQ(is_gmail_provider(c.provider), c.gmail) << "\"" << c.provider << "\"";
    }
}

}  // namespace
}  // namespace quibel::smtp
