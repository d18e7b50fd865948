// The settings document "settings.json": accounts with their servers and the
// user's preferences (never a password). Reads the file strictly, writes it
// whole (indented, through a temporary file) and gives the compact JSON form
// of Account and Settings for command answers. Knows nothing of AppState.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "store/json_record.h"

namespace quibel {

enum class Security { Tls, Starttls, None };

// "tls", "starttls" or "none".
std::string_view security_text(Security security);

struct MailServer {
    std::string host;
    std::uint16_t port = 0;
    Security security = Security::Tls;

    friend bool operator==(const MailServer&, const MailServer&) = default;
};

struct Account {
    std::string id;
    std::string label;
    std::string display_name;
    std::string email;
    std::string provider;
    std::string color;
    std::string signature;
    MailServer imap;
    MailServer smtp;
    std::string imap_username;
    std::string smtp_username;
    std::string sent_folder;     // empty while not yet known
    std::string drafts_folder;
    std::string archive_folder;
    std::string trash_folder;

    friend bool operator==(const Account&, const Account&) = default;
};

struct Settings {
    std::string theme = "system";
    std::string accent = "#df6155";
    std::string density = "comfortable";
    bool mark_read_on_open = true;
    std::uint32_t auto_refresh_minutes = 2;
    std::optional<std::string> last_account_id;
    std::optional<std::string> last_folder;

    friend bool operator==(const Settings&, const Settings&) = default;
};

struct AppConfig {
    std::uint32_t version = 1;
    std::vector<Account> accounts;
    Settings settings;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// Reads the document. Failure: the reader's description of the first fault,
// "{} at line {} column {}" (the caller adds its own sentence).
Result<AppConfig> read_settings_document(std::string_view text);

// The document as save_settings writes it: JSON indented by two spaces.
// Failure: "Could not prepare your settings: {}".
Result<std::string> write_settings_document(const AppConfig& config);

// Writes the whole document to `path`, indented by two spaces. The file is
// replaced by renaming a flushed temporary file in the same folder, so a
// failed write leaves the old file as it was. Failures: "Could not prepare
// your settings: {}", "Could not create the app data folder: {}",
// "Could not save your settings: {}".
Result<void> save_settings(const std::filesystem::path& path, const AppConfig& config);

// Makes `folder` and its missing parents 0700, whatever the umask, and
// takes group and other access from `folder` itself when it already has
// them: it holds the user's accounts and mail. Failure:
// "Could not create the app data folder: {}".
Result<void> create_private_folder(const std::filesystem::path& folder);

// Removes the temporary files that writes killed part-way left beside `path`
// (never the file itself). Best effort: what cannot be removed stays.
void remove_unfinished_writes(const std::filesystem::path& path);

// The JSON forms of the file, also used (compact) in command answers.
void to_json(nlohmann::ordered_json& out, const MailServer& server);
void to_json(nlohmann::ordered_json& out, const Account& account);
void to_json(nlohmann::ordered_json& out, const Settings& settings);
void to_json(nlohmann::ordered_json& out, const AppConfig& config);

}  // namespace quibel

namespace quibel::json {

// A string equal to "tls", "starttls" or "none", or an object whose one key
// is that name with the value null.
template <>
struct Codec<Security> {
    static std::optional<Fault> decode(const Node& node, Security& out, const Rules& rules);
};

template <>
struct RecordFields<MailServer> {
    static constexpr std::string_view name = "MailServer";
    static constexpr auto fields = std::tuple{
        field("host", &MailServer::host),
        field("port", &MailServer::port),
        defaulted("security", &MailServer::security),
    };
};

template <>
struct RecordFields<Account> {
    static constexpr std::string_view name = "Account";
    static constexpr auto fields = std::tuple{
        field("id", &Account::id),
        field("label", &Account::label),
        field("displayName", &Account::display_name),
        field("email", &Account::email),
        field("provider", &Account::provider),
        field("color", &Account::color),
        field("signature", &Account::signature),
        field("imap", &Account::imap),
        field("smtp", &Account::smtp),
        field("imapUsername", &Account::imap_username),
        field("smtpUsername", &Account::smtp_username),
        defaulted("sentFolder", &Account::sent_folder),
        defaulted("draftsFolder", &Account::drafts_folder),
        defaulted("archiveFolder", &Account::archive_folder),
        defaulted("trashFolder", &Account::trash_folder),
    };
};

template <>
struct RecordFields<Settings> {
    static constexpr std::string_view name = "Settings";
    static constexpr auto fields = std::tuple{
        defaulted("theme", &Settings::theme),
        defaulted("accent", &Settings::accent),
        defaulted("density", &Settings::density),
        defaulted("markReadOnOpen", &Settings::mark_read_on_open),
        defaulted("autoRefreshMinutes", &Settings::auto_refresh_minutes),
        field("lastAccountId", &Settings::last_account_id),
        field("lastFolder", &Settings::last_folder),
    };
};

template <>
struct RecordFields<AppConfig> {
    static constexpr std::string_view name = "AppConfig";
    static constexpr auto fields = std::tuple{
        defaulted("version", &AppConfig::version),
        defaulted("accounts", &AppConfig::accounts),
        defaulted("settings", &AppConfig::settings),
    };
};

}  // namespace quibel::json
