// get_cached_folders, get_cached_messages and get_starred driven through
// quibel-cmd over a "mail.db" that the cache operations filled beforehand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quibel_cmd_session.h"
#include "store/cache_db.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"
#include "store/records.h"

namespace quibel::testing {
namespace {

// name is the text after the last '/'. When there is no '/', rfind's npos plus one wraps to 0 and
// name is the whole path. total is always unread + 10, and uid_validity defaults to 7.
Folder folder(std::string path, FolderKind kind, std::uint32_t unread = 0,
              std::optional<std::uint32_t> uid_validity = 7) {
    Folder made;
    made.name = path.substr(path.rfind('/') + 1);
    made.path = std::move(path);
    made.kind = kind;
    made.delimiter = "/";
    made.unread = unread;
    made.total = unread + 10;
    made.uid_validity = uid_validity;
    return made;
}

// Fields vary with the uid: even uids are read, multiples of 5 have attachments, multiples of 4
// have no message id, and internal_date is date + 5. The subject holds a newline, quotes and a
// non-ASCII character, so the compact JSON comparisons also cover escaping.
FetchedMessage message(const std::string& folder_path, std::uint32_t uid, std::int64_t date,
                       bool starred) {
    FetchedMessage fetched;
    MessageSummary& s = fetched.summary;
    s.uid = uid;
    s.folder = folder_path;
    s.subject = "Line one\n\"quoted\" ✉ " + std::to_string(uid);
    s.from_name = "Ana Lima";
    s.from_email = "ana@example.org";
    s.to = {Contact{"", "bo@example.org"}};
    s.preview = "Preview " + std::to_string(uid);
    s.date = date;
    s.internal_date = date + 5;
    s.size = 2000 + uid;
    s.is_read = uid % 2 == 0;
    s.is_starred = starred;
    s.has_attachments = uid % 5 == 0;
    if (uid % 4 != 0) s.message_id = "m" + std::to_string(uid) + "@example.org";
    // Every seventh message has its body cached.
    if (uid % 7 == 0) fetched.raw = "Subject: x\r\n\r\nbody";
    // has_body follows whether a raw body was set, so it is true only for multiples of 7.
    s.has_body = fetched.raw.has_value();
    return fetched;
}

// ordered_json dumps keys in insertion order, so comparing dumps checks key order as well as
// values.
std::string compact(const OrderedJson& value) { return value.dump(); }

class CachedReadsTest : public ProfileTest {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        fs::create_directories(app_folder());
        // The same mail.db the program will open, in the profile's app folder, so the rows written
        // here are the ones the commands read.
        auto opened = open_cache_database((app_folder() / "mail.db").string());
        ASSERT_TRUE(opened.ok()) << opened.error().text;
        db_ = std::move(*opened);
    }

    void store(const std::string& account, const std::string& folder_path,
               const std::vector<FetchedMessage>& batch) {
        auto stored = cache_store_messages(db_.get(), account, folder_path, batch);
        ASSERT_TRUE(stored.ok()) << stored.error().text;
    }

    void replace_folders(const std::string& account, const std::vector<Folder>& folders) {
        auto replaced = replace_folder_rows(db_.get(), account, folders, 1'700'000'000'000);
        ASSERT_TRUE(replaced.ok()) << replaced.error().text;
    }

    // Raw SQL puts rows into states the cache functions never write.
    void exec(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
    }

    // The program gets the cache to itself, as it would at a normal start.
    void close_cache() { db_ = CacheDb(); }

    // Owns the open connection; assigning an empty CacheDb closes it.
    CacheDb db_;
};

TEST_F(CachedReadsTest, FoldersComeInDisplayOrderWithTheirCounts) {
    // A custom folder without UID validity or delimiter, for the null fields checked below.
    Folder no_extras = folder("projects", FolderKind::custom, 3, std::nullopt);
    no_extras.delimiter.reset();
    const std::vector<Folder> folders = {
        folder("Trash", FolderKind::trash),     no_extras,
        folder("INBOX", FolderKind::inbox, 12), folder("Archive 2019", FolderKind::custom),
        folder("Sent", FolderKind::sent),       folder("Odd", FolderKind::custom)};
    replace_folders("acc-1", folders);
    // A kind text this program never writes lists as a custom folder.
    exec("UPDATE folders SET kind = 'weird-kind' WHERE path = 'Odd'");
    replace_folders("acc-2", {folder("INBOX", FolderKind::inbox)});
    close_cache();

    // The second request gives its payload as a one-element array, the positional form of the same
    // argument.
    const auto lines = run({with_payload("get_cached_folders", {{"accountId", "acc-1"}}),
                            with_payload("get_cached_folders", OrderedJson::array({"acc-2"}))});
    const auto listed = OrderedJson::parse(lines.at(0)).at("ok");
    std::vector<std::string> paths;
    for (const auto& each : listed) paths.push_back(each["path"]);
    // The inbox, sent and trash folders come first, then the custom folders by path, with 'Odd'
    // among them.
    EXPECT_EQ(paths, std::vector<std::string>(
                         {"INBOX", "Sent", "Trash", "Archive 2019", "Odd", "projects"}));
    EXPECT_EQ(compact(listed[5]),
              R"({"path":"projects","name":"projects","kind":"custom","delimiter":null,)"
              R"("unread":3,"total":13,"uidValidity":null})");
    // The INBOX row lists as exactly the JSON of the folder it was stored from.
    EXPECT_EQ(compact(listed[0]), compact(OrderedJson(folders[2])));
    EXPECT_EQ(listed[4]["kind"], "custom");
    EXPECT_EQ(OrderedJson::parse(lines.at(1)).at("ok").size(), 1u);
}

TEST_F(CachedReadsTest, MessagesOfAFolderNewestFirstAtMostFourHundred) {
    std::vector<FetchedMessage> inbox;
    for (std::uint32_t uid = 1; uid <= 450; ++uid)
        inbox.push_back(message("INBOX", uid, 1'000'000 + (uid / 2) * 1000, uid % 3 == 0));
    store("acc-1", "INBOX", inbox);
    store("acc-1", "Lists/Rust", {message("Lists/Rust", 9, 5, false)});
    store("acc-2", "INBOX", {message("INBOX", 451, 9'999'999, false)});
    close_cache();

    const auto lines =
        run({with_payload("get_cached_messages", {{"accountId", "acc-1"}, {"folder", "INBOX"}}),
             with_payload("get_cached_messages", OrderedJson::array({"acc-1", "Lists/Rust"}))});
    const auto listed = OrderedJson::parse(lines.at(0)).at("ok");
    // 450 messages are stored, but the listing stops at 400.
    ASSERT_EQ(listed.size(), 400u);
    // Dates pair up (uid 2k and 2k+1 share one), so the higher UID leads each pair.
    std::vector<std::uint32_t> first_uids;
    for (std::size_t i = 0; i < 5; ++i) first_uids.push_back(listed[i]["uid"]);
    // acc-2's message is newer than all of these but does not lead, so the listing holds only the
    // account asked for.
    EXPECT_EQ(first_uids, std::vector<std::uint32_t>({450, 449, 448, 447, 446}));
    // Newest first, the 400 rows run from uid 450 down to 51, leaving out uids 1 to 50.
    EXPECT_EQ(listed[399]["uid"], 51);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::uint32_t uid = listed[i]["uid"];
        // uid - 1 indexes the batch because the uids were added in order from 1.
        MessageSummary expected = inbox[uid - 1].summary;
        ASSERT_EQ(compact(listed[i]), compact(OrderedJson(expected))) << "uid " << uid;
    }
    EXPECT_EQ(OrderedJson::parse(lines.at(1)).at("ok").size(), 1u);
}

TEST_F(CachedReadsTest, StarredMessagesOfEveryFolderOfTheAccountOnly) {
    store("acc-1", "INBOX",
          {message("INBOX", 1, 100, true), message("INBOX", 2, 400, false),
           message("INBOX", 3, 300, true)});
    store("acc-1", "Archive/2019",
          {message("Archive/2019", 6, 300, true), message("Archive/2019", 4, 500, true)});
    store("acc-2", "INBOX", {message("INBOX", 5, 900, true)});
    // 250 starred in each of two folders: more than one listing holds.
    for (const char* folder_path : {"A", "B"}) {
        std::vector<FetchedMessage> many;
        for (std::uint32_t uid = 1; uid <= 250; ++uid)
            many.push_back(message(folder_path, uid, uid * 10 + (folder_path[0] == 'B'), true));
        store("acc-many", folder_path, many);
    }
    close_cache();

    const auto lines = run({with_payload("get_starred", {{"accountId", "acc-1"}}),
                            with_payload("get_starred", {{"accountId", "acc-many"}})});
    // INBOX uid 2 is not starred, and acc-2's uid 5, the newest starred message, belongs to
    // another account; both are absent.
    const auto starred = OrderedJson::parse(lines.at(0)).at("ok");
    std::vector<std::string> seen;
    for (const auto& each : starred)
        seen.push_back(each["folder"].get<std::string>() + ":" +
                       std::to_string(each["uid"].get<int>()));
    // Equal dates across folders order by UID alone; both rows are kept.
    EXPECT_EQ(seen,
              std::vector<std::string>({"Archive/2019:4", "Archive/2019:6", "INBOX:3", "INBOX:1"}));
    EXPECT_EQ(compact(starred[0]),
              compact(OrderedJson(message("Archive/2019", 4, 500, true).summary)));

    // Of 500 starred rows, 400 are kept. First comes B:250 (date 2501), then A:250 (date 2500),
    // and the last kept row is A:51.
    const auto capped = OrderedJson::parse(lines.at(1)).at("ok");
    ASSERT_EQ(capped.size(), 400u);
    EXPECT_EQ(capped[0]["folder"], "B");
    EXPECT_EQ(capped[0]["uid"], 250);
    EXPECT_EQ(capped[1]["folder"], "A");
    EXPECT_EQ(capped[399]["uid"], 51);
}

TEST_F(CachedReadsTest, UnknownAccountsAndFoldersAnswerEmptyLists) {
    replace_folders("acc-1", {folder("INBOX", FolderKind::inbox)});
    store("acc-1", "INBOX", {message("INBOX", 1, 100, true)});
    close_cache();
    // Matching is exact: a change of case, a trailing space or an empty id names nothing, and each
    // answers an empty list, not an error.
    const std::vector<OrderedJson> requests = {
        with_payload("get_cached_folders", {{"accountId", "nobody"}}),
        with_payload("get_cached_folders", {{"accountId", "ACC-1"}}),
        with_payload("get_starred", {{"accountId", "acc-1 "}}),
        with_payload("get_starred", {{"accountId", ""}}),
        with_payload("get_cached_messages", {{"accountId", "acc-1"}, {"folder", "inbox"}}),
        with_payload("get_cached_messages", {{"accountId", "acc-1"}, {"folder", "Nowhere"}}),
        with_payload("get_cached_messages", {{"accountId", "nobody"}, {"folder", "INBOX"}}),
    };
    for (const auto& line : run(requests)) EXPECT_EQ(line, "{\"ok\":[]}");
}

TEST_F(CachedReadsTest, PayloadFaultsAreTheFramesSentences) {
    close_cache();
    struct Row {
        OrderedJson request;
        std::string answer;
    };
    // The frame refuses these wrong payloads before the body runs. The object form names the
    // missing field, and the array form names its length.
    const std::vector<Row> rows = {
        {with_payload("get_cached_messages", {{"accountId", "acc-1"}}),
         "invalid args `payload` for command `get_cached_messages`: missing field `folder`"},
        {with_payload("get_cached_messages", OrderedJson::array({"acc-1", "INBOX", "extra"})),
         "invalid args `payload` for command `get_cached_messages`: invalid length 3, expected "
         "struct FolderRef with 2 elements"},
        {with_payload("get_cached_folders", OrderedJson::object()),
         "invalid args `payload` for command `get_cached_folders`: missing field `accountId`"},
        {with_payload("get_starred", {{"accountId", nullptr}}),
         "invalid args `payload` for command `get_starred`: invalid type: null, expected a string"},
        {request("get_starred", {{"accountId", "acc-1"}}),
         "invalid args `payload` for command `get_starred`: command get_starred missing required "
         "key payload"},
    };
    std::vector<OrderedJson> requests;
    for (const auto& row : rows) requests.push_back(row.request);
    const auto lines = run(requests);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(OrderedJson::parse(lines.at(i)), OrderedJson({{"err", rows[i].answer}}))
            << rows[i].request.dump();
}

// A row the listing cannot map fails the whole read with SQLite's own text,
// exactly as the cache operation words it.
TEST_F(CachedReadsTest, AnUnreadableRowAnswersTheCachesOwnFailure) {
    replace_folders("acc-1", {folder("INBOX", FolderKind::inbox)});
    store("acc-1", "INBOX", {message("INBOX", 1, 100, true), message("INBOX", 2, 200, true)});
    exec("UPDATE messages SET subject = x'00ff' WHERE uid = 1");
    exec("UPDATE folders SET name = x'00ff'");
    // The expected texts come from the cache functions on the same rows before the program runs,
    // so the test does not fix SQLite's wording.
    const auto messages_error = cache_list_messages(db_.get(), "acc-1", "INBOX");
    const auto folders_error = cache_list_folders(db_.get(), "acc-1");
    ASSERT_FALSE(messages_error.ok());
    ASSERT_FALSE(folders_error.ok());
    close_cache();

    const auto lines = run({
        with_payload("get_cached_messages", {{"accountId", "acc-1"}, {"folder", "INBOX"}}),
        with_payload("get_starred", {{"accountId", "acc-1"}}),
        with_payload("get_cached_folders", {{"accountId", "acc-1"}}),
    });
    EXPECT_EQ(OrderedJson::parse(lines.at(0)), OrderedJson({{"err", messages_error.error().text}}));
    // get_starred reads the same broken message row, so it answers the same text as the message
    // listing.
    EXPECT_EQ(OrderedJson::parse(lines.at(1)), OrderedJson({{"err", messages_error.error().text}}));
    EXPECT_EQ(OrderedJson::parse(lines.at(2)), OrderedJson({{"err", folders_error.error().text}}));
}

}  // namespace
}  // namespace quibel::testing
