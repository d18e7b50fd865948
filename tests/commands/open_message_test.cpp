// get_message and get_attachment through quibel-cmd against the test Dovecot,
// and the failure sentences of the server commands.
#include <fstream>

#include "commands/mail_server_fixture.h"

namespace quibel::testing {
namespace {

using imap::testing::seed;

// A get_message payload for one INBOX uid; the account defaults to the fixture's.
Json message_ref(std::uint32_t uid, const std::string& account = MailServerTest::kAccountId) {
    return {{"accountId", account}, {"folder", "INBOX"}, {"uid", uid}};
}

// Adds the attachment number, as get_attachment expects, to a message reference.
Json attachment_ref(std::uint32_t uid, std::uint64_t index) {
    Json ref = message_ref(uid);
    ref["index"] = index;
    return ref;
}

// Linear search of a get_cached_messages answer by uid; the pointer points into summaries, so it
// is valid only while that Json lives, and is null when no row matches.
const Json* cached_row(const Json& summaries, std::uint32_t uid) {
    for (const auto& summary : summaries)
        if (summary["uid"] == uid) return &summary;
    return nullptr;
}

// A port nothing listens on: any server contact fails at once.
int closed_port() {
    // Binding port 0 lets the system pick a free port; the script prints it and exits, closing the
    // socket, so nothing listens there afterwards.
    const std::string command = "/usr/bin/python3 -c 'import socket; s=socket.socket(); "
                                "s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])'";
    std::FILE* out = ::popen(command.c_str(), "r");
    int port = 0;
    // Any failure to start the script or read a number leaves port at 0.
    if (out && std::fscanf(out, "%d", &port) != 1) port = 0;
    if (out) ::pclose(out);
    return port;
}

// One session runs refresh, then three opens that each meet a different cache state, then a
// listing that shows what the opens added.
TEST_F(MailServerTest, OpensFromCacheAndFetchesWhatIsMissing) {
    seed("INBOX", 150);
    const Json list = call("get_cached_messages", {{"accountId", kAccountId}, {"folder", "INBOX"}});
    const auto answers = run({
        call("refresh", {{"accountId", kAccountId}}),
        call("get_message", message_ref(150)),  // body prefetched
        call("get_message", message_ref(100)),  // header row only
        call("get_message", message_ref(20)),   // no row at all
        list,
    });
    for (const auto& answer : answers) ASSERT_TRUE(answer.contains("ok")) << answer;

    const Json& cached = answers[1]["ok"];
    std::vector<std::string> keys;
    // ordered_json keeps the key order of the answer, so this checks the exact order the command
    // writes its fields in.
    for (const auto& [key, value] : cached.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "uid", "folder", "subject", "fromName", "fromEmail", "to", "preview", "date",
                        "internalDate", "size", "isRead", "isStarred", "hasAttachments", "hasBody",
                        "messageId", "cc", "bcc", "replyTo", "html", "text", "attachments",
                        "inReplyTo", "references"}));
    EXPECT_EQ(cached["subject"], "Message 150");
    EXPECT_EQ(cached["fromEmail"], "sender150@example.com");
    EXPECT_EQ(cached["messageId"], "m150@example.com");
    EXPECT_EQ(cached["cc"], Json::array());
    EXPECT_EQ(cached["references"], Json::array());
    EXPECT_NE(cached["html"].get<std::string>().find("Body of message 150."), std::string::npos);
    EXPECT_EQ(cached["inReplyTo"], nullptr);
    EXPECT_NE(cached["text"].get<std::string>().find("Body of message 150."), std::string::npos);
    EXPECT_EQ(cached["hasBody"], true);

    // uid 100 is answer 2 and uid 20 answer 3 in the batch above.
    for (std::uint32_t uid : {100u, 20u}) {
        const Json& fetched = answers[uid == 100 ? 2 : 3]["ok"];
        EXPECT_EQ(fetched["subject"], "Message " + std::to_string(uid));
        EXPECT_EQ(fetched["isRead"], false);  // opening never marks read
        // The server's INTERNALDATE (the seeded file's time), not the time of opening.
        EXPECT_EQ(fetched["internalDate"], 1704067200000 + uid * 60000) << uid;
        // answers[4] was listed after both opens, so its rows must include what they fetched.
        const Json* row = cached_row(answers[4]["ok"], uid);
        ASSERT_NE(row, nullptr) << uid;
        EXPECT_TRUE((*row)["hasBody"]) << uid;
        EXPECT_EQ((*row)["size"], fetched["size"]) << uid;
        EXPECT_GT((*row)["size"].get<int>(), 200) << uid;  // the raw size, not a guess
    }

    // Without a server: cached bodies still open, the rest fail with the
    // connection's sentence.
    write_account(closed_port());
    // 150 and 20 now have cached bodies while 10 was never fetched, so only 10 needs the server
    // and only it fails.
    const auto offline = run({call("get_message", message_ref(150)), call("get_message", message_ref(20)),
                              call("get_message", message_ref(10))});
    EXPECT_EQ(offline[0]["ok"]["subject"], "Message 150");
    EXPECT_EQ(offline[1]["ok"]["subject"], "Message 20");
    ASSERT_TRUE(offline[2].contains("err")) << offline[2];
    EXPECT_FALSE(offline[2]["err"].get<std::string>().empty());
}

// Standard base64: every 3 bytes become 4 characters, and a short last group is padded, so 2
// leftover bytes give 3 characters and one =, and 1 leftover byte gives 2 characters and two =.
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        // Each byte is cast to unsigned char first, so values of 128 and above don't sign-extend
        // into the upper bits.
        std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
        if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
        out += alphabet[group >> 18];
        out += alphabet[(group >> 12) & 63];
        out += at + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += at + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// Cuts into lines of 76 characters, each ending in CRLF including the last, so the next MIME
// boundary starts on its own line.
std::string with_line_breaks(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 76) out += text.substr(at, 76) + "\r\n";
    return out;
}

// A hand-built message: multipart/mixed whose first part is a multipart/related holding the HTML
// and an inline image referenced by Content-ID, and whose second is a base64 attachment.
TEST_F(MailServerTest, FetchesAndSavesAttachments) {
    std::string report;
    // 40 rounds of all 256 byte values, 10240 bytes, so any byte the decoding mishandles shows in
    // the comparison.
    for (int round = 0; round < 40; ++round)
        for (int byte = 0; byte < 256; ++byte) report += static_cast<char>(byte);
    // A short binary string used as the inline image part; the test only needs its bytes to come
    // back unchanged.
    const std::string logo = "\x89PNG\r\n\x1a\n-not-really-an-image";
    add_message("INBOX", "attached",
                "From: Ann <ann@example.com>\r\nTo: Quibel <quibel@example.com>\r\n"
                "Subject: Report\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
                "--outer\r\nContent-Type: multipart/related; boundary=\"inner\"\r\n\r\n"
                "--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                "<p>See <img src=\"cid:logo@x\"></p>\r\n"
                "--inner\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-ID: <logo@x>\r\n"
                "Content-Disposition: inline; filename=\"logo.png\"\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n" +
                    with_line_breaks(base64(logo)) +
                    "--inner--\r\n"
                    "--outer\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Disposition: attachment; filename=\"report.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n" +
                    with_line_breaks(base64(report)) + "--outer--\r\n");
    const fs::path saved = scratch_ / "report.bin";
    // Pre-filled so save_attachment is seen to replace the file rather than add to it.
    test_support::write_file(saved, "old content that must be replaced");

    // get_attachment comes before get_message, so an attachment must be fetchable from a message
    // not yet opened; index 2 is one past the two numbered parts.
    auto first = run({
        call("get_attachment", attachment_ref(1, 1)),
        call("get_message", message_ref(1)),
        call("get_attachment", attachment_ref(1, 0)),
        call("get_attachment", attachment_ref(1, 2)),
    });
    ASSERT_TRUE(first[0].contains("ok")) << first[0] << first[1] << first[2];
    EXPECT_EQ(first[0]["ok"]["name"], "report.bin");
    EXPECT_EQ(first[0]["ok"]["mime"], "application/octet-stream");
    EXPECT_EQ(first[0]["ok"]["size"], report.size());
    EXPECT_EQ(first[0]["ok"]["data"], base64(report));

    const Json& detail = first[1]["ok"];
    EXPECT_EQ(detail["hasAttachments"], true);
    ASSERT_EQ(detail["attachments"].size(), 1u) << detail["attachments"];
    EXPECT_EQ(detail["attachments"][0]["name"], "report.bin");
    EXPECT_EQ(detail["attachments"][0]["index"], 1);  // the number get_attachment takes
    // The cid reference in the HTML is answered with a data URL carrying the inline image.
    EXPECT_NE(detail["html"].get<std::string>().find("data:image/png;base64,"), std::string::npos);
    // The embedded image is not listed but keeps its number, first in the part order.
    EXPECT_EQ(first[2]["ok"]["name"], "logo.png");
    EXPECT_EQ(first[2]["ok"]["data"], base64(logo));
    EXPECT_EQ(first[3]["err"], "That attachment is no longer available.");

    // The message was cached by the first call: no server needed any more.
    write_account(closed_port());
    auto again = run({call("get_attachment", attachment_ref(1, 1))});
    ASSERT_TRUE(again[0].contains("ok")) << again[0];
    // save_attachment takes the base64 text get_attachment returned, writes the decoded bytes to
    // path and answers with the path.
    const auto written = run_one(call("save_attachment", {{"path", saved.string()}, {"data", again[0]["ok"]["data"]}}));
    EXPECT_EQ(written["ok"], saved.string());
    EXPECT_EQ(test_support::read_file(saved), report);
}

TEST_F(MailServerTest, FailureSentences) {
    seed("INBOX", 1);
    const std::string gone = "That account no longer exists.";
    const std::string deleted = "That message no longer exists on the mail server.";
    struct Case {
        Json request;
        std::string sentence;  // a prefix for the argument checks
    };
    // -1 and 4294967296 both lie outside the u32 range of uid; get_attachment without index and
    // get_message without folder are missing fields.
    const std::vector<Case> cases = {
        {call("get_message", message_ref(999)), deleted},
        {call("get_attachment", attachment_ref(999, 0)), deleted},
        {call("refresh", {{"accountId", "nobody"}}), gone},
        {call("load_older", {{"accountId", "nobody"}, {"folder", "INBOX"}, {"beforeUid", 5}}), gone},
        {call("get_message", message_ref(1, "nobody")), gone},
        {call("get_attachment", {{"accountId", "nobody"}, {"folder", "INBOX"}, {"uid", 1}, {"index", 0}}), gone},
        {call("refresh", {{"folder", "INBOX"}}), "invalid args `payload` for command `refresh`: "},
        {call("refresh", {{"accountId", kAccountId}, {"limit", "5"}}),
         "invalid args `payload` for command `refresh`: "},
        {call("load_older", {{"accountId", kAccountId}, {"folder", "INBOX"}}),
         "invalid args `payload` for command `load_older`: "},
        {call("get_message", {{"accountId", kAccountId}, {"folder", "INBOX"}, {"uid", -1}}),
         "invalid args `payload` for command `get_message`: "},
        {call("get_message", {{"accountId", kAccountId}, {"folder", "INBOX"}, {"uid", 4294967296}}),
         "invalid args `payload` for command `get_message`: "},
        {call("get_attachment", message_ref(1)), "invalid args `payload` for command `get_attachment`: "},
        {call("get_message", {{"accountId", kAccountId}, {"uid", 1}}),
         "invalid args `payload` for command `get_message`: "},
    };
    std::vector<Json> requests;
    for (const auto& each : cases) requests.push_back(each.request);
    const auto answers = run(requests);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(answers[i].contains("err")) << cases[i].request << " -> " << answers[i];
        const std::string sentence = answers[i]["err"];
        EXPECT_EQ(sentence.rfind(cases[i].sentence, 0), 0u) << cases[i].request << " -> " << sentence;
        // A sentence ending in a space is an argument-check prefix, after which the decoder's own
        // detail must follow.
        if (cases[i].sentence.back() == ' ') {
            EXPECT_GT(sentence.size(), cases[i].sentence.size());
        }
    }
    // Nothing was cached by the failures.
    const auto list = run_one(call("get_cached_messages", {{"accountId", kAccountId}, {"folder", "INBOX"}}));
    // The failed uid 999 lookups left no row behind.
    EXPECT_EQ(list["ok"], Json::array());
}

}  // namespace
}  // namespace quibel::testing
