// The client's wire handling against a scripted server: quoting, literals,
// FETCH items in any order, the literal cap and STARTTLS refusals.
#include <gtest/gtest.h>

#include "imap_service/client/imap_client.h"
#include "imap_service/client/quoting.h"
#include "scripted_server.h"

namespace quibel::imap {
namespace {

using namespace std::string_literals;
using quibel::testing::ScriptedServer;

TEST(ClientTest, QuotingEscapesAndRefuses) {
    // Each row pairs a text with its quoted form, or nullopt where quoting must refuse because of
    // CR, LF or NUL; for example a"b gains surrounding quotes and a backslash before its inner
    // quote, and the s suffix keeps the NUL inside the std::string.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {" blanks ", "\" blanks \""},
        {"Caf&AOk-", "\"Caf&AOk-\""},
        {"line\r\nbreak", std::nullopt},
        {"feed\n", std::nullopt},
        {"nul\0x"s, std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        auto quoted = quote_imap_string(text, "password");
        if (expected) {
            ASSERT_TRUE(quoted) << text;
            EXPECT_EQ(*quoted, *expected);
        } else {
            ASSERT_FALSE(quoted) << text;
            EXPECT_EQ(quoted.error().text.find(text), std::string::npos);  // never echoes the secret
        }
    }
}

TEST(ClientTest, FetchItemsInAnyOrderWithBinaryLiterals) {
    // The header holds a NUL, so it must be read by the literal's announced byte count, not as a
    // line or a C string.
    const std::string body = "Subject: x\r\n\r\nline\r\nwith\0nul\r\n"s;
    // Items arrive in lower case and in another order than asked; the second record's header is an
    // empty quoted string, the third has no UID, and the EXISTS line must not become a record.
    ScriptedServer server({
        "S: * OK ready",
        "C: UID FETCH 7,9 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])",
        "S: * 1 FETCH (body[header] {" + std::to_string(body.size()) + "}",
        "RAW: " + body,
        "S:  rfc822.size 44 flags (\\seen \\Flagged) uid 7 internaldate \" 1-Jan-2024 00:00:00 +0000\")",
        "S: * 2 fetch (UID 9 BODY[HEADER] \"\" FLAGS ())",
        "S: * 3 FETCH (FLAGS (\\Deleted))",
        "S: * 4 EXISTS",
        "S: $ OK done",
    });
    auto client = Client::connect("127.0.0.1", server.port(), Mode::none);
    ASSERT_TRUE(client) << client.error().text;
    auto records = (*client)->uid_fetch("7,9", "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
    ASSERT_TRUE(records) << records.error().text << server.mismatch();
    ASSERT_EQ(records->size(), 3u);
    const FetchRecord& first = (*records)[0];
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.uid, 7u);
    EXPECT_EQ(first.size, 44u);
    EXPECT_EQ(first.header, body);
    // The leading space inside the quoted date is kept as sent.
    EXPECT_EQ(first.internal_date, " 1-Jan-2024 00:00:00 +0000");
    // Flags keep the server's case.
    EXPECT_EQ(first.flags, (std::vector<std::string>{"\\seen", "\\Flagged"}));
    EXPECT_EQ((*records)[1].uid, 9u);
    EXPECT_EQ((*records)[1].header, "");
    // A FETCH without UID still yields a record, with uid left empty.
    EXPECT_FALSE((*records)[2].uid);
}

TEST(ClientTest, ListStatusSelectAndSearchAnswers) {
    // LIST covers a quoted name with a space, a literal name holding quote, backslash and space
    // with a NIL delimiter, and a bare INBOX; STATUS gives its items in reverse order.
    ScriptedServer server({
        "S: * OK ready",
        "C: LIST \"\" *",
        "S: * LIST (\\HasNoChildren \\sent) \"/\" \"Sent Items\"",
        "S: * list (\\Noselect) NIL {7}",
        "RAW: a\"b\\c d\r\n",
        "S: * LIST () \".\" INBOX",
        "S: $ OK listed",
        "C: STATUS \"Sent Items\" (MESSAGES UNSEEN)",
        "S: * STATUS \"Sent Items\" (UNSEEN 2 MESSAGES 10)",
        "S: $ OK",
        "C: SELECT \"Sent Items\"",
        "S: * 10 EXISTS",
        "S: * OK [UIDVALIDITY 3857529045] UIDs valid",
        "S: $ OK [READ-WRITE] selected",
        "C: UID SEARCH ALL",
        "S: * SEARCH 4 2 99",
        "S: $ OK",
        "C: UID SEARCH 9:*",
        "S: * SEARCH",
        "S: * search 12 10 (MODSEQ 7)",
        "S: * 11 EXISTS",
        "S: $ OK",
    });
    auto client = Client::connect("127.0.0.1", server.port(), Mode::none);
    ASSERT_TRUE(client) << client.error().text;
    auto names = (*client)->list("", "*");
    ASSERT_TRUE(names) << names.error().text << server.mismatch();
    ASSERT_EQ(names->size(), 3u);
    EXPECT_EQ((*names)[0].path, "Sent Items");
    EXPECT_EQ((*names)[0].attributes, (std::vector<std::string>{"\\HasNoChildren", "\\sent"}));
    EXPECT_EQ((*names)[1].path, "a\"b\\c d");
    // NIL as delimiter leaves the optional empty.
    EXPECT_FALSE((*names)[1].delimiter);
    EXPECT_EQ((*names)[2].delimiter, ".");
    auto counts = (*client)->status("Sent Items");
    ASSERT_TRUE(counts) << counts.error().text;
    EXPECT_EQ(counts->messages, 10u);
    EXPECT_EQ(counts->unseen, 2u);
    auto selected = (*client)->select("Sent Items");
    ASSERT_TRUE(selected) << selected.error().text;
    EXPECT_EQ(selected->exists, 10u);
    // 3857529045 is above 2147483647, so it must survive being parsed as an unsigned 32-bit value.
    EXPECT_EQ(selected->uid_validity, 3857529045u);
    auto uids = (*client)->uid_search("ALL");
    ASSERT_TRUE(uids);
    // UIDs come back in the server's order, not sorted.
    EXPECT_EQ(*uids, (std::vector<std::uint32_t>{4, 2, 99}));
    // Answers split over lines, in lower case, with a trailing modifier.
    auto window = (*client)->uid_search("9:*");
    ASSERT_TRUE(window) << window.error().text << server.mismatch();
    EXPECT_EQ(*window, (std::vector<std::uint32_t>{12, 10}));
}

TEST(ClientTest, RefusalsCarryTheServerTextAndNeverTheLoginLine) {
    // With Mode::none nothing is sent before LOGIN, and the quote in the password goes out
    // escaped.
    ScriptedServer server({
        "S: * OK ready",
        "C: LOGIN \"me\" \"pa\\\"ss\"",
        "S: $ NO [AUTHENTICATIONFAILED] Authentication failed.",
        "C: SELECT \"Nope\"",
        "S: $ NO [NONEXISTENT] Mailbox doesn't exist: Nope",
    });
    auto client = Client::connect("127.0.0.1", server.port(), Mode::none);
    ASSERT_TRUE(client);
    auto login = (*client)->login("me", "pa\"ss");
    ASSERT_FALSE(login);
    // A refusal's text is the command verb followed by the server's status and its text.
    EXPECT_EQ(login.error().text, "LOGIN answered NO [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_EQ(server.mismatch(), "");
    auto selected = (*client)->select("Nope");
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error().text, "SELECT answered NO [NONEXISTENT] Mailbox doesn't exist: Nope");
    // The command log records only the verb, so the password never reaches it.
    EXPECT_EQ((*client)->sent_commands().front(), "LOGIN");
}

TEST(ClientTest, AnnouncedLiteralsOverTheCapAreRefused) {
    // 999999999999 bytes is far above a max_literal of 1024, and no literal bytes follow in the
    // script, so the refusal must come from the announced size alone.
    ScriptedServer server({"S: * OK ready", "C: UID FETCH", "S: * 1 FETCH (UID 1 BODY[] {999999999999}",
                           "SILENT"});
    ClientOptions options;
    options.max_literal = 1024;
    auto client = Client::connect("127.0.0.1", server.port(), Mode::none, options);
    ASSERT_TRUE(client);
    auto records = (*client)->uid_fetch("1", "(UID BODY.PEEK[])");
    ASSERT_FALSE(records);
    EXPECT_NE(records.error().text.find("more than the limit"), std::string::npos) << records.error().text;
}

TEST(ClientTest, StarttlsRefusals) {
    struct Row {
        const char* label;
        std::vector<std::string> script;
        const char* expected;
    };
    // The first row is a server without STARTTLS; in the second a CAPABILITY line rides in the
    // same write as the OK, and bytes that arrive before the handshake would otherwise be read as
    // if they came over TLS.
    const std::vector<Row> rows = {
        {"no STARTTLS offered",
         {"S: * OK ready", "C: CAPABILITY", "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN", "S: $ OK", "SILENT"},
         "does not offer STARTTLS"},
        {"bytes injected after the OK",
         {"S: * OK ready", "C: CAPABILITY", "S: * CAPABILITY IMAP4rev1 STARTTLS", "S: $ OK", "C: STARTTLS",
          "RAW: A2 OK Begin TLS negotiation now\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n", "SILENT"},
         "sent data after its STARTTLS answer"},
    };
    for (const auto& row : rows) {
        ScriptedServer server(row.script);
        auto client = Client::connect("127.0.0.1", server.port(), Mode::starttls);
        ASSERT_FALSE(client) << row.label;
        EXPECT_NE(client.error().text.find(row.expected), std::string::npos) << client.error().text;
        EXPECT_EQ(server.mismatch(), "") << row.label;
    }
}

TEST(ClientTest, AppendWaitsForTheContinuation) {
    // The literal announces 21 bytes: 11 for the subject line, 4 for body and 2 for each of its
    // three CRLFs.
    const std::string message = "Subject: hi\r\n\r\nbody\r\n";
    // The message may go out only after the + continuation; the last empty L: line is the CRLF
    // that ends the APPEND command after the literal.
    ScriptedServer server({
        "S: * OK ready",
        "C: APPEND \"Sent\" (\\Seen) {" + std::to_string(message.size()) + "}",
        "S: + go ahead",
        "L: Subject: hi",
        "L: ",
        "L: body",
        "L: ",
        "S: A1 OK [APPENDUID 1 5] done",
        "C: LOGOUT",
        "S: * BYE bye",
        "S: $ OK",
    });
    auto client = Client::connect("127.0.0.1", server.port(), Mode::none);
    ASSERT_TRUE(client);
    auto appended = (*client)->append("Sent", "(\\Seen)", message);
    EXPECT_TRUE(appended) << appended.error().text << server.mismatch();
    EXPECT_TRUE((*client)->logout());
    // LOGOUT is not awaited: only the script, once played out, shows it went as asked.
    (*client).reset();
    server.finish();
    EXPECT_EQ(server.mismatch(), "");
}

}  // namespace
}  // namespace quibel::imap
