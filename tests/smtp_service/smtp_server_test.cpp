// Sending and testing against a real SMTP server (aiosmtpd, started by
// with-smtp) in each security mode: what arrives, and with which envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "message/base64.h"
#include "message/mime_encoding.h"
#include "message/parse.h"
#include "parsed_message.h"
#include "sentences.h"
#include "smtp_service/send_message.h"
#include "smtp_service/test_connection.h"

namespace quibel::smtp {
namespace {

using testing::ParsedMessage;

// An unset variable reads as an empty string, so a missing port variable makes std::stoi throw and
// a missing spool variable leaves the spool folder as an empty relative path.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Picks the environment variable that holds the test server's port for the given mode; Tls and
// Starttls have their own variables, and every other mode falls through to the plain port.
std::uint16_t port_of(Security security) {
    const char* name = security == Security::Tls        ? "QUIBEL_TEST_SMTP_PORT_TLS"
                       : security == Security::Starttls ? "QUIBEL_TEST_SMTP_PORT_STARTTLS"
                                                        : "QUIBEL_TEST_SMTP_PORT_PLAIN";
    return static_cast<std::uint16_t>(std::stoi(env(name)));
}

// Reads in binary mode so CRLF line ends and bytes of 0x80 and above reach the comparisons
// unchanged.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// One delivered message: the raw bytes the server stored in the .eml file, and the envelope it
// wrote beside it in the .json file (keys used below: mail_from, rcpt_tos, user, tls,
// mail_options).
struct Received {
    std::string bytes;
    nlohmann::json envelope;
};

// Walks the spool as 0001, 0002, ... and stops at the first number with no .json file, so the
// result is in delivery order. The tests match it index by index against the order in which they
// sent.
std::vector<Received> spool() {
    std::vector<Received> messages;
    std::filesystem::path folder = env("QUIBEL_TEST_SMTP_SPOOL");
    for (int i = 1;; ++i) {
        char stem[16];
        // "%04d" gives i = 1 as "0001", which is the name the spool files carry.
        std::snprintf(stem, sizeof stem, "%04d", i);
        if (!std::filesystem::exists(folder / (std::string(stem) + ".json"))) break;
        messages.push_back({read_file(folder / (std::string(stem) + ".eml")),
                            nlohmann::json::parse(read_file(folder / (std::string(stem) + ".json")))});
    }
    return messages;
}

// "gmail" keeps these sends away from IMAP; the copy to Sent is tested with Dovecot.
Account account_for(Security security) {
    Account account;
    account.id = "acc-1";
    account.email = "me@example.org";
    account.display_name = "Me Sender";
    account.provider = "gmail";
    account.smtp = {"127.0.0.1", port_of(security), security};
    // The username is padded with blanks on both sides, yet the envelope check below expects the
    // server to have seen the bare user, so the send must trim it.
    account.smtp_username = "  " + env("QUIBEL_TEST_SMTP_USER") + " ";
    return account;
}

// Builds a fixed 70000-byte pattern that reaches high byte values. For example, i = 128 gives
// (3968 ^ 1) = 3969, which keeps its low byte 0x81. The same bytes come out on every call, so the
// decoded attachment can be compared with a second call.
std::string binary_file() {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 31) ^ (i >> 7));
    return bytes;
}

// One draft that covers several things at once: lines that need dot-stuffing, text and HTML
// bodies, a binary and a text attachment, and a Bcc recipient that must reach the envelope but
// must not appear in any header.
message::ComposeDraft two_attachments_and_bcc() {
    message::ComposeDraft draft;
    draft.to = {"Ann <ann@example.org>"};
    draft.cc = {"cc@example.org"};
    draft.bcc = {"Hidden Person <hidden@example.org>"};
    draft.subject = "Quarterly numbers";
    // The line holding only "." would end the DATA section if it went out unstuffed; the checks
    // below expect it, and the ".leading dot" line, back intact.
    draft.text = "Hello Ann,\n.\n.leading dot\nBye";
    draft.html = "<p>Hello Ann</p>";
    draft.attachments = {{"numbers.bin", "application/octet-stream", message::base64_encode(binary_file())},
                         {"notes.txt", "text/plain", message::base64_encode("one\ntwo\n")}};
    return draft;
}

// Sends the same draft once per mode to the shared spool. Afterwards the spool must hold exactly
// one message per mode, in the order of modes.
TEST(SmtpServer, MessageWithAttachmentsAndBccArrivesInEveryMode) {
    std::vector<Security> modes = {Security::Starttls, Security::Tls, Security::None};
    for (Security security : modes) {
        auto sent = smtp_send_message(account_for(security), two_attachments_and_bcc(),
                                      env("QUIBEL_TEST_SMTP_PASSWORD"));
        ASSERT_TRUE(sent.ok()) << security_text(security) << ": " << sent.error().text;
        // A successful send in these modes carries an empty optional.
        EXPECT_FALSE(sent->has_value());
    }
    std::vector<Received> received = spool();
    ASSERT_EQ(received.size(), modes.size());
    // received[i] belongs to modes[i] because the sends ran one after another and spool() reads
    // them in delivery order.
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE(std::string(security_text(modes[i])));
        const Received& message = received[i];
        EXPECT_EQ(message.envelope["mail_from"], "me@example.org");
        // The envelope lists To, then Cc, then Bcc, as bare addresses without display names.
        EXPECT_EQ(message.envelope["rcpt_tos"],
                  nlohmann::json::array({"ann@example.org", "cc@example.org", "hidden@example.org"}));
        EXPECT_EQ(message.envelope["user"], env("QUIBEL_TEST_SMTP_USER"));
        // The server reports TLS for both Starttls and Tls, and no TLS only for Security::None.
        EXPECT_EQ(message.envelope["tls"], modes[i] != Security::None);
        // The Bcc address and its display name may live only in the envelope; neither may appear
        // anywhere in the delivered bytes.
        EXPECT_EQ(message.bytes.find("hidden@example.org"), std::string::npos);
        EXPECT_EQ(message.bytes.find("Hidden Person"), std::string::npos);

        ParsedMessage parsed(message.bytes);
        ASSERT_NE(parsed.message(), nullptr);
        auto names = ParsedMessage::header_names(GMIME_OBJECT(parsed.message()));
        // These six headers in this exact order; any extra header, such as Bcc, fails the
        // comparison.
        EXPECT_EQ(names, (std::vector<std::string>{"From", "Subject", "Date", "To", "Cc", "MIME-Version"}));
        GMimeObject* mixed = parsed.root();
        ASSERT_EQ(ParsedMessage::type_of(mixed), "multipart/mixed");
        // The three parts are the text/HTML alternative, then the two attachments in draft order.
        ASSERT_EQ(parsed.count(mixed), 3);
        GMimeObject* alternative = parsed.part(mixed, 0);
        ASSERT_EQ(ParsedMessage::type_of(alternative), "multipart/alternative");
        // The body's "\n" comes back as "\r\n", and both dot lines come back without the stuffing
        // added for transport.
        EXPECT_EQ(ParsedMessage::decoded_content(parsed.part(alternative, 0)),
                  "Hello Ann,\r\n.\r\n.leading dot\r\nBye");
        EXPECT_EQ(ParsedMessage::decoded_content(parsed.part(alternative, 1)), "<p>Hello Ann</p>");
        EXPECT_EQ(ParsedMessage::filename(parsed.part(mixed, 1)), "numbers.bin");
        EXPECT_EQ(ParsedMessage::decoded_content(parsed.part(mixed, 1)), binary_file());
        EXPECT_EQ(ParsedMessage::filename(parsed.part(mixed, 2)), "notes.txt");
        EXPECT_EQ(ParsedMessage::type_of(parsed.part(mixed, 2)), "text/plain");
        // The attachment keeps its LF-only bytes; unlike the body text, it gets no CRLF
        // conversion.
        EXPECT_EQ(ParsedMessage::decoded_content(parsed.part(mixed, 2)), "one\ntwo\n");
    }
}

// The commands each connection gave, in order, verb first.
std::vector<std::vector<std::string>> command_logs() {
    // One log per connection, numbered like the spool and read until the first missing file. Each
    // line is cut at its first space; a line with no space is kept whole, because find returns
    // npos and substr then runs to the end.
    std::vector<std::vector<std::string>> logs;
    std::filesystem::path folder = std::filesystem::path(env("QUIBEL_TEST_SMTP_SPOOL")) / "commands";
    for (int i = 1;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.log", i);
        if (!std::filesystem::exists(folder / name)) break;
        std::istringstream in(read_file(folder / name));
        std::vector<std::string> verbs;
        for (std::string line; std::getline(in, line);) verbs.push_back(line.substr(0, line.find(' ')));
        logs.push_back(std::move(verbs));
    }
    return logs;
}

// Each case must fail before DATA. The spool stays empty, and the server's log shows exactly the
// listed verbs, ending in QUIT.
TEST(SmtpServer, RefusalsUploadNothingAndEndWithQuit) {
    struct Case {
        const char* what;
        const char* port_variable;
        std::vector<std::string> to;
        std::size_t attachment_bytes;
        const char* sentence_pattern;  // POSIX extended
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {"over the SIZE limit", "QUIBEL_TEST_SMTP_PORT_SMALL", {"ann@example.org"}, 100000,
         "^This message is 13[0-9](\\.[0-9])? KB, larger than the 64 KB the outgoing server accepts\\.$",
         {"EHLO", "QUIT"}},
        {"a refused recipient", "QUIBEL_TEST_SMTP_PORT_PLAIN", {"ann@example.org", "refused@example.org"}, 10,
         "550", {"EHLO", "MAIL", "RCPT", "RCPT", "QUIT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Account account = account_for(Security::None);
        // Each case points the plain-mode account at its own server port.
        account.smtp.port = static_cast<std::uint16_t>(std::stoi(env(c.port_variable)));
        message::ComposeDraft draft;
        draft.to = c.to;
        draft.text = "Hello";
        draft.attachments = {{"data.bin", "application/octet-stream",
                              message::base64_encode(std::string(c.attachment_bytes, 'x'))}};
        auto sent = smtp_send_message(account, draft, env("QUIBEL_TEST_SMTP_PASSWORD"));
        ASSERT_FALSE(sent.ok());
        {
            EXPECT_TRUE(std::regex_search(sent.error().text, std::regex(c.sentence_pattern))) << sent.error().text;
        }
    }
    // An empty spool shows that neither refused send delivered anything.
    EXPECT_TRUE(spool().empty());
    auto logs = command_logs();
    // One command log per connection, in the same order as the cases.
    ASSERT_EQ(logs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(logs[i], cases[i].commands);
    }
}

// Python's email package on a received message, as tests/smtp_service/read_attachment.py prints it.
nlohmann::json python_reading(const std::filesystem::path& eml) {
    // Runs the helper with python3 and parses whatever it prints. Parsing with exceptions off
    // turns bad or empty output into a discarded value, which fails the is_object check in the
    // test instead of throwing.
    const std::string command = "/usr/bin/python3 '" + std::string(QUIBEL_READ_ATTACHMENT_PY) + "' '" +
                                eml.string() + "'";
    std::FILE* out = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    // Reads stdout in 4096-byte chunks until fread returns 0. If popen failed, out is null, the
    // loop never runs and text stays empty.
    for (std::size_t n; out && (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    if (out) ::pclose(out);
    return nlohmann::json::parse(text, nullptr, false);
}

// The attached message GMime finds: the inner message written out, or the file's decoded bytes.
std::string gmime_attachment(GMimeObject* part) {
    // A part that is not a message part returns its decoded bytes. A message part is written out
    // again with DOS newlines, so the result can be compared with the CRLF expectations.
    if (!GMIME_IS_MESSAGE_PART(part)) return ParsedMessage::decoded_content(part);
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    GMimeStream* out = g_mime_stream_mem_new();
    GMimeFormatOptions* crlf = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(crlf, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(GMIME_OBJECT(inner), crlf, out);
    g_mime_format_options_free(crlf);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return content;
}

// Each case attaches one file and then reads it back five ways: from the envelope's BODY option,
// from the raw bytes, through GMime, through the project's own parser and finder, and through
// Python's strict and default policies.
TEST(SmtpServer, AttachedMessagesArriveWholeForStrictReaders) {
    const std::string inner_multipart =
        "From: Ann <ann@example.org>\nSubject: parts\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"inner\"\n\n--inner\nContent-Type: text/plain\n\none\n"
        "--inner\nContent-Type: text/plain\n\ntwo\n--inner--\n";
    // The body line of 1200 octets is longer than the 998-octet line limit, so this case expects
    // the file sent as base64 application/octet-stream, not as message/rfc822.
    const std::string long_line = "Subject: long\r\n\r\n" + std::string(1200, 'x') + "\r\n";
    // sent_type is the type in the delivered message, encoding is what Python reports as the
    // transfer encoding, comes_back is the bytes every reader must recover, and eight_bit_mime
    // says whether raw high bytes and BODY=8BITMIME are expected.
    struct Case {
        const char* what;
        const char* name;
        const char* type;
        std::string bytes;
        const char* sent_type;
        const char* encoding;
        std::string comes_back;
        bool eight_bit_mime;
        bool server_without_8bitmime = false;
    };
    // The cases fix these rules. LF lines come back as CRLF. Non-ASCII goes as 8bit only to a
    // server that offers 8BITMIME and otherwise as base64. An over-long line or a missing header
    // at the start falls back to base64 octet-stream. An upper-case .EML given as octet-stream is
    // sent as message/rfc822.
    const std::vector<Case> cases = {
        {"LF lines", "note.eml", "message/rfc822", "From: a@example.org\nSubject: Hi\n\nLine one\n.\n..two\nLast\n",
         "message/rfc822", "7bit", "From: a@example.org\r\nSubject: Hi\r\n\r\nLine one\r\n.\r\n..two\r\nLast\r\n",
         false},
        {"non-ASCII", "olá.eml", "message/rfc822", "Subject: =?UTF-8?Q?Ol=C3=A1?=\r\n\r\nOlá, ça va?\r\n",
         "message/rfc822", "8bit", "Subject: =?UTF-8?Q?Ol=C3=A1?=\r\n\r\nOlá, ça va?\r\n", true},
        {"a line over 998 octets", "long.eml", "message/rfc822", long_line, "application/octet-stream", "base64",
         long_line, false},
        {"no header line at the start", "plain.eml", "message/rfc822", "\nHello, not a message\n",
         "application/octet-stream", "base64", "\nHello, not a message\n", false},
        {"multipart with its own boundary", "parts.eml", "message/rfc822", inner_multipart, "message/rfc822",
         "7bit", message::with_crlf(inner_multipart), false},
        {"upper-case .EML typed as any file", "FORWARD.EML", "application/octet-stream",
         "From: b@example.org\r\nSubject: Fwd\r\n\r\nbody\r\n", "message/rfc822", "7bit",
         "From: b@example.org\r\nSubject: Fwd\r\n\r\nbody\r\n", false},
        {"non-ASCII to a server without 8BITMIME", "olá.eml", "message/rfc822",
         "Subject: =?UTF-8?Q?Ol=C3=A1?=\r\n\r\nOlá, ça va?\r\n", "application/octet-stream", "base64",
         "Subject: =?UTF-8?Q?Ol=C3=A1?=\r\n\r\nOlá, ça va?\r\n", false, true},
    };
    for (const Case& c : cases) {
        message::ComposeDraft draft;
        draft.to = {"ann@example.org"};
        draft.subject = c.what;
        draft.text = "See attached.";
        draft.attachments = {{c.name, c.type, message::base64_encode(c.bytes)}};
        Account account = account_for(Security::None);
        // Points this case at the server variant without 8BITMIME.
        if (c.server_without_8bitmime)
            account.smtp.port = static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_SMTP_PORT_SEVENBIT")));
        auto sent = smtp_send_message(account, draft, env("QUIBEL_TEST_SMTP_PASSWORD"));
        ASSERT_TRUE(sent.ok()) << c.what << ": " << sent.error().text;
    }
    std::vector<Received> received = spool();
    ASSERT_EQ(received.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto options = received[i].envelope["mail_options"].get<std::vector<std::string>>();
        // The option and the raw high bytes must agree: BODY=8BITMIME appears exactly when the
        // message carries bytes of 0x80 or above.
        EXPECT_EQ(std::find(options.begin(), options.end(), "BODY=8BITMIME") != options.end(), c.eight_bit_mime);
        EXPECT_EQ(std::any_of(received[i].bytes.begin(), received[i].bytes.end(),
                              [](char b) { return static_cast<unsigned char>(b) >= 0x80; }),
                  c.eight_bit_mime);

        ParsedMessage parsed(received[i].bytes);
        ASSERT_NE(parsed.message(), nullptr);
        // The root holds the text body at index 0 and the attachment at index 1.
        ASSERT_EQ(parsed.count(parsed.root()), 2);
        GMimeObject* attached = parsed.part(parsed.root(), 1);
        EXPECT_EQ(ParsedMessage::type_of(attached), c.sent_type);
        const char* name = g_mime_object_get_content_disposition_parameter(attached, "filename");
        // A missing filename parameter becomes "" so that EXPECT_STREQ never receives a null
        // pointer.
        EXPECT_STREQ(name ? name : "", c.name);
        EXPECT_EQ(gmime_attachment(attached), c.comes_back);

        message::ParsedMessage ours = message::parse_raw_message(received[i].bytes);
        ASSERT_EQ(ours.attachments.size(), 1u);
        EXPECT_EQ(ours.attachments[0].name, c.name);
        EXPECT_EQ(ours.attachments[0].mime, c.sent_type);
        // The size the project's parser reports must equal the length of the recovered bytes, not
        // of their transfer form.
        EXPECT_EQ(ours.attachments[0].size, c.comes_back.size());
        auto found = message::find_attachment(received[i].bytes, 0);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->content, c.comes_back);

        char stem[32];
        // i + 1 gives the spool name, so case 0 reads "0001.eml".
        std::snprintf(stem, sizeof stem, "%04zu.eml", i + 1);
        nlohmann::json python = python_reading(std::filesystem::path(env("QUIBEL_TEST_SMTP_SPOOL")) / stem);
        // Both Python policies must read the attachment without an error and without any defect.
        for (const char* policy : {"strict", "default"}) {
            SCOPED_TRACE(policy);
            ASSERT_TRUE(python.is_object() && python.contains(policy));
            const nlohmann::json& reading = python[policy];
            ASSERT_FALSE(reading.contains("error")) << reading["error"];
            EXPECT_EQ(reading["type"], c.sent_type);
            EXPECT_EQ(reading["encoding"], c.encoding);
            EXPECT_EQ(reading["filename"], c.name);
            // value_or("?") turns a failed base64 decode into a plain mismatch instead of an
            // exception.
            EXPECT_EQ(message::base64_decode_strict(reading["bytes"].get<std::string>()).value_or("?"), c.comes_back);
            EXPECT_EQ(reading["defects"], nlohmann::json::array());
        }
    }
}

// A non-ASCII mailbox must go out as the UTF-8 address in RCPT, with SMTPUTF8 among the MAIL
// options.
TEST(SmtpServer, NonAsciiAddressGoesWithSmtputf8) {
    message::ComposeDraft draft;
    draft.to = {"José <josé@exämple.org>"};
    draft.text = "Olá";
    auto sent = smtp_send_message(account_for(Security::Starttls), draft, env("QUIBEL_TEST_SMTP_PASSWORD"));
    ASSERT_TRUE(sent.ok()) << sent.error().text;
    std::vector<Received> received = spool();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].envelope["rcpt_tos"], nlohmann::json::array({"josé@exämple.org"}));
    auto options = received[0].envelope["mail_options"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(options.begin(), options.end(), "SMTPUTF8"), options.end());
    ParsedMessage parsed(received[0].bytes);
    EXPECT_EQ(ParsedMessage::decoded_content(parsed.part(parsed.root(), 0)), "Olá");
}

// Blanks around the host are trimmed, but blanks in the password are not. Speaking TLS to the
// STARTTLS port fails with the secure-connection sentence instead of the sign-in one.
TEST(SmtpServer, ConnectionTestInEveryMode) {
    struct Case {
        const char* what;
        MailServer server;
        std::string username, password;
        bool ok;
        std::string message;
    };
    const std::string user = env("QUIBEL_TEST_SMTP_USER");
    const std::string password = env("QUIBEL_TEST_SMTP_PASSWORD");
    std::vector<Case> cases = {
        {"starttls", {"127.0.0.1", port_of(Security::Starttls), Security::Starttls}, user, password, true,
         "Outgoing mail is connected."},
        {"tls, host with blanks", {" localhost ", port_of(Security::Tls), Security::Tls}, user, password, true,
         "Outgoing mail is connected."},
        {"plain", {"127.0.0.1", port_of(Security::None), Security::None}, user, password, true,
         "Outgoing mail is connected."},
        {"wrong password", {"127.0.0.1", port_of(Security::Starttls), Security::Starttls}, user, password + "x",
         false, sentences::kSignIn},
        {"password with blanks around it is not trimmed", {"127.0.0.1", port_of(Security::None), Security::None},
         user, " " + password, false, sentences::kSignIn},
        {"tls spoken to a plain port", {"127.0.0.1", port_of(Security::Starttls), Security::Tls}, user, password,
         false, sentences::kSecure},
    };
    for (const Case& c : cases) {
        TestResult result = smtp_test_connection(c.server, c.username, c.password);
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
    }
    // Connection tests only sign in, so nothing may reach the spool.
    EXPECT_TRUE(spool().empty());
}

TEST(SmtpServer, UntrustedCertificateStopsBeforeSignIn) {
    // Trusted roots load once per process, so this test has its own.
    ::setenv("SSL_CERT_FILE", env("QUIBEL_TEST_SMTP_OTHER_CA").c_str(), 1);
    const std::string password = env("QUIBEL_TEST_SMTP_PASSWORD");
    // Under the other CA, both the connection test and a real send must stop with the
    // secure-connection sentence in both TLS modes, and nothing may be delivered.
    for (Security security : {Security::Tls, Security::Starttls}) {
        TestResult result = smtp_test_connection({"127.0.0.1", port_of(security), security},
                                                 env("QUIBEL_TEST_SMTP_USER"), password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, sentences::kSecure);
        auto sent = smtp_send_message(account_for(security), two_attachments_and_bcc(), password);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error().text, sentences::kSecure);
    }
    EXPECT_TRUE(spool().empty());
}

}  // namespace
}  // namespace quibel::smtp
