/*
 * Tests the settings document. read_settings_document turns JSON text into an AppConfig or into an
 * error text naming the fault with its line and column. save_settings writes an AppConfig to a
 * file, creating its folder. Reader tests feed whole documents, mostly built by account_json and
 * with_accounts, and compare exact error texts; records may also come as positional arrays. File
 * tests work under a fresh temporary folder and check the exact text written, that a saved config
 * reads back equal, and that a failed save leaves the old file whole with nothing beside it.
 */
#include "store/records.h"
#include "store/settings.h"

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quibel {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

// One account written as the file holds it, with room to change one member.
std::string account_json(const std::string& extra_members = "",
                         const std::string& security = "\"tls\"",
                         const std::string& port = "993") {
    return "{\n"
           "  \"id\": \"a1\", \"label\": \"Work\", \"displayName\": \"Ada\",\n"
           "  \"email\": \"ada@example.org\", \"provider\": \"custom\", \"color\": \"#336699\",\n"
           "  \"signature\": \"\",\n"
           "  \"imap\": {\"host\": \"imap.example.org\", \"port\": " + port +
           ", \"security\": " + security + "},\n"
           "  \"smtp\": {\"host\": \"smtp.example.org\", \"port\": 465},\n"
           "  \"imapUsername\": \"ada\", \"smtpUsername\": \"ada\"" + extra_members + "\n"
           "}";
}

std::string with_accounts(const std::string& account) {
    return "{\"version\": 1,\n\"accounts\": [" + account + "]}";
}

struct ReaderCase {
    const char* name;
    std::string text;
    // Holds the exact error text expected for the case.
    std::string fault;  // empty when the document reads
};

// The table shows what the reader allows: unknown members anywhere, even repeated, while a known
// member given twice fails. A unit variant may be a text or an object with a null value. Records
// may be positional arrays that leave off trailing members (an Account with 11 of 15, a MailServer
// with 2 of 3) but fail when cut shorter. A byte-order mark or text after the document fails.
TEST(SettingsReaderTest, FaultsNameWhatAndWhere) {
    const std::vector<ReaderCase> cases = {
        {"empty object", "{}", ""},
        {"only the version", "{\"version\": 1}", ""},
        {"extra key", with_accounts(account_json(", \"note\": {\"any\": [1, 2]}")), ""},
        {"missing color",
         with_accounts("{\"id\": \"a\", \"label\": \"l\", \"displayName\": \"d\", \"email\": "
                       "\"e\", \"provider\": \"p\",\n \"signature\": \"\"}"),
         "missing field `color` at line 3 column 17"},
        {"color twice", with_accounts(account_json(",\n  \"color\": \"#000000\"")),
         "duplicate field `color` at line 9 column 3"},
        {"security TLS", with_accounts(account_json("", "\"TLS\"")),
         "unknown variant `TLS`, expected one of `tls`, `starttls`, `none` at line 6 column 65"},
        {"security as object", with_accounts(account_json("", "{\"starttls\": null}")), ""},
        {"security object with a value", with_accounts(account_json("", "{\"starttls\": 1}")),
         "invalid type: integer `1`, expected unit variant at line 6 column 78"},
        {"port as text", with_accounts(account_json("", "\"tls\"", "\"993\"")),
         "invalid type: string \"993\", expected u16 at line 6 column 48"},
        {"port as fraction", with_accounts(account_json("", "\"tls\"", "993.0")),
         "invalid type: floating point `993.0`, expected u16 at line 6 column 48"},
        {"port too large", with_accounts(account_json("", "\"tls\"", "70000")),
         "invalid value: integer `70000`, expected u16 at line 6 column 48"},
        {"port negative", with_accounts(account_json("", "\"tls\"", "-1")),
         "invalid value: integer `-1`, expected u16 at line 6 column 48"},
        {"last folder null", "{\"settings\": {\"lastFolder\": null}}", ""},
        {"theme null", "{\"settings\": {\n\"theme\": null}}",
         "invalid type: null, expected a string at line 2 column 10"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"only null", "null", "invalid type: null, expected struct AppConfig at line 1 column 1"},
        {"a number", "  7", "invalid type: integer `7`, expected struct AppConfig at line 1 column 3"},
        {"accounts not a list", "{\"accounts\": {}}",
         "invalid type: map, expected a sequence at line 1 column 14"},
        {"settings not a record", "{\"settings\": true}",
         "invalid type: boolean `true`, expected struct Settings at line 1 column 14"},
        {"text after the document", "{}\n{}", "trailing characters at line 2 column 1"},
        {"cut off", "{\"version\": 1,", "EOF while parsing an object at line 1 column 15"},
        {"records as arrays",
         "[1, [[\"a\", \"l\", \"d\", \"e\", \"p\", \"#000000\", \"\", [\"h\", 993], "
         "[\"s\", 587, \"starttls\"], \"u\", \"u\"]], [\"dark\"]]",
         ""},
        {"account array too short", "[1, [[\"a\", \"l\"]]]",
         "invalid length 2, expected struct Account with 15 elements at line 1 column 15"},
        {"server array too short",
         "[1, [[\"a\", \"l\", \"d\", \"e\", \"p\", \"#000000\", \"\", [\"h\"]]]]",
         "invalid length 1, expected struct MailServer with 3 elements at line 1 column 51"},
        {"settings array too long", "[1, [], [], 4]",
         "invalid length 4, expected struct AppConfig with 3 elements at line 1 column 13"},
        {"accent repeated in settings", "{\"settings\": {\"accent\": \"#1\",\n  \"accent\": \"#2\"}}",
         "duplicate field `accent` at line 2 column 3"},
        {"unknown keys may repeat", "{\"note\": 1, \"note\": 2}", ""},
    };
    for (const auto& row : cases) {
        auto read = read_settings_document(row.text);
        if (row.fault.empty()) {
            // On an unexpected failure, the reader's own error text is printed beside the case
            // name.
            EXPECT_TRUE(read.ok()) << row.name << ": " << (read.ok() ? "" : read.error().text);
        } else {
            ASSERT_FALSE(read.ok()) << row.name;
            EXPECT_EQ(read.error().text, row.fault) << row.name;
        }
    }
}

TEST(SettingsReaderTest, SyntaxFaultsNameWhereTheyStand) {
    const std::vector<ReaderCase> cases = {
        {"columns count characters", "{\"settings\": {\"theme\": \"\xC3\xA4\xC3\xA4\", x}}",
         "key must be a string at line 1 column 30"},
        {"line breaks", "{\r\n\n  \"version\" 1}", "expected `:` at line 3 column 13"},
        {"raw control character", "{\"settings\": {\"theme\": \"a\tb\"}}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
        {"bad escape", "{\"x\": \"\\q\"}", "invalid escape at line 1 column 9"},
        {"lone surrogate", "{\"x\": \"\\ud800\"}",
         "lone leading surrogate in hex escape at line 1 column 9"},
        {"leading zero", "{\"version\": 01}", "expected `,` or `}` at line 1 column 14"},
        {"bare minus", "{\"version\": -}", "invalid number at line 1 column 14"},
        {"trailing comma", "{\"version\": 1,}", "trailing comma at line 1 column 15"},
        {"single quotes", "{'version': 1}", "key must be a string at line 1 column 2"},
        {"deep nesting", "{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}",
         "recursion limit exceeded at line 1 column 134"},
        {"escapes decode", "{\"settings\": {\"theme\": \"\\u00e4\\ud83d\\ude00\\/\"}}", ""},
    };
    for (const auto& row : cases) {
        auto read = read_settings_document(row.text);
        if (row.fault.empty()) {
            ASSERT_TRUE(read.ok()) << row.name << ": " << read.error().text;
            // The one case without a fault must decode its escapes, a surrogate pair and an
            // escaped slash among them, to these UTF-8 bytes.
            EXPECT_EQ(read->settings.theme, "\xC3\xA4\xF0\x9F\x98\x80/");
        } else {
            ASSERT_FALSE(read.ok()) << row.name;
            EXPECT_EQ(read.error().text, row.fault) << row.name;
        }
    }
}

TEST(SettingsReaderTest, DefaultsFillWhatIsMissing) {
    // A document with only the account members shown in account_json: settings equal a default
    // Settings, trash_folder is empty, and smtp, which names no security, gets Tls.
    auto read = read_settings_document(with_accounts(account_json()));
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read->version, 1u);
    EXPECT_EQ(read->settings, Settings{});
    ASSERT_EQ(read->accounts.size(), 1u);
    const Account& account = read->accounts[0];
    EXPECT_EQ(account.trash_folder, "");
    EXPECT_EQ(account.smtp.security, Security::Tls);
    EXPECT_EQ(account.imap.port, 993);

    // The same in positional form: the settings array holds theme, accent, density,
    // markReadOnOpen, autoRefreshMinutes, lastAccountId and lastFolder in that order, and null
    // leaves lastFolder unset.
    auto arrays = read_settings_document(
        "[7, [[\"a\", \"l\", \"d\", \"e\", \"p\", \"#000000\", \"\", [\"h\", 993], "
        "[\"s\", 587, {\"starttls\": null}], \"u\", \"v\"]], [\"dark\", \"#000\", \"compact\", "
        "false, 0, \"a\", null]]");
    ASSERT_TRUE(arrays.ok()) << arrays.error().text;
    EXPECT_EQ(arrays->version, 7u);
    EXPECT_EQ(arrays->accounts[0].smtp.security, Security::Starttls);
    EXPECT_EQ(arrays->accounts[0].smtp_username, "v");
    EXPECT_EQ(arrays->settings.density, "compact");
    EXPECT_EQ(arrays->settings.last_account_id, "a");
    EXPECT_FALSE(arrays->settings.last_folder.has_value());
}

// Each test gets its own temporary folder; path_ is declared after folder_ so it can be built from
// it, and the fixture itself does not create path_'s parent.
class SettingsFileTest : public ::testing::Test {
protected:

    // Lists every entry beside the settings file, so a test can check that a save leaves nothing
    // else there.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test_support::TempFolder folder_;
    fs::path path_ = folder_ / "app.quibel.mail" / "settings.json";
};

TEST_F(SettingsFileTest, DefaultDocumentIsThirteenLines) {
    // Saving a default AppConfig must create the missing folder and give exactly this text:
    // two-space indents, unset ids and folders as null, no newline at the end.
    ASSERT_TRUE(save_settings(path_, AppConfig{}).ok());
    EXPECT_EQ(read_file(path_),
              "{\n"
              "  \"version\": 1,\n"
              "  \"accounts\": [],\n"
              "  \"settings\": {\n"
              "    \"theme\": \"system\",\n"
              "    \"accent\": \"#df6155\",\n"
              "    \"density\": \"comfortable\",\n"
              "    \"markReadOnOpen\": true,\n"
              "    \"autoRefreshMinutes\": 2,\n"
              "    \"lastAccountId\": null,\n"
              "    \"lastFolder\": null\n"
              "  }\n"
              "}");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

AppConfig full_document() {
    // Account members in declaration order: id, label, display name, email, provider, color,
    // signature, imap, smtp, the two usernames, then the sent, drafts, archive and trash folders.
    Account work{"a1", "Work \"main\"", "Ada Lovelace", "ada@example.org", "custom", "#336699",
                 "-- \n\tAda\x01\\", {"imap.example.org", 993, Security::Tls},
                 {"smtp.example.org", 587, Security::Starttls}, "ada", "ada@example.org",
                 "Sent", "Drafts", "Archive", "Trash"};
    // home differs in id, a label with multi-byte UTF-8, Security::None for imap and an empty sent
    // folder.
    Account home = work;
    home.id = "b2";
    home.label = "Zuhause \xC3\xA4\xE2\x80\x9C";
    home.imap.security = Security::None;
    home.sent_folder.clear();
    AppConfig config;
    config.version = 3;
    config.accounts = {work, home};
    config.settings.theme = "dark";
    config.settings.mark_read_on_open = false;
    // The largest 32-bit value, to show the refresh interval survives the round trip unclipped.
    config.settings.auto_refresh_minutes = 4294967295u;
    config.settings.last_account_id = "b2";
    config.settings.last_folder = "INBOX/Sub";
    return config;
}

TEST_F(SettingsFileTest, FullDocumentRoundTrips) {
    const AppConfig config = full_document();
    ASSERT_TRUE(save_settings(path_, config).ok());
    const std::string written = read_file(path_);
    auto read = read_settings_document(written);
    ASSERT_TRUE(read.ok()) << read.error().text;
    // Read back, the text equals the saved config; the signature's newline, tab, control byte and
    // backslash are escaped, while the label's UTF-8 stays raw.
    EXPECT_EQ(*read, config);
    EXPECT_NE(written.find("\"signature\": \"-- \\n\\tAda\\u0001\\\\\""), std::string::npos);
    EXPECT_NE(written.find("\"label\": \"Work \\\"main\\\"\""), std::string::npos);
    EXPECT_NE(written.find("Zuhause \xC3\xA4\xE2\x80\x9C"), std::string::npos);

    // Saving what was read back writes the same bytes again.
    ASSERT_TRUE(save_settings(path_, *read).ok());
    EXPECT_EQ(read_file(path_), written);
}

TEST_F(SettingsFileTest, CompactFormsHaveEveryKeyInOrder) {
    const AppConfig config = full_document();
    // The compact forms list every member in declaration order, without spaces, and empty texts
    // such as sentFolder are still written.
    EXPECT_EQ(compact_json(nlohmann::ordered_json(config.settings)),
              "{\"theme\":\"dark\",\"accent\":\"#df6155\",\"density\":\"comfortable\","
              "\"markReadOnOpen\":false,\"autoRefreshMinutes\":4294967295,"
              "\"lastAccountId\":\"b2\",\"lastFolder\":\"INBOX/Sub\"}");
    EXPECT_EQ(compact_json(nlohmann::ordered_json(config.accounts[1])),
              "{\"id\":\"b2\",\"label\":\"Zuhause \xC3\xA4\xE2\x80\x9C\",\"displayName\":\"Ada "
              "Lovelace\",\"email\":\"ada@example.org\",\"provider\":\"custom\",\"color\":"
              "\"#336699\",\"signature\":\"-- \\n\\tAda\\u0001\\\\\",\"imap\":{\"host\":"
              "\"imap.example.org\",\"port\":993,\"security\":\"none\"},\"smtp\":{\"host\":"
              "\"smtp.example.org\",\"port\":587,\"security\":\"starttls\"},\"imapUsername\":"
              "\"ada\",\"smtpUsername\":\"ada@example.org\",\"sentFolder\":\"\",\"draftsFolder\":"
              "\"Drafts\",\"archiveFolder\":\"Archive\",\"trashFolder\":\"Trash\"}");
}

TEST_F(SettingsFileTest, FailedWriteLeavesTheOldFileWhole) {
    // A good save comes first, so there is an old file for the failing save to keep.
    ASSERT_TRUE(save_settings(path_, AppConfig{}).ok());
    const std::string before = read_file(path_);

    // The limit object lives only inside the lambda, so its scope has ended before the checks
    // below read any file.
    auto saved = [&] {
        test_support::FileSizeLimit limit(100);
        return save_settings(path_, full_document());
    }();

    ASSERT_FALSE(saved.ok());
    // The error text is "Could not save your settings: " followed by the reason; the old text must
    // remain, with no other entry left beside it.
    EXPECT_EQ(saved.error().text, "Could not save your settings: File too large");
    EXPECT_EQ(read_file(path_), before);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileTest, FolderThatCannotBeMadeIsReported) {
    // A plain file stands where the app data folder belongs, so the folder cannot be created.
    test_support::write_file(folder_ / "app.quibel.mail", "a file where the folder belongs");
    auto saved = save_settings(path_, AppConfig{});
    ASSERT_FALSE(saved.ok());
    // Only the start of the error text is checked; rfind from position 0 returns 0 exactly when
    // the text begins with that prefix.
    EXPECT_EQ(saved.error().text.rfind("Could not create the app data folder: ", 0), 0u)
        << saved.error().text;
}

}  // namespace
}  // namespace quibel
