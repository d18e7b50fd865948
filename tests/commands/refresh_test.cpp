// refresh and load_older through quibel-cmd against the test Dovecot.
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "commands/mail_server_fixture.h"
#include "commands/quibel_cmd_session.h"
#include "imap_service/client/imap_client.h"
#include "support/cpp/holding_proxy.h"

namespace quibel::testing {
namespace {

using imap::testing::seed;

Json refresh_of(const std::string& folder) {
    return call("refresh", {{"accountId", MailServerTest::kAccountId}, {"folder", folder}});
}

Json cached_messages(const std::string& folder) {
    return call("get_cached_messages", {{"accountId", MailServerTest::kAccountId}, {"folder", folder}});
}

// Keeps the listing's order, so comparing with descending() also checks that rows come newest
// first.
std::vector<std::uint32_t> uids_of(const Json& summaries) {
    std::vector<std::uint32_t> uids;
    for (const auto& summary : summaries) uids.push_back(summary["uid"].get<std::uint32_t>());
    return uids;
}

// Inclusive at both ends: for example, (150, 51) gives the 100 UIDs 150, 149, …, 51. The uid > 0
// test ends the loop at 1 when to is 0; there uid >= to would always hold, and --uid would wrap
// around.
std::vector<std::uint32_t> descending(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> uids;
    for (std::uint32_t uid = from; uid >= to && uid > 0; --uid) uids.push_back(uid);
    return uids;
}

// Returns a pointer into folders, valid only while that Json lives, or nullptr when no row has
// that path.
const Json* folder_row(const Json& folders, const std::string& path) {
    for (const auto& folder : folders)
        if (folder["path"] == path) return &folder;
    return nullptr;
}

TEST_F(MailServerTest, RefreshStoresFoldersPageAndSettings) {
    seed("INBOX", 150);
    seed("Projects", 2);
    // Projects is refreshed first so it has counts of its own. The second refresh names no folder
    // and is answered for INBOX. The third asks for "inbox" with limit 5.
    const auto answers = run({
        refresh_of("Projects"),
        call("refresh", {{"accountId", kAccountId}}),
        call("refresh", {{"accountId", kAccountId}, {"folder", "inbox"}, {"limit", 5}}),
    });
    ASSERT_TRUE(answers[0].contains("ok")) << answers[0];
    ASSERT_TRUE(answers[1].contains("ok")) << answers[1];
    const Json& result = answers[1]["ok"];

    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    // Key order is compared, not just the set of keys, so a new or reordered field breaks this
    // check.
    EXPECT_EQ(keys, (std::vector<std::string>{"account", "folders", "messages", "folder", "syncedAt",
                                              "cacheReset"}));
    EXPECT_EQ(result["folder"], "INBOX");
    EXPECT_EQ(result["cacheReset"], false);
    // The value is in milliseconds since the epoch; a count in seconds would be about a thousand
    // times smaller and fail this bound.
    EXPECT_GT(result["syncedAt"].get<std::int64_t>(), 1'700'000'000'000);

    const std::map<std::string, std::string> kinds = {
        {"INBOX", "inbox"},   {"Sent", "sent"},   {"Drafts", "drafts"},     {"Archive", "archive"},
        {"Trash", "trash"},   {"Junk", "junk"},   {"Projects", "custom"},
    };
    for (const auto& [path, kind] : kinds) {
        const Json* row = folder_row(result["folders"], path);
        ASSERT_NE(row, nullptr) << path;
        EXPECT_EQ((*row)["kind"], kind) << path;
    }
    const Json& inbox = *folder_row(result["folders"], "INBOX");
    // Total and unread are both 150, so none of the seeded inbox messages counts as seen.
    EXPECT_EQ(inbox["total"], 150);
    EXPECT_EQ(inbox["unread"], 150);
    EXPECT_TRUE(inbox["uidValidity"].is_number());
    // A custom folder is not counted by an inbox refresh: its counts come
    // from its own earlier refresh.
    EXPECT_EQ((*folder_row(result["folders"], "Projects"))["total"], 2);
    EXPECT_TRUE((*folder_row(result["folders"], "Projects"))["uidValidity"].is_number());

    // The first page is the newest 100 of 150, that is, UIDs 150 down to 51.
    EXPECT_EQ(uids_of(result["messages"]), descending(150, 51));
    int with_body = 0;
    for (const auto& summary : result["messages"]) with_body += summary["hasBody"].get<bool>();
    // Only 45 of those 100 rows carry a body, and the newest row is one of them.
    EXPECT_EQ(with_body, 45);
    EXPECT_TRUE(result["messages"][0]["hasBody"]);
    EXPECT_EQ(result["messages"][0]["preview"], "Body of message 150.");

    EXPECT_EQ(result["account"]["sentFolder"], "Sent");
    EXPECT_EQ(result["account"]["archiveFolder"], "Archive");
    EXPECT_EQ(result["account"]["trashFolder"], "Trash");
    // The settings file is read after the whole run, so it reflects the third request as well.
    const Json saved = settings_file();
    EXPECT_EQ(saved["accounts"][0]["draftsFolder"], "Drafts");
    EXPECT_EQ(saved["settings"]["lastAccountId"], kAccountId);

    // Another letter case finds the inbox as the server lists it; the answer
    // reads the cache back, so it still shows the 100 rows of before.
    ASSERT_TRUE(answers[2].contains("ok")) << answers[2];
    EXPECT_EQ(answers[2]["ok"]["folder"], "INBOX");
    EXPECT_EQ(answers[2]["ok"]["messages"].size(), 100u);
    EXPECT_EQ(saved["settings"]["lastFolder"], "INBOX");
}

TEST_F(MailServerTest, LoadOlderPagesDownToTheEnd) {
    seed("INBOX", 150);
    // A null limit leaves the field out, so the program's own page size applies.
    auto older = [](std::uint32_t before, Json limit) {
        Json payload = {{"accountId", kAccountId}, {"folder", "INBOX"}, {"beforeUid", before}};
        if (!limit.is_null()) payload["limit"] = limit;
        return call("load_older", payload);
    };
    const auto answers = run({
        call("refresh", {{"accountId", kAccountId}}),
        older(51, 30),
        older(21, nullptr),
        older(1, nullptr),
        older(51, 5),
        older(0, nullptr),
        cached_messages("INBOX"),
    });
    for (const auto& answer : answers) ASSERT_TRUE(answer.contains("ok")) << answer;
    // The page just below the refresh's 150..51 is 50..21, and every row in it has a body.
    EXPECT_EQ(uids_of(answers[1]["ok"]), descending(50, 21));
    for (const auto& summary : answers[1]["ok"]) EXPECT_TRUE(summary["hasBody"]) << summary;
    // Without a limit, the next page reaches the bottom, 20..1. Asking below UID 1, or below 0,
    // then gives an empty list.
    EXPECT_EQ(uids_of(answers[2]["ok"]), descending(20, 1));
    EXPECT_EQ(answers[3]["ok"], Json::array());
    EXPECT_EQ(uids_of(answers[4]["ok"]), descending(50, 41));  // at least 10 a page
    EXPECT_EQ(answers[5]["ok"], Json::array());
    // After this paging, the cache holds every message, 150 down to 1, newest first.
    EXPECT_EQ(uids_of(answers[6]["ok"]), descending(150, 1));
}

// Dovecot keeps a folder's UIDVALIDITY in its uid list; a new value there,
// with the indexes gone, is what a server restored from elsewhere looks like.
void change_uid_validity(const fs::path& folder) {
    // Adds 1000 to the first number after " V"; for example, V5 becomes V1005. An ASSERT here only
    // returns from this helper.
    const fs::path list = folder / "dovecot-uidlist";
    std::string text = test_support::read_file(list);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, std::regex(" V([0-9]+)"))) << text;
    const auto next = std::stoull(found[1].str()) + 1000;
    text.replace(static_cast<std::size_t>(found.position(1)), found[1].length(), std::to_string(next));
    test_support::write_file(list, text);
    // Every file in the folder whose name starts with dovecot.index is removed, along with the
    // list change above.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("dovecot.index", 0) == 0) fs::remove(entry.path());
}

TEST_F(MailServerTest, ChangedUidValidityResetsOnlyThatFolder) {
    seed("INBOX", 5);
    seed("Archive", 2);
    // Archive is refreshed first so it has cached rows; it must still have both of them after the
    // inbox is reset.
    const auto before = run({refresh_of("Archive"), refresh_of("INBOX")});
    ASSERT_TRUE(before[1].contains("ok")) << before[1];
    ASSERT_EQ(before[1]["ok"]["messages"].size(), 5u);

    // Message 1 goes away with the change: only a reset drops its cached row.
    for (const auto& entry : fs::directory_iterator(maildir() / "cur"))
        if (entry.path().filename().string().find(".M000000001P") != std::string::npos)
            fs::remove(entry.path());
    change_uid_validity(maildir());

    const auto after = run({refresh_of("INBOX"), cached_messages("Archive"), refresh_of("INBOX")});
    ASSERT_TRUE(after[0].contains("ok")) << after[0];
    // The reset shows in the answer: the page has 4 rows with message 1 gone, and the uidValidity
    // differs from the one before.
    EXPECT_EQ(after[0]["ok"]["cacheReset"], true);
    EXPECT_EQ(after[0]["ok"]["messages"].size(), 4u);
    EXPECT_NE((*folder_row(after[0]["ok"]["folders"], "INBOX"))["uidValidity"],
              (*folder_row(before[1]["ok"]["folders"], "INBOX"))["uidValidity"]);
    EXPECT_EQ(after[1]["ok"].size(), 2u);
    // A second refresh finds the value it stored during the first one, so no reset happens again.
    EXPECT_EQ(after[2]["ok"]["cacheReset"], false);
}

TEST_F(MailServerTest, AFolderGoneFromTheServerLeavesItsMessagesCached) {
    seed("Junk", 3);
    const auto before = run({refresh_of("Junk")});
    ASSERT_TRUE(before[0].contains("ok")) << before[0];
    ASSERT_NE(folder_row(before[0]["ok"]["folders"], "Junk"), nullptr);
    // Removing the maildir folder makes Junk vanish from the server's folder list.
    fs::remove_all(maildir() / ".Junk");

    const auto after = run({refresh_of("INBOX"), cached_messages("Junk")});
    ASSERT_TRUE(after[0].contains("ok")) << after[0];
    // The folder row is gone, the account's other folder roles remain, and the three cached Junk
    // messages can still be read.
    EXPECT_EQ(folder_row(after[0]["ok"]["folders"], "Junk"), nullptr);
    EXPECT_EQ(after[0]["ok"]["account"]["sentFolder"], "Sent");
    EXPECT_EQ(after[1]["ok"].size(), 3u);
}

// Another mail client at work on the same folder, in its own session.
void other_client(const std::function<void(imap::Client&)>& work) {
    // Connects to the plain port without TLS. Any failing ASSERT returns from this function before
    // work runs.
    auto client = imap::Client::connect(
        "localhost", static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_PLAIN"))), imap::Mode::none);
    ASSERT_TRUE(client) << client.error().text;
    ASSERT_TRUE((*client)->login(env("QUIBEL_TEST_IMAP_USER"), imap::testing::test_password()));
    ASSERT_TRUE((*client)->select("INBOX"));
    work(**client);
    (void)(*client)->logout();
}

// The server's newest `count` UIDs of the inbox, newest first.
std::vector<std::uint32_t> server_newest(std::size_t count) {
    std::vector<std::uint32_t> uids;
    other_client([&](imap::Client& client) {
        auto all = client.uid_search("ALL");
        ASSERT_TRUE(all);
        uids = *all;
    });
    // Sorting through reverse iterators gives descending order, so the newest UIDs come first
    // before the list is cut to count.
    std::sort(uids.rbegin(), uids.rend());
    if (uids.size() > count) uids.resize(count);
    return uids;
}

TEST_F(MailServerTest, MessagesMovedOrExpungedElsewhereLeaveTheCache) {
    seed("INBOX", 150);
    const auto first = run({refresh_of("INBOX")});
    ASSERT_TRUE(first[0].contains("ok")) << first[0];
    ASSERT_EQ(uids_of(first[0]["ok"]["messages"]), descending(150, 51));

    // Two moved away, two expunged, on the page and below it; one cached row
    // from an older page stays, since the server still has it.
    other_client([](imap::Client& client) {
        // Afterwards the server holds 146 messages, with 148 the newest. Its newest 100 are
        // 148..141, 139..61 and 59..47, so the refreshed page now reaches four UIDs below the old
        // bottom of 51.
        ASSERT_TRUE(client.uid_move("149,140", "Archive"));
        ASSERT_TRUE(client.uid_store("150,60", "+FLAGS.SILENT (\\Deleted)"));
        ASSERT_TRUE(client.expunge());
    });
    const auto after = run({refresh_of("INBOX"), cached_messages("INBOX")});
    ASSERT_TRUE(after[0].contains("ok")) << after[0];
    const auto newest = server_newest(100);
    EXPECT_EQ(newest.front(), 148u);
    // Both the answer and the cache equal the server's newest 100, so the rows for 150, 149, 140
    // and 60 have left the cache.
    EXPECT_EQ(uids_of(after[0]["ok"]["messages"]), newest);
    EXPECT_EQ(uids_of(after[1]["ok"]), newest);
    EXPECT_EQ((*folder_row(after[0]["ok"]["folders"], "INBOX"))["total"], 146);
}

// Rows loaded far below the cache's 500, changed by another client: one
// refresh given the lowest loaded UID says which remain and how they are
// flagged; cached rows below its page take the server's flags too, and no
// deep row enters the cache. Without the field the answer is as before.
TEST_F(MailServerTest, ARefreshChecksRowsLoadedFarBelowTheCache) {
    seed("INBOX", 700);
    // The loop loads before 601, 501, 401, 301, 201 and 101, 100 rows each. Together with the
    // refresh's 700..601, that loads all 700 UIDs.
    std::vector<Json> calls = {refresh_of("INBOX")};
    for (std::uint32_t before = 601; before > 1; before -= 100)
        calls.push_back(call("load_older", {{"accountId", kAccountId}, {"folder", "INBOX"}, {"beforeUid", before},
                                            {"limit", 100}}));
    const auto loaded = run(calls);
    for (const auto& answer : loaded) ASSERT_TRUE(answer.contains("ok")) << answer;

    other_client([](imap::Client& client) {
        // Expunges 5, 150 and 650, at three depths, then marks 20 and 320 seen and 40 and 350
        // flagged.
        ASSERT_TRUE(client.uid_store("5,150,650", "+FLAGS.SILENT (\\Deleted)"));
        ASSERT_TRUE(client.expunge());
        ASSERT_TRUE(client.uid_store("20,320", "+FLAGS.SILENT (\\Seen)"));
        ASSERT_TRUE(client.uid_store("40,350", "+FLAGS.SILENT (\\Flagged)"));
    });
    const auto after = run({
        call("refresh", {{"accountId", kAccountId}, {"folder", "INBOX"}, {"lowestLoadedUid", 1}}),
        cached_messages("INBOX"),
        refresh_of("INBOX"),
    });
    for (const auto& answer : after) ASSERT_TRUE(answer.contains("ok")) << answer;
    const Json& check = after[0]["ok"]["loaded"];
    EXPECT_EQ(check["from"], 1);
    // Ranges are inclusive [first, last] pairs. present leaves out the three expunged UIDs, and
    // unread also leaves out 20 and 320.
    EXPECT_EQ(check["present"], Json::parse("[[1,4],[6,149],[151,649],[651,700]]"));
    EXPECT_EQ(check["unread"], Json::parse("[[1,4],[6,19],[21,149],[151,319],[321,649],[651,700]]"));
    EXPECT_EQ(check["starred"], Json::parse("[[40,40],[350,350]]"));

    const auto row = [](const Json& summaries, std::uint32_t uid) -> Json {
        for (const auto& summary : summaries)
            if (summary["uid"] == uid) return summary;
        return nullptr;
    };
    for (const Json* listing : {&after[0]["ok"]["messages"], &after[1]["ok"]}) {
        EXPECT_EQ(row(*listing, 320)["isRead"], true);
        EXPECT_EQ(row(*listing, 350)["isStarred"], true);
        EXPECT_TRUE(row(*listing, 650).is_null());
    }
    const auto cached = uids_of(after[1]["ok"]);
    // With the cache's 500 rows, 700 − 500 puts its floor at 201, so none of the deeper loaded
    // rows was stored.
    EXPECT_GE(*std::min_element(cached.begin(), cached.end()), 201u);

    std::vector<std::string> keys;
    for (const auto& [key, value] : after[2]["ok"].items()) keys.push_back(key);
    // Without lowestLoadedUid the answer has no loaded key, and its key list is exactly the one
    // from the first test.
    EXPECT_EQ(keys, (std::vector<std::string>{"account", "folders", "messages", "folder", "syncedAt", "cacheReset"}));
}

TEST_F(MailServerTest, AMoveDuringASlowRefreshStaysMoved) {
    seed("INBOX", 20);
    // The proxy sits between the program and Dovecot's plain port. write_account points the
    // account at it, and a first run fills the cache.
    HoldingProxy proxy(static_cast<unsigned short>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_PLAIN"))));
    write_account(proxy.port(), Security::None);
    ASSERT_TRUE(run({refresh_of("INBOX")})[0].contains("ok"));

    // The refresh has its page's UIDs (message 20 among them) and stands still
    // before their headers, its last answer waited for (LOGOUT's is not);
    // meanwhile the same program moves message 20, as a window does when the
    // user acts during a refresh. Answers come as they are given.
    CmdSession program(fs::path(env("XDG_DATA_HOME")).parent_path(),
                       {.flags = {"--as-answered"},
                        .inherit = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SSL_CERT_FILE"}});
    // The home is the parent of XDG_DATA_HOME, the same profile the fixture uses. The next command
    // containing BODY.PEEK[HEADER] is held, and wait_until_held confirms the refresh has stalled
    // before the move is sent.
    proxy.hold_next("BODY.PEEK[HEADER]");
    program.send(refresh_of("INBOX"));
    ASSERT_TRUE(proxy.wait_until_held());
    program.send(call("move_message", {{"accountId", kAccountId}, {"source", "INBOX"}, {"uid", 20},
                                       {"target", "Archive"}}));
    // The move is answered while the refresh is still stalled, which --as-answered allows.
    EXPECT_EQ(program.read_answer(), (Json{{"ok", nullptr}}));
    proxy.release();

    const Json refreshed = program.read_answer();
    ASSERT_TRUE(refreshed.contains("ok")) << refreshed;
    EXPECT_EQ(program.finish(), 0);
    // The resumed refresh lists 19..1: message 20 does not come back, although its UID was in the
    // list the refresh had fetched before the move.
    EXPECT_EQ(uids_of(refreshed["ok"]["messages"]), descending(19, 1));
    // A separate program then finds the cached inbox equal to the server's newest UIDs, newest
    // first.
    EXPECT_EQ(uids_of(run_one(cached_messages("INBOX"))["ok"]), server_newest(100));
}

}  // namespace
}  // namespace quibel::testing
