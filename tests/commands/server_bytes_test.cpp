// Bytes from a server that are not UTF-8, through quibel-cmd: a scripted
// server lists folder names in 8-bit and sends an 8-bit subject, over a cache
// that an earlier version filled with such bytes. Every answer stays JSON,
// the settings stay writable and nothing cached is lost.
#include <gtest/gtest.h>

#include "commands/server_profile.h"
#include "scripted_server.h"

namespace quibel::testing {
namespace {

const std::string kHeader = "Subject: Caf\xE9 au lait\r\nFrom: a@example.org\r\n\r\n";
const std::string kMessage = kHeader + "Body.\r\n";

std::vector<std::string> refresh_script() {
    const std::string literal_header = "{" + std::to_string(kHeader.size()) + "}";
    const std::string literal_message = "{" + std::to_string(kMessage.size()) + "}";
    return {
        "S: * OK [CAPABILITY IMAP4rev1] ready",
        "C: LOGIN",
        "S: $ OK signed in",
        "C: LIST \"\" *",
        "S: * LIST (\\HasNoChildren) \"/\" INBOX",
        "S: * LIST (\\HasNoChildren \\Trash) \"/\" \"Corbeille \xE0 papier\"",
        "S: * LIST () \"/\" \"Old\xFF\"",
        "S: * LIST () \"/\" Archive",
        "S: $ OK",
        "C: STATUS \"INBOX\" (MESSAGES UNSEEN)",
        "S: * STATUS INBOX (MESSAGES 1 UNSEEN 1)",
        "S: $ OK",
        "C: STATUS \"Archive\" (MESSAGES UNSEEN)",
        "S: $ OK",
        "C: SELECT \"INBOX\"",
        "S: * 1 EXISTS",
        "S: * OK [UIDVALIDITY 3] ok",
        "S: $ OK",
        "C: UID SEARCH 1:*",
        "S: * SEARCH 7",
        "S: $ OK",
        "C: UID FETCH 7 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])",
        "S: * 1 FETCH (UID 7 FLAGS () INTERNALDATE \"01-Jan-2024 00:00:00 +0000\" RFC822.SIZE " +
            std::to_string(kMessage.size()) + " BODY[HEADER] " + literal_header,
        "RAW: " + kHeader,
        "S: )",
        "S: $ OK",
        "C: UID FETCH 7 (UID BODY.PEEK[])",
        "S: * 1 FETCH (UID 7 BODY[] " + literal_message,
        "RAW: " + kMessage,
        "S: )",
        "S: $ OK",
        "C: LOGOUT",
        "S: * BYE",
        "S: $ OK",
    };
}

class ServerBytesTest : public ServerProfileTest {
protected:
    // Parses the answer line strictly: bytes that are not UTF-8 fail here.
    OrderedJson ask_json(const OrderedJson& request) {
        const std::string line = program().ask_line(request);
        try {
            return OrderedJson::parse(line);
        } catch (const std::exception& error) {
            ADD_FAILURE() << request["cmd"] << " answered no JSON: " << error.what();
            return OrderedJson{{"err", line}};
        }
    }
};

TEST_F(ServerBytesTest, EightBitFolderNamesAreLeftOutAndEveryAnswerStaysJson) {
    ScriptedServer server(refresh_script());
    OrderedJson input = dovecot_account_input();
    input["imap"] = {{"host", "127.0.0.1"}, {"port", server.port()}, {"security", "none"}};
    input["imapUsername"] = "me";
    input["smtpUsername"] = "me";
    input["password"] = "pw";
    const std::string id = add_account(input);
    ASSERT_FALSE(id.empty());

    // What an earlier version stored byte for byte.
    FetchedMessage old;
    old.summary.uid = 3;
    old.summary.subject = "R\xE9sum\xE9";
    old.summary.is_starred = true;
    ASSERT_TRUE(cache_store_messages(cache(), id, "Old\xFF", {old}).ok());
    ASSERT_TRUE(replace_folder_rows(cache(), id, {Folder{"Old\xFF", "Old\xFF", FolderKind::custom, "/", 0, 1, 1}}, 0).ok());
    const auto before = ask_json(with_payload("get_cached_folders", {{"accountId", id}}));
    ASSERT_TRUE(before.contains("ok")) << before;
    EXPECT_EQ(before["ok"][0]["path"], "Old\xEF\xBF\xBD");

    const auto refreshed = ask_json(with_payload("refresh", {{"accountId", id}}));
    server.finish();
    ASSERT_TRUE(refreshed.contains("ok")) << refreshed << server.mismatch();
    EXPECT_EQ(server.mismatch(), "");
    std::vector<std::string> paths;
    for (const auto& folder : refreshed["ok"]["folders"]) paths.push_back(folder["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"INBOX", "Archive"}));
    EXPECT_EQ(refreshed["ok"]["account"]["trashFolder"], "");
    ASSERT_EQ(refreshed["ok"]["messages"].size(), 1u);
    EXPECT_EQ(refreshed["ok"]["messages"][0]["uid"], 7);

    // Every later command answers JSON; the settings file can still be written.
    for (const auto& later : {
             request("bootstrap"),
             with_payload("get_cached_folders", {{"accountId", id}}),
             with_payload("get_cached_messages", {{"accountId", id}, {"folder", "INBOX"}}),
             with_payload("get_starred", {{"accountId", id}}),
             with_payload("remember_selection", {{"accountId", id}, {"folder", "Archive"}}),
             with_payload("update_settings", {{"settings", {{"theme", "dark"}}}}),
         }) {
        const auto answer = ask_json(later);
        EXPECT_TRUE(answer.contains("ok")) << later["cmd"] << ": " << answer;
    }
    EXPECT_EQ(OrderedJson::parse(read_file(settings_path()))["settings"]["theme"], "dark");
    // The old rows are still cached, shown with U+FFFD for their stray bytes.
    const auto starred = ask_json(with_payload("get_starred", {{"accountId", id}}));
    ASSERT_EQ(starred["ok"].size(), 1u);
    EXPECT_EQ(starred["ok"][0]["subject"], "R\xEF\xBF\xBDsum\xEF\xBF\xBD");
    EXPECT_EQ(starred["ok"][0]["folder"], "Old\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quibel::testing
