// test_imap, test_smtp and send_message through quibel-cmd against the test
// Dovecot and the test SMTP server (tests/commands/with-mail-servers).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/server_profile.h"
#include "imap_service/session.h"
#include "message/mime_encoding.h"
#include "scripted_server.h"

namespace quibel::testing {
namespace {

// Each constant is the exact sentence that one class of failure must answer with. expect_result
// compares messages with EXPECT_EQ, so any change to the program's wording has to be made here
// too.
constexpr const char* kSignIn =
    "Sign-in was rejected. Check your username, password, and whether your provider requires an app password.";
constexpr const char* kSecure =
    "The secure connection could not be verified. Check the host and the TLS/STARTTLS setting.";
constexpr const char* kUnreachable =
    "The mail server could not be reached. Check the server address, port, and your connection.";
constexpr const char* kSlow = "The mail server took too long to respond.";

// std::stoi throws when the value has no leading number, so an empty or non-numeric variable ends
// the test with an exception instead of giving a port.
int port_of(const char* variable) { return std::stoi(env_or_empty(variable)); }

// Builds a request whose payload is {server: {host, port, security}, username, password}. The
// defaults are read from the environment on each call. Because username comes last, a case that
// changes it must also pass a password, as the missing-username case does with "x".
OrderedJson test_payload(const std::string& command, const std::string& host, int port, const std::string& security,
                         const std::string& password = env_or_empty("QUIBEL_TEST_IMAP_PASSWORD"),
                         const std::string& username = env_or_empty("QUIBEL_TEST_IMAP_USER")) {
    return with_payload(command, {{"server", {{"host", host}, {"port", port}, {"security", security}}},
                                  {"username", username},
                                  {"password", password}});
}

// A loopback socket that accepts connections (the kernel does, from the
// backlog) and never says a word; closed with the test.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The braces zero sin_port, so bind lets the kernel choose a free port, and getsockname
        // below writes the chosen one back into address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A failure only records ADD_FAILURE and the constructor still finishes. The backlog of 8
        // lets the kernel complete connections that are never accepted.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "could not listen";
        // getsockname gives the port in network byte order, and ntohs turns it into the plain
        // number the payloads carry.
        port_ = ntohs(address.sin_port);
    }
    // Closing the descriptor frees the port again, which closed_port relies on.
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that nothing listens on: bound once, then released.
int closed_port() {
    // probe is destroyed on return, which closes its socket, so a connection to the returned port
    // is refused rather than left waiting.
    SilentServer probe;
    return probe.port();
}

// One case's expected outcome: the inner ok flag and the exact message of the answer.
struct Expected {
    bool ok;
    std::string message;
};

// A connection test that fails is still a command that succeeds: the line is {"ok": {...}}, and
// the inner object carries ok false with the sentence. An ASSERT_* here returns from this helper
// only, so the calling loop goes on to the next case.
void expect_result(const std::string& line, const Expected& expected) {
    const auto answer = OrderedJson::parse(line);
    ASSERT_TRUE(answer.contains("ok")) << line;
    const auto& result = answer["ok"];
    // The inner object must have exactly three keys, with "ok" first. OrderedJson keeps the
    // printed order, so begin() is the first key the program wrote. Adding a field breaks every
    // case.
    ASSERT_EQ(result.size(), 3u) << line;
    EXPECT_EQ(result.begin().key(), "ok");
    EXPECT_EQ(result["ok"], expected.ok) << line;
    EXPECT_EQ(result["message"], expected.message) << line;
    // elapsedMs is only checked to be an unsigned number, because its value depends on timing.
    EXPECT_TRUE(result["elapsedMs"].is_number_unsigned()) << line;
}

class OutgoingCommandsTest : public ServerProfileTest {
protected:
    // Runs the requests at once in one program with `environment` and checks each answer.
    void run_tests(const std::vector<std::pair<OrderedJson, Expected>>& cases, SessionOptions options) {
        // Any flags the caller set are replaced, so every run through this helper is concurrent.
        options.flags = {"--concurrent"};
        // The fixture's program must have made mail.db before a second one opens it:
        // two first-time schema batches on one new file can refuse each other.
        ask(request("bootstrap", OrderedJson::object()));
        // One program per profile: the fixture's ends before this one starts.
        hand_over();
        std::vector<OrderedJson> requests;
        // Answers are later paired with cases by position, so the requests keep the order of
        // cases.
        for (const auto& [request, expected] : cases) requests.push_back(request);
        CmdSession session(home_, options);
        const auto answers = session.ask_all(requests);
        // A program that ended early prints fewer lines, and this check stops the test before the
        // loop indexes past the answers.
        ASSERT_EQ(answers.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The request's JSON is printed with any failure, which is how the cases are told
            // apart in the output.
            SCOPED_TRACE(cases[i].first.dump());
            expect_result(answers[i], cases[i].second);
        }
    }
};

TEST_F(OutgoingCommandsTest, TestsPassAgainstTheRealServers) {
    const Expected imap_ok{true, "Incoming mail is connected."};
    const Expected smtp_ok{true, "Outgoing mail is connected."};
    // The first host has a leading space and a trailing tab and must still connect. The last two
    // cases expect the missing-field sentences: a blank host "  " and a blank username " " count
    // as missing, so their answers name the field, not a connection failure.
    run_tests({{test_payload("test_imap", " localhost\t", port_of("QUIBEL_TEST_IMAP_PORT_TLS"), "tls"), imap_ok},
               {test_payload("test_imap", "localhost", port_of("QUIBEL_TEST_IMAP_PORT_PLAIN"), "starttls"), imap_ok},
               {test_payload("test_smtp", "localhost", port_of("QUIBEL_TEST_SMTP_PORT_TLS"), "tls"), smtp_ok},
               {test_payload("test_smtp", "localhost", port_of("QUIBEL_TEST_SMTP_PORT_STARTTLS"), "starttls"),
                smtp_ok},
               {test_payload("test_smtp", "  ", 465, "tls"), {false, "The outgoing mail server address is missing."}},
               {test_payload("test_imap", "localhost", 993, "tls", "x", " "),
                {false, "The incoming mail username is missing."}}},
              server_session_options());
}

TEST_F(OutgoingCommandsTest, FailedTestsAnswerTheirSentence) {
    // A wrong password against the real servers gives kSignIn for both protocols. One closed port
    // serves both the IMAP and the SMTP unreachable case.
    const int closed = closed_port();
    run_tests({{test_payload("test_imap", "localhost", port_of("QUIBEL_TEST_IMAP_PORT_TLS"), "tls", "wrong"),
                {false, kSignIn}},
               {test_payload("test_smtp", "localhost", port_of("QUIBEL_TEST_SMTP_PORT_TLS"), "tls", "wrong"),
                {false, kSignIn}},
               {test_payload("test_imap", "127.0.0.1", closed, "tls"), {false, kUnreachable}},
               {test_payload("test_smtp", "127.0.0.1", closed, "starttls"), {false, kUnreachable}}},
              server_session_options());
}

TEST_F(OutgoingCommandsTest, UntrustedCertificatesFailTheTests) {
    // These options are built from scratch rather than from server_session_options(). Only
    // DBUS_SESSION_BUS_ADDRESS is passed on, and SSL_CERT_FILE names the file in
    // QUIBEL_TEST_SMTP_OTHER_CA, so both direct TLS and STARTTLS must end in kSecure.
    SessionOptions options;
    options.inherit = {"DBUS_SESSION_BUS_ADDRESS"};
    options.environment = {"SSL_CERT_FILE=" + env_or_empty("QUIBEL_TEST_SMTP_OTHER_CA")};
    run_tests({{test_payload("test_imap", "localhost", port_of("QUIBEL_TEST_IMAP_PORT_TLS"), "tls"), {false, kSecure}},
               {test_payload("test_smtp", "localhost", port_of("QUIBEL_TEST_SMTP_PORT_STARTTLS"), "starttls"),
                {false, kSecure}}},
              options);
}

// The jobs' 30-second limit is not shortened for the command, so this test waits that long once.
TEST_F(OutgoingCommandsTest, SilentServersFailTheTestsInTime) {
    SilentServer silent;
    // With security none, no handshake is attempted, and the kernel accepts the connection from
    // the backlog. Each test therefore waits for a greeting that never comes and must end in kSlow
    // rather than kUnreachable. Both cases share the one port.
    run_tests({{test_payload("test_imap", "127.0.0.1", silent.port(), "none"), {false, kSlow}},
               {test_payload("test_smtp", "127.0.0.1", silent.port(), "none"), {false, kSlow}}},
              server_session_options());
}

TEST_F(OutgoingCommandsTest, HostsHoldingNulAreRefusedWhole) {
    // Read as a C string the host would be 127.0.0.1, and the rest ignored.
    const std::string host = std::string("127.0.0.1\0", 10) + ".mail.example.org";
    run_tests({{test_payload("test_imap", host, port_of("QUIBEL_TEST_IMAP_PORT_TLS"), "tls"),
                {false, "The incoming mail server address cannot contain a NUL character."}},
               {test_payload("test_smtp", host, port_of("QUIBEL_TEST_SMTP_PORT_TLS"), "tls"),
                {false, "The outgoing mail server address cannot contain a NUL character."}}},
              server_session_options());
}

// A plain connection to a server that announced LOGINDISABLED: neither the
// test nor an account's refresh may send the password there.
TEST_F(OutgoingCommandsTest, LoginDisabledServersNeverGetThePassword) {
    // Taken from imap::login_needs_encryption, so the expected answer follows the library's own
    // sentence.
    const std::string sentence = std::string(imap::login_needs_encryption);
    const std::string password = env_or_empty("QUIBEL_TEST_IMAP_PASSWORD");
    // The greeting advertises STARTTLS and LOGINDISABLED on a plain connection. With security none
    // the program is not asked to upgrade, so it must refuse instead of logging in.
    const std::vector<std::string> script = {"S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi", "SILENT"};
    ScriptedServer tested(script);
    run_tests({{test_payload("test_imap", "127.0.0.1", tested.port(), "none"), {false, sentence}}},
              server_session_options());

    // A second server is used, so each server's record shows only what its own client sent.
    ScriptedServer refreshed(script);
    OrderedJson input = dovecot_account_input();
    // The account's whole imap object is replaced to point at the scripted server. refresh must
    // then answer with the same sentence as test_imap, but as an err.
    input["imap"] = {{"host", "127.0.0.1"}, {"port", refreshed.port()}, {"security", "none"}};
    const std::string id = add_account(input);
    EXPECT_EQ(ask(with_payload("refresh", {{"accountId", id}})), (OrderedJson{{"err", sentence}}));
    // Neither the LOGIN command nor the password text may have reached either server.
    for (const ScriptedServer* server : {&tested, &refreshed}) {
        EXPECT_FALSE(server->saw("LOGIN"));
        EXPECT_FALSE(server->saw(password));
    }
}

TEST_F(OutgoingCommandsTest, ArgumentsAreReadStrictly) {
    OrderedJson null_security = test_payload("test_imap", "localhost", 993, "tls");
    // A null where a string is required and a missing field are both rejected with the same
    // invalid-args prefix.
    null_security["args"]["payload"]["server"]["security"] = nullptr;
    OrderedJson no_password = test_payload("test_smtp", "localhost", 465, "tls");
    no_password["args"]["payload"].erase("password");
    for (const auto& request : {null_security, no_password}) {
        const auto answer = ask(request);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        // rfind(prefix, 0) == 0 is a starts-with check, so the tail naming the command and the
        // field is not compared.
        EXPECT_EQ(answer["err"].get<std::string>().rfind("invalid args `payload` for command `test_", 0), 0u);
    }
}

// Top-level keys of changes replace whole entries rather than merging. For example, passing
// {"imap": {host, port}} drops any other field of the account's imap object.
OrderedJson sending_account(OrderedJson changes = OrderedJson::object()) {
    OrderedJson input = dovecot_account_input();
    input["smtp"]["port"] = port_of("QUIBEL_TEST_SMTP_PORT_STARTTLS");
    input["smtp"]["security"] = "starttls";
    for (auto& [key, value] : changes.items()) input[key] = value;
    return input;
}

// The one "to" string holds two addresses separated by a comma. The bcc address must not appear in
// the sent bytes. The second attachment has an empty mime and 3000 bytes of 0x01, which the send
// test expects to go out as application/octet-stream.
OrderedJson draft_with_two_files() {
    return {{"to", {"Ann Example <ann@example.org>, bob@example.org"}},
            {"cc", OrderedJson::array()},
            {"bcc", {"hidden@example.org"}},
            {"subject", "Two files"},
            {"text", "See both."},
            {"html", ""},
            {"attachments",
             {{{"name", "notes.txt"}, {"mime", "text/plain"}, {"data", message::base64_encode("first file\n")}},
              {{"name", "data.bin"}, {"mime", ""}, {"data", message::base64_encode(std::string(3000, '\x01'))}}}},
            {"inReplyTo", nullptr},
            {"references", OrderedJson::array()}};
}

OrderedJson send(const std::string& account, OrderedJson draft) {
    return with_payload("send_message", {{"accountId", account}, {"draft", std::move(draft)}});
}

// Formats the spool file name with four digits: for example, (1, "json") gives 0001.json, the
// envelope of the first delivered message.
std::string spool_file(int number, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.%s", number, extension);
    return read_file(fs::path(env_or_empty("QUIBEL_TEST_SMTP_SPOOL")) / name);
}

struct StoredCopy {
    std::string bytes;
    std::vector<std::string> flags;
};

// Opens its own TLS session as the test account to read what was filed in Sent. A failed
// connection, or a Sent folder that is empty or cannot be selected, gives an empty list.
std::vector<StoredCopy> sent_folder() {
    auto session = imap::connect_imap({"127.0.0.1", static_cast<std::uint16_t>(port_of("QUIBEL_TEST_IMAP_PORT_TLS")),
                                       Security::Tls},
                                      env_or_empty("QUIBEL_TEST_IMAP_USER"), env_or_empty("QUIBEL_TEST_IMAP_PASSWORD"));
    EXPECT_TRUE(session.ok()) << session.error().text;
    if (!session) return {};
    std::vector<StoredCopy> stored;
    auto selected = (*session)->select("Sent");
    if (selected && selected->exists > 0) {
        // BODY.PEEK leaves \Seen untouched, so reading the copies does not change the flags being
        // checked.
        auto records = (*session)->uid_fetch("1:*", "(FLAGS BODY.PEEK[])");
        EXPECT_TRUE(records.ok());
        if (records) {
            for (const auto& record : *records) {
                auto flags = record.flags.value_or(std::vector<std::string>{});
                // The server sets \Recent for a new session, not the program, so it is dropped
                // before comparing.
                std::erase(flags, "\\Recent");
                stored.push_back({record.body.value_or(""), flags});
            }
        }
    }
    imap::end_session(*session);
    return stored;
}

TEST_F(OutgoingCommandsTest, SendsWithAttachmentsAndBccAndFilesTheCopy) {
    const std::string id = add_account(sending_account());
    // When a copy is filed successfully, the answer is exactly ok with a null warning.
    EXPECT_EQ(ask(send(id, draft_with_two_files())), (OrderedJson{{"ok", {{"warning", nullptr}}}}));

    const auto envelope = OrderedJson::parse(spool_file(1, "json"));
    EXPECT_EQ(envelope["mail_from"], "quibel@example.com");
    // The bcc address is a recipient on the envelope, yet the checks below show it appears nowhere
    // in the message bytes.
    EXPECT_EQ(envelope["rcpt_tos"], (OrderedJson{"ann@example.org", "bob@example.org", "hidden@example.org"}));
    const std::string received = spool_file(1, "eml");
    EXPECT_EQ(received.find("hidden@example.org"), std::string::npos);
    EXPECT_EQ(received.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(received.find("notes.txt"), std::string::npos);
    EXPECT_NE(received.find("data.bin"), std::string::npos);
    EXPECT_NE(received.find("application/octet-stream"), std::string::npos);

    const auto copies = sent_folder();
    ASSERT_EQ(copies.size(), 1u);
    // The filed copy must be byte for byte what the SMTP server received, and marked \Seen only.
    EXPECT_EQ(copies[0].bytes, received);
    EXPECT_EQ(copies[0].flags, std::vector<std::string>{"\\Seen"});
}

TEST_F(OutgoingCommandsTest, GmailAccountsGetNoCopyAndAFailedCopyIsAWarning) {
    // With provider "GMail" the send succeeds, but nothing is appended to Sent.
    const std::string gmail = add_account(sending_account({{"provider", "GMail"}}));
    EXPECT_EQ(ask(send(gmail, draft_with_two_files())), (OrderedJson{{"ok", {{"warning", nullptr}}}}));
    EXPECT_TRUE(sent_folder().empty());

    // The imap object is replaced whole, pointing the second account at a closed port. Sending
    // still succeeds, and the failed copy becomes the warning, ending in kUnreachable.
    const std::string no_imap = add_account(sending_account(
        {{"email", "other@example.com"}, {"imap", {{"host", "127.0.0.1"}, {"port", closed_port()}}}}));
    const auto answer = ask(send(no_imap, draft_with_two_files()));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["warning"], std::string("Message sent, but a copy could not be placed in Sent: ") + kUnreachable);
    // 0002.eml is the second delivered message, the one whose copy failed; Sent is still empty
    // after both sends.
    EXPECT_FALSE(spool_file(2, "eml").empty());
    EXPECT_TRUE(sent_folder().empty());
}

TEST_F(OutgoingCommandsTest, SendRefusalsSendNothing) {
    const std::string id = add_account(sending_account());
    // Each refusal below is checked as a prefix of the err sentence. For the null cc, only the
    // common prefix is fixed.
    const std::string invalid = "invalid args `payload` for command `send_message`: ";
    auto without_to = draft_with_two_files();
    without_to.erase("to");
    auto null_cc = draft_with_two_files();
    null_cc["cc"] = nullptr;
    auto no_mime = draft_with_two_files();
    no_mime["attachments"][0].erase("mime");
    auto nobody = draft_with_two_files();
    nobody["to"] = OrderedJson::array();
    // " , " yields no address, so with to and cc both empty the draft has no recipient at all.
    nobody["bcc"] = {" , "};
    const std::pair<OrderedJson, std::string> cases[] = {
        {send("no-such-account", draft_with_two_files()), "That account no longer exists."},
        {with_payload("send_message", {{"accountId", id}}), invalid + "missing field `draft`"},
        {send(id, without_to), invalid + "missing field `to`"},
        {send(id, null_cc), invalid},
        {send(id, no_mime), invalid + "missing field `mime`"},
        {send(id, nobody), "Add at least one recipient before sending."},
    };
    // A sentence quotes only the start of what was typed.
    auto huge = draft_with_two_files();
    // This is one address of a million characters. The expected sentence quotes its first 40
    // characters followed by an ellipsis, inside curly quotes.
    huge["to"] = {std::string(1'000'000, 'x')};
    EXPECT_EQ(ask(send(id, huge)),
              (OrderedJson{{"err", "\u201C" + std::string(40, 'x') + "\u2026\u201D is not a valid email address."}}));
    for (const auto& [request, sentence] : cases) {
        const auto answer = ask(request);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        EXPECT_EQ(answer["err"].get<std::string>().rfind(sentence, 0), 0u) << answer.dump();
    }
    // No 0001.eml in the spool means none of these requests, the huge one included, reached the
    // SMTP server.
    EXPECT_FALSE(fs::exists(fs::path(env_or_empty("QUIBEL_TEST_SMTP_SPOOL")) / "0001.eml"));
}

}  // namespace
}  // namespace quibel::testing
