// bootstrap, remember_selection and update_settings driven through quibel-cmd
// on a private profile: what they answer, what lands in "settings.json", and
// that a failed write leaves the document in memory and the file as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quibel_cmd_session.h"

namespace quibel::testing {
namespace {

// The compact settings document, in key order, that the program answers when nothing has been set.
// Tests compare it against dump() output, so key order and the absence of spaces both matter.
const std::string kDefaultSettings =
    R"({"theme":"system","accent":"#df6155","density":"comfortable","markReadOnOpen":true,)"
    R"("autoRefreshMinutes":2,"lastAccountId":null,"lastFolder":null})";

// Two accounts; the first has a key the program does not know and no trashFolder.
const std::string kTwoAccounts = R"({
  "version": 1,
  "accounts": [
    {"id": "acc-1", "label": "Work", "displayName": "Ana Lima", "email": "ana@example.org",
     "provider": "custom", "color": "#3366ff", "signature": "-- \nAna",
     "imap": {"host": "imap.example.org", "port": 993, "security": "tls"},
     "smtp": {"host": "smtp.example.org", "port": 587, "security": {"starttls": null}},
     "imapUsername": "ana", "smtpUsername": "ana@example.org", "note": "dropped",
     "sentFolder": "Sent", "draftsFolder": "Drafts", "archiveFolder": "Archive"},
    {"id": "acc-2", "label": "Home", "displayName": "Ana", "email": "ana@home.example",
     "provider": "gmail", "color": "#00aa00", "signature": "",
     "imap": {"host": "imap.home.example", "port": 143, "security": "none"},
     "smtp": {"host": "smtp.home.example", "port": 465},
     "imapUsername": "ana", "smtpUsername": "ana"}
  ],
  "settings": {"theme": "dark", "accent": "#111111", "lastFolder": "INBOX"}
})";

// What bootstrap answers for acc-1 of kTwoAccounts. The unknown "note" key is gone, the smtp
// security object {"starttls": null} comes back as the string "starttls", and the missing
// trashFolder is added as "". It is compared through dump(), so key order counts.
const std::string kFirstAccount =
    R"({"id":"acc-1","label":"Work","displayName":"Ana Lima","email":"ana@example.org",)"
    R"("provider":"custom","color":"#3366ff","signature":"-- \nAna",)"
    R"("imap":{"host":"imap.example.org","port":993,"security":"tls"},)"
    R"("smtp":{"host":"smtp.example.org","port":587,"security":"starttls"},)"
    R"("imapUsername":"ana","smtpUsername":"ana@example.org","sentFolder":"Sent",)"
    R"("draftsFolder":"Drafts","archiveFolder":"Archive","trashFolder":""})";

// Reads only the "settings" object of the document on disk, so a test can compare it with what
// bootstrap answers from memory.
OrderedJson settings_in_file(const fs::path& path) {
    return OrderedJson::parse(read_file(path))["settings"];
}

// Names in the profile folder besides the settings and the cache: what a
// failed write may have left behind.
std::vector<std::string> unexpected_files(const fs::path& folder) {
    // The cache's companion files and the lock belong to a running profile. Any other name, such
    // as a temporary file left by a write that did not finish, ends up in the returned list.
    const std::vector<std::string> known = {"settings.json", "mail.db", "mail.db-wal",
                                            "mail.db-shm", "lock"};
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
    }
    return others;
}

// Wraps a compact JSON text as the program's success line; ok_line("null") gives {"ok":null}.
std::string ok_line(const std::string& compact) { return "{\"ok\":" + compact + "}"; }

using StartupCommandsTest = ProfileTest;

// On a fresh profile, bootstrap without a payload key and with a null payload give the same
// answer. The program creates the profile folder and mail.db at start, but settings.json is not
// written until something changes.
TEST_F(StartupCommandsTest, BootstrapOnACleanProfileAnswersTheDefaultsAndWritesNothing) {
    const auto lines = run({request("bootstrap"), request("bootstrap", {{"payload", nullptr}})});
    const std::string expected = ok_line(R"({"accounts":[],"settings":)" + kDefaultSettings +
                                         R"(,"version":"0.1.0","platform":"linux"})");
    // Both request forms must produce the same line byte for byte, not just equal JSON.
    EXPECT_EQ(lines, std::vector<std::string>({expected, expected}));
    EXPECT_TRUE(fs::is_directory(app_folder()));
    EXPECT_TRUE(fs::exists(app_folder() / "mail.db"));
    EXPECT_FALSE(fs::exists(settings_path())) << "the file waits for the first change";
}

TEST_F(StartupCommandsTest, BootstrapAnswersEveryAccountInOrderWithAllItsKeys) {
    // The file is written before run() starts the program, so it is read at startup.
    write_settings_file(kTwoAccounts);
    const auto answer = OrderedJson::parse(run({request("bootstrap")}).at(0));
    const auto& payload = answer.at("ok");
    ASSERT_EQ(payload.at("accounts").size(), 2u);
    EXPECT_EQ(payload["accounts"][0].dump(), kFirstAccount);
    EXPECT_EQ(payload["accounts"][1]["id"], "acc-2");
    // acc-2's smtp entry carries no security key in the file, yet it is answered as "tls".
    EXPECT_EQ(payload["accounts"][1]["smtp"]["security"], "tls");
    // The file only sets theme, accent and lastFolder; the remaining keys are filled with their
    // defaults and answered in the default key order.
    EXPECT_EQ(payload["settings"].dump(),
              R"({"theme":"dark","accent":"#111111","density":"comfortable","markReadOnOpen":true,)"
              R"("autoRefreshMinutes":2,"lastAccountId":null,"lastFolder":"INBOX"})");
    EXPECT_EQ(payload["platform"], "linux");
}

// Each row runs after the ones before it on the same profile.
TEST_F(StartupCommandsTest, RememberSelectionKeepsOnlyKnownAccountsAndAnyFolderText) {
    // Each row's expectation depends on the state left by the rows before it.
    write_settings_file(kTwoAccounts);
    struct Row {
        OrderedJson payload;
        OrderedJson last_account;
        OrderedJson last_folder;
    };
    // Ids must match exactly: "ACC-1", "gone" and "acc-1 " leave lastAccountId as it was, while
    // the folder is still taken. A missing or null field keeps the old value. The array form is
    // read as [accountId, folder], and the folder text is kept verbatim, spaces included.
    const std::vector<Row> rows = {
        {{{"accountId", "acc-2"}, {"folder", "INBOX"}}, "acc-2", "INBOX"},
        {{{"accountId", "ACC-1"}, {"folder", "Archive"}}, "acc-2", "Archive"},
        {{{"accountId", "gone"}, {"folder", "__starred__"}}, "acc-2", "__starred__"},
        {{{"accountId", "acc-1"}}, "acc-1", "__starred__"},
        {{{"accountId", nullptr}, {"folder", nullptr}}, "acc-1", "__starred__"},
        {OrderedJson::array({"acc-2", "  Lists/Ünïcode  "}), "acc-2", "  Lists/Ünïcode  "},
        {{{"folder", "INBOX"}, {"extra", true}, {"accountId", "acc-1 "}}, "acc-2", "INBOX"},
    };
    // One session serves every row, so each request builds on the profile the previous row left
    // behind.
    CmdSession session(home_);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload.dump());
        EXPECT_EQ(session.ask_line(with_payload("remember_selection", row.payload)),
                  "{\"ok\":null}");
        const auto in_file = settings_in_file(settings_path());
        EXPECT_EQ(in_file["lastAccountId"], row.last_account);
        EXPECT_EQ(in_file["lastFolder"], row.last_folder);
        // After each write, the answer from memory must equal the settings object on disk.
        const auto answered = session.ask(request("bootstrap"))["ok"]["settings"];
        EXPECT_EQ(answered, in_file) << "memory and file hold the same document";
    }
    // The accounts went through every rewrite untouched.
    EXPECT_EQ(session.ask(request("bootstrap"))["ok"]["accounts"][0].dump(), kFirstAccount);
}

// A selection made only of nulls still creates settings.json, filled with the defaults.
TEST_F(StartupCommandsTest, RememberSelectionWritesTheFileEvenWhenNothingChanged) {
    const auto lines =
        run({with_payload("remember_selection", {{"accountId", nullptr}, {"folder", nullptr}})});
    EXPECT_EQ(lines.at(0), "{\"ok\":null}");
    ASSERT_TRUE(fs::exists(settings_path()));
    EXPECT_EQ(settings_in_file(settings_path()).dump(), kDefaultSettings);
}

TEST_F(StartupCommandsTest, UpdateSettingsStoresWhatThePageCanShow) {
    struct Row {
        OrderedJson sent;
        std::string stored;  // compact, in key order
    };
    // Builds the expected compact document; markReadOnOpen is true and both selection keys are
    // null, as in the defaults.
    const auto stored = [](const std::string& theme, const std::string& accent,
                           const std::string& density, std::uint32_t minutes) {
        return R"({"theme":")" + theme + R"(","accent":")" + accent + R"(","density":")" + density +
               R"(","markReadOnOpen":true,"autoRefreshMinutes":)" + std::to_string(minutes) +
               R"(,"lastAccountId":null,"lastFolder":null})";
    };
    // Rows do not carry over. Each update replaces the whole settings object, and keys that are
    // not sent go back to their defaults. An accent is kept only as "#" plus exactly six hex
    // digits in any case, and otherwise becomes "#df6155". Theme and density must match exactly
    // ("Dark", "dark ", "Compact" fall back). Minutes above 120 become 120, and 0 is kept. The
    // array form follows the key order.
    const std::vector<Row> rows = {
        {{{"accent", "#ABCDEF"}}, stored("system", "#ABCDEF", "comfortable", 2)},
        {{{"accent", "#a1B2c3"}}, stored("system", "#a1B2c3", "comfortable", 2)},
        {{{"accent", "#abc"}}, stored("system", "#df6155", "comfortable", 2)},
        {{{"accent", "df6155"}}, stored("system", "#df6155", "comfortable", 2)},
        {{{"accent", "#12345g"}}, stored("system", "#df6155", "comfortable", 2)},
        {{{"accent", "#df61551"}}, stored("system", "#df6155", "comfortable", 2)},
        {{{"accent", "#ÄBCDE"}}, stored("system", "#df6155", "comfortable", 2)},
        {{{"theme", "Dark"}}, stored("system", "#df6155", "comfortable", 2)},
        {{{"theme", "light"}, {"density", "compact"}}, stored("light", "#df6155", "compact", 2)},
        {{{"theme", "dark "}, {"density", "Compact"}},
         stored("system", "#df6155", "comfortable", 2)},
        {{{"autoRefreshMinutes", 500}}, stored("system", "#df6155", "comfortable", 120)},
        {{{"autoRefreshMinutes", 120}}, stored("system", "#df6155", "comfortable", 120)},
        {{{"autoRefreshMinutes", 0}}, stored("system", "#df6155", "comfortable", 0)},
        {{{"autoRefreshMinutes", 4294967295u}}, stored("system", "#df6155", "comfortable", 120)},
        {{{"markReadOnOpen", false},
          {"lastAccountId", "any id"},
          {"lastFolder", "Spam"},
          {"unknownKey", {1, 2}}},
         R"({"theme":"system","accent":"#df6155","density":"comfortable","markReadOnOpen":false,)"
         R"("autoRefreshMinutes":2,"lastAccountId":"any id","lastFolder":"Spam"})"},
        // Only theme sent: every other key, the selection included, goes to its default.
        {{{"theme", "dark"}}, stored("dark", "#df6155", "comfortable", 2)},
        {OrderedJson::array({"light", "#000000", "compact", true, 5, nullptr, "Sent"}),
         R"({"theme":"light","accent":"#000000","density":"compact","markReadOnOpen":true,)"
         R"("autoRefreshMinutes":5,"lastAccountId":null,"lastFolder":"Sent"})"},
    };
    // The file's theme "dark" and accent "#111111" are replaced by the very first row, which
    // expects "system" and "#ABCDEF".
    write_settings_file(kTwoAccounts);
    CmdSession session(home_);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent.dump());
        EXPECT_EQ(session.ask_line(with_payload("update_settings", {{"settings", row.sent}})),
                  ok_line(row.stored));
        EXPECT_EQ(settings_in_file(settings_path()).dump(), row.stored);
        EXPECT_EQ(session.ask(request("bootstrap"))["ok"]["settings"].dump(), row.stored);
    }
    // Rewriting the settings never drops the accounts stored beside them.
    EXPECT_EQ(session.ask(request("bootstrap"))["ok"]["accounts"].size(), 2u);
}

TEST_F(StartupCommandsTest, ArgumentFaultsAreRefusedBeforeAnythingIsWritten) {
    // Every refusal must start with the command's prefix and name the type or key that failed,
    // such as "u32".
    const std::string update = "invalid args `payload` for command `update_settings`: ";
    const std::string remember = "invalid args `payload` for command `remember_selection`: ";
    struct Row {
        OrderedJson request;
        std::string prefix;
        std::string names;  // a word the reader's description must hold
    };
    // -1, 1.5, 4294967296 (one past the u32 maximum) and "5" are all refused, whereas 4294967295
    // was accepted and clamped to 120 above. A two-element array is a valid selection, but a
    // three-element one is refused.
    const std::vector<Row> rows = {
        {with_payload("update_settings", {{"settings", {{"autoRefreshMinutes", -1}}}}), update,
         "u32"},
        {with_payload("update_settings", {{"settings", {{"autoRefreshMinutes", 1.5}}}}), update,
         "u32"},
        {with_payload("update_settings", {{"settings", {{"autoRefreshMinutes", 4294967296}}}}),
         update, "u32"},
        {with_payload("update_settings", {{"settings", {{"autoRefreshMinutes", "5"}}}}), update,
         "u32"},
        {with_payload("update_settings", {{"settings", {{"theme", nullptr}}}}), update, "string"},
        {with_payload("update_settings", {{"settings", {{"markReadOnOpen", 1}}}}), update,
         "boolean"},
        {with_payload("update_settings", OrderedJson::object()), update, "`settings`"},
        {with_payload("update_settings", {{"settings", "dark"}}), update, "struct Settings"},
        {with_payload("update_settings", nullptr), update, "struct UpdateSettingsPayload"},
        {request("update_settings"), update, "missing required key payload"},
        {with_payload("remember_selection", {{"folder", 7}}), remember, "string"},
        {with_payload("remember_selection", OrderedJson::array({"a", "b", "c"})), remember,
         "struct RememberSelectionPayload"},
        {with_payload("remember_selection", "INBOX"), remember, "struct RememberSelectionPayload"},
    };
    std::vector<OrderedJson> requests;
    for (const auto& row : rows) requests.push_back(row.request);
    // All the requests go to one program run, so the final check shows that none of the thirteen
    // refusals wrote the file.
    const auto lines = run(requests);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].request.dump());
        const auto answer = OrderedJson::parse(lines.at(i));
        ASSERT_TRUE(answer.contains("err"));
        const std::string sentence = answer["err"];
        EXPECT_EQ(sentence.rfind(rows[i].prefix, 0), 0u) << sentence;
        EXPECT_NE(sentence.find(rows[i].names), std::string::npos) << sentence;
    }
    EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(StartupCommandsTest, ChangesInFlightTogetherAreAppliedOneAfterTheOther) {
    write_settings_file(kTwoAccounts);
    std::vector<OrderedJson> requests;
    std::vector<std::string> accents;
    // Even i send a selection and odd i an accent update. The format "#0000%02d" yields, for
    // example, "#000013" for i = 13: seven characters plus the terminator fill accent[8] exactly.
    for (int i = 0; i < 24; ++i) {
        char accent[8];
        std::snprintf(accent, sizeof accent, "#0000%02d", i);
        accents.push_back(accent);
        requests.push_back(
            i % 2
                ? with_payload("update_settings", {{"settings", {{"accent", accent}}}})
                : with_payload("remember_selection", {{"accountId", "acc-1"}, {"folder", accent}}));
    }
    // --concurrent with four workers lets the 24 requests be in flight at once, so writes can race
    // unless the program serialises them.
    CmdSession session(home_, {.flags = {"--concurrent", "--workers", "4"}});
    const auto answers = session.ask_all(requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (const auto& answer : answers) EXPECT_EQ(answer.rfind("{\"ok\":", 0), 0u) << answer;
    EXPECT_EQ(session.finish(), 0);

    // Whichever came last, the file is one whole document that kept the accounts.
    const auto document = OrderedJson::parse(read_file(settings_path()));
    EXPECT_EQ(document["accounts"].size(), 2u);
    const std::string accent = document["settings"]["accent"];
    // The accent must be one of those sent. The file's "#111111" cannot remain, since at least one
    // update always runs.
    EXPECT_NE(std::find(accents.begin(), accents.end(), accent), accents.end()) << accent;
    // No temporary file from an interleaved write may remain after the session has ended.
    EXPECT_EQ(unexpected_files(app_folder()), std::vector<std::string>());
}

// Two drivers on one profile: the second is refused, so every change answered
// "ok" stays in the file; once the first has ended, a new start goes ahead.
TEST_F(StartupCommandsTest, ASecondDriverOnAProfileInUseIsRefusedAndNothingIsLost) {
    write_settings_file(kTwoAccounts);
    CmdSession first(home_);
    ASSERT_TRUE(first.ask(with_payload("update_settings", {{"settings", {{"theme", "dark"}}}})).contains("ok"));
    for (const char* folder : {"Archive", "Sent"}) {
        // A fresh second driver per folder opens while the first still holds the profile.
        CmdSession second(home_);
        EXPECT_EQ(second.ask(with_payload("remember_selection", {{"accountId", "acc-1"}, {"folder", folder}})),
                  OrderedJson({{"err", "quibel-cmd gave no answer"}}));
        EXPECT_EQ(second.finish(), 101);
        ASSERT_EQ(first.ask_line(with_payload("remember_selection", {{"accountId", "acc-2"}, {"folder", folder}})),
                  "{\"ok\":null}");
    }
    EXPECT_EQ(first.finish(), 0);
    const auto document = OrderedJson::parse(read_file(settings_path()));
    EXPECT_EQ(document["accounts"].size(), 2u);
    EXPECT_EQ(document["settings"]["theme"], "dark");
    // The values come from the first driver's last write, acc-2 with "Sent". Its selection changes
    // did not reset the theme it set earlier.
    EXPECT_EQ(document["settings"]["lastAccountId"], "acc-2");
    EXPECT_EQ(document["settings"]["lastFolder"], "Sent");

    // Once the first driver has finished, the profile is free again and a new start succeeds.
    CmdSession next(home_);
    EXPECT_TRUE(next.ask(request("bootstrap")).contains("ok"));
    EXPECT_EQ(next.finish(), 0);
}

// A write that fails leaves the document in memory and the file as they were;
// the next change that succeeds builds on the old document.
TEST_F(StartupCommandsTest, AFailedWriteLeavesMemoryAndFileAsTheyWere) {
    // Far beyond what the file-size limit below lets the program write.
    const std::string huge_folder(2 * 1024 * 1024, 'f');
    const std::vector<OrderedJson> failing = {
        with_payload("remember_selection", {{"accountId", "acc-2"}, {"folder", huge_folder}}),
        with_payload("update_settings",
                     {{"settings", {{"theme", "light"}, {"lastFolder", huge_folder}}}}),
    };
    write_settings_file(kTwoAccounts);
    const std::string before = read_file(settings_path());
    // A 1 MiB file-size limit is placed on the program, so any write carrying the 2 MiB folder
    // name fails.
    CmdSession session(home_, {.file_size_limit = 1024 * 1024});
    const auto memory_before = session.ask(request("bootstrap"));
    ASSERT_TRUE(memory_before.contains("ok")) << memory_before.dump();
    for (const auto& call : failing) {
        SCOPED_TRACE(call["cmd"]);
        const auto answer = session.ask(call);
        // The same sentence is expected for both commands.
        EXPECT_EQ(answer, OrderedJson({{"err", "Could not save your settings: File too large"}}));
        // Comparing with memory_before shows that neither the new selection nor the "light" theme
        // reached memory.
        EXPECT_EQ(session.ask(request("bootstrap")), memory_before);
        EXPECT_EQ(read_file(settings_path()), before);
        // A failed write must not leave a partial or temporary file beside settings.json.
        EXPECT_EQ(unexpected_files(app_folder()), std::vector<std::string>());
    }
    // Only the folder is sent. lastAccountId was null in memory_before and stays null.
    EXPECT_EQ(session.ask_line(with_payload("remember_selection", {{"folder", "Sent"}})),
              "{\"ok\":null}");
    const auto after = session.ask(request("bootstrap"))["ok"];
    EXPECT_EQ(after["accounts"], memory_before["ok"]["accounts"]);
    // The theme is still the file's "dark", not the "light" from the failed update, showing this
    // write builds on the old document.
    EXPECT_EQ(after["settings"]["theme"], "dark");
    EXPECT_EQ(after["settings"]["lastAccountId"], nullptr);
    EXPECT_EQ(after["settings"]["lastFolder"], "Sent");
    EXPECT_EQ(settings_in_file(settings_path()), after["settings"]);
}

TEST_F(StartupCommandsTest, ASettingsFileTurnedIntoAFolderIsNeitherReplacedNorForgotten) {
    write_settings_file(kTwoAccounts);
    CmdSession session(home_);
    const auto memory_before = session.ask(request("bootstrap"));
    // Replacing settings.json with a folder while the program runs makes every later write fail.
    fs::remove(settings_path());
    fs::create_directory(settings_path());
    for (const auto& call :
         {with_payload("update_settings", {{"settings", {{"theme", "light"}}}}),
          with_payload("remember_selection", {{"accountId", "acc-1"}, {"folder", "Sent"}})}) {
        SCOPED_TRACE(call["cmd"]);
        const auto answer = session.ask(call);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        // Only the prefix is checked, since the reason that follows depends on the platform's
        // error text.
        EXPECT_EQ(answer["err"].get<std::string>().rfind("Could not save your settings: ", 0), 0u)
            << answer.dump();
        EXPECT_EQ(session.ask(request("bootstrap")), memory_before);
        // The program must not remove the folder in order to write its file.
        EXPECT_TRUE(fs::is_directory(settings_path()));
    }
    EXPECT_EQ(unexpected_files(app_folder()), std::vector<std::string>());
}

}  // namespace
}  // namespace quibel::testing
