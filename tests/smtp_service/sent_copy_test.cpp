// The copy to Sent after a real send: SMTP to aiosmtpd, APPEND to Dovecot,
// both on loopback (with-smtp-and-dovecot), one account password for both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imap_service/session.h"
#include "message/mime_encoding.h"
#include "smtp_service/send_message.h"

namespace quibel::smtp {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// std::stoi throws when the variable is unset or not a number, which ends the test.
std::uint16_t port(const char* name) { return static_cast<std::uint16_t>(std::stoi(env(name))); }

// Expected at the end of the warning when the IMAP side refuses the account's sign-in.
const std::string kSignIn =
    "Sign-in was rejected. Check your username, password, and whether your provider requires an app password.";

// SMTP goes over STARTTLS and IMAP over TLS, both on loopback. The account holds no password: the
// tests pass one as the third argument of smtp_send_message, and it serves both servers.
Account account(std::string provider, std::string sent_folder) {
    Account account;
    account.id = "acc-1";
    account.email = "quibel@example.org";
    account.display_name = "Quibel Tester";
    account.provider = std::move(provider);
    account.smtp = {"127.0.0.1", port("QUIBEL_TEST_SMTP_PORT_STARTTLS"), Security::Starttls};
    account.smtp_username = env("QUIBEL_TEST_SMTP_USER");
    account.imap = {"127.0.0.1", port("QUIBEL_TEST_IMAP_PORT_TLS"), Security::Tls};
    account.imap_username = env("QUIBEL_TEST_IMAP_USER");
    account.sent_folder = std::move(sent_folder);
    return account;
}

message::ComposeDraft draft_with_bcc() {
    message::ComposeDraft draft;
    draft.to = {"Ann <ann@example.org>"};
    draft.bcc = {"hidden@example.org"};
    draft.subject = "For the record";
    draft.text = "Keep a copy.";
    // A 5000-byte binary attachment and a small text one, both given as Base64 content.
    draft.attachments = {{"a.bin", "application/octet-stream", message::base64_encode(std::string(5000, '\x7f'))},
                         {"b.txt", "text/plain", message::base64_encode("b\n")}};
    return draft;
}

struct Stored {
    std::string bytes;
    std::vector<std::string> flags;
};

// Opens a separate IMAP session with the test credentials and fetches every message in the folder.
// BODY.PEEK leaves the \Seen flag alone, so the flags read back are the ones the append set. A
// failed connection is recorded as a test failure and gives an empty list, and so does an empty
// folder, which is not fetched at all.
std::vector<Stored> folder_contents(const std::string& folder) {
    auto session = imap::connect_imap({"127.0.0.1", port("QUIBEL_TEST_IMAP_PORT_TLS"), Security::Tls},
                                      env("QUIBEL_TEST_IMAP_USER"), env("QUIBEL_TEST_IMAP_PASSWORD"));
    EXPECT_TRUE(session.ok()) << session.error().text;
    if (!session) return {};
    auto selected = (*session)->select(folder);
    EXPECT_TRUE(selected.ok());
    std::vector<Stored> stored;
    if (selected && selected->exists > 0) {
        auto records = (*session)->uid_fetch("1:*", "(FLAGS BODY.PEEK[])");
        EXPECT_TRUE(records.ok());
        // A record without a body or without flags adds an empty string or an empty list.
        for (const auto& record : *records) stored.push_back({record.body.value_or(""), record.flags.value_or(std::vector<std::string>{})});
    }
    imap::end_session(*session);
    return stored;
}

// Spool files are numbered in order of receipt: message 1 is "0001.eml". A missing file reads as
// an empty string.
std::string received_message(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.eml", number);
    std::ifstream in(std::filesystem::path(env("QUIBEL_TEST_SMTP_SPOOL")) / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(SentCopy, IsTheSentBytesMarkedSeen) {
    // A blank or whitespace-only folder name still leads to "Sent", so the three sends must leave
    // three copies there.
    for (const char* sent_folder : {"", "   ", "Sent"}) {
        auto sent = smtp_send_message(account("custom", sent_folder), draft_with_bcc(), env("QUIBEL_TEST_IMAP_PASSWORD"));
        ASSERT_TRUE(sent.ok()) << sent.error().text;
        EXPECT_FALSE(sent->has_value()) << sent->value_or("");
    }
    std::vector<Stored> copies = folder_contents("Sent");
    ASSERT_EQ(copies.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Copy i must equal spool message i+1 byte for byte, which relies on sends and appends
        // happening in the same order.
        EXPECT_EQ(copies[i].bytes, received_message(i + 1));
        std::vector<std::string> flags = copies[i].flags;
        std::erase(flags, "\\Recent");  // the server's own
        EXPECT_EQ(flags, std::vector<std::string>{"\\Seen"});
        // The Bcc address is in the envelope only; neither the header nor the address may appear
        // in the copy.
        EXPECT_EQ(copies[i].bytes.find("hidden@example.org"), std::string::npos);
        EXPECT_EQ(copies[i].bytes.find("Bcc:"), std::string::npos);
    }
}

// The SEVENBIT port has no 8BITMIME and no TLS. There, the attached message with non-ASCII text
// goes out as application/octet-stream instead of message/rfc822, and the Sent copy still matches
// what was sent in both cases.
TEST(SentCopy, IsWhatWentOutWhenTheServerLacks8bitmime) {
    struct Case {
        const char* what;
        const char* port;
        Security security;
        const char* attached_as;
    };
    const std::vector<Case> cases = {
        {"a server with 8BITMIME", "QUIBEL_TEST_SMTP_PORT_STARTTLS", Security::Starttls, "Content-Type: message/rfc822"},
        {"a server without it", "QUIBEL_TEST_SMTP_PORT_SEVENBIT", Security::None,
         "Content-Type: application/octet-stream"},
    };
    message::ComposeDraft draft = draft_with_bcc();
    // An attached message whose subject and body use non-ASCII letters.
    draft.attachments = {{"olá.eml", "message/rfc822", message::base64_encode("Subject: Olá\r\n\r\nÇa va?\r\n")}};
    for (const Case& c : cases) {
        Account sender = account("custom", "Sent");
        sender.smtp = {"127.0.0.1", port(c.port), c.security};
        auto sent = smtp_send_message(sender, draft, env("QUIBEL_TEST_IMAP_PASSWORD"));
        ASSERT_TRUE(sent.ok()) << c.what << ": " << sent.error().text;
        EXPECT_FALSE(sent->has_value()) << c.what << ": " << sent->value_or("");
    }
    std::vector<Stored> copies = folder_contents("Sent");
    ASSERT_EQ(copies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(copies[i].bytes, received_message(static_cast<int>(i) + 1));
        // The Content-Type shows how the attachment was carried on each server.
        EXPECT_NE(copies[i].bytes.find(cases[i].attached_as), std::string::npos);
    }
}

TEST(SentCopy, ProviderDecidesWhetherACopyIsMade) {
    struct Case {
        const char* provider;
        bool copied;
    };
    // Only "gmail" in any letter case skips the copy; a trailing blank or any other name makes
    // one. The expected count therefore goes 0, 0, 0, 1, 2.
    std::vector<Case> cases = {{"gmail", false}, {"GMAIL", false}, {"GMail", false}, {"gmail ", true}, {"other", true}};
    std::size_t expected = 0;
    for (const Case& c : cases) {
        auto sent = smtp_send_message(account(c.provider, "Sent"), draft_with_bcc(), env("QUIBEL_TEST_IMAP_PASSWORD"));
        ASSERT_TRUE(sent.ok()) << c.provider;
        EXPECT_FALSE(sent->has_value()) << c.provider;
        if (c.copied) ++expected;
        // Copies build up across cases, so the running total is checked after every send.
        EXPECT_EQ(folder_contents("Sent").size(), expected) << c.provider;
    }
}

// In each case the message itself is delivered, since its spool file exists. The send reports
// success with a warning that starts with a fixed prefix and ends with the IMAP failure.
TEST(SentCopy, FailedCopyIsAWarningAndTheMessageIsSent) {
    struct Case {
        const char* what;
        Account account;
        std::string warning_end;
    };
    Account wrong_user = account("custom", "Sent");
    wrong_user.imap_username = "nobody";
    // " Drafts " is used with its blanks, and the server's missing-mailbox reply shows them. A
    // folder name with a line break is refused with a warning that mentions it.
    std::vector<Case> cases = {
        {"IMAP sign-in refused", wrong_user, kSignIn},
        {"folder used with its blanks", account("custom", " Drafts "), "Mailbox doesn't exist:  Drafts "},
        {"line break in the folder name", account("custom", "Sent\r\nA1 DELETE INBOX"), "line break"},
    };
    // Counts spool files so each case looks at the message it sent; numbering starts at 1 on an
    // empty spool.
    int number = 0;
    for (const Case& c : cases) {
        auto sent = smtp_send_message(c.account, draft_with_bcc(), env("QUIBEL_TEST_IMAP_PASSWORD"));
        ASSERT_TRUE(sent.ok()) << c.what << ": " << sent.error().text;
        ASSERT_TRUE(sent->has_value()) << c.what;
        // The result holds an optional warning: the first * opens the result, the second the
        // optional.
        const std::string& warning = **sent;
        EXPECT_EQ(warning.rfind("Message sent, but a copy could not be placed in Sent: ", 0), 0u) << warning;
        EXPECT_NE(warning.find(c.warning_end), std::string::npos) << c.what << ": " << warning;
        EXPECT_FALSE(received_message(++number).empty()) << c.what;
    }
    // No copy landed anywhere, and the command after the line break did not run: INBOX still
    // exists and is empty.
    EXPECT_TRUE(folder_contents("Sent").empty());
    EXPECT_TRUE(folder_contents("Drafts").empty());
    EXPECT_TRUE(folder_contents("INBOX").empty());
}

}  // namespace
}  // namespace quibel::smtp
