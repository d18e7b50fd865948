/*
 * Turns the app configuration into its settings file and back, and keeps that file and its folder
 * in order on disk. Reading parses with the strict JSON reader and decodes with repeated keys as
 * faults. Saving renders the whole document first, makes the folder again if it is gone, then
 * writes a temporary file beside the target and renames it over; remove_unfinished_writes clears
 * temporaries a crash left behind. The Security codec accepts a plain string or a one-key object.
 */
#include "store/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/text/utf8.h"

namespace quibel {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string_view security_text(Security security) {
    switch (security) {
        case Security::Tls: return "tls";
        case Security::Starttls: return "starttls";
        case Security::None: return "none";
    }
    // Reached only for a value none of the three cases names.
    return "tls";
}

void to_json(ordered_json& out, const MailServer& server) {
    out = ordered_json::object();
    out["host"] = server.host;
    out["port"] = server.port;
    out["security"] = security_text(server.security);
}

void to_json(ordered_json& out, const Account& account) {
    out = ordered_json::object();
    out["id"] = account.id;
    out["label"] = account.label;
    out["displayName"] = account.display_name;
    out["email"] = account.email;
    out["provider"] = account.provider;
    out["color"] = account.color;
    out["signature"] = account.signature;
    // Nested servers convert through the MailServer overload above, found by argument lookup.
    out["imap"] = account.imap;
    out["smtp"] = account.smtp;
    out["imapUsername"] = account.imap_username;
    out["smtpUsername"] = account.smtp_username;
    out["sentFolder"] = account.sent_folder;
    out["draftsFolder"] = account.drafts_folder;
    out["archiveFolder"] = account.archive_folder;
    out["trashFolder"] = account.trash_folder;
}

void to_json(ordered_json& out, const Settings& settings) {
    out = ordered_json::object();
    out["theme"] = settings.theme;
    out["accent"] = settings.accent;
    out["density"] = settings.density;
    out["markReadOnOpen"] = settings.mark_read_on_open;
    out["autoRefreshMinutes"] = settings.auto_refresh_minutes;
    out["lastAccountId"] = settings.last_account_id ? ordered_json(*settings.last_account_id)
                                                    : ordered_json(nullptr);
    out["lastFolder"] =
        settings.last_folder ? ordered_json(*settings.last_folder) : ordered_json(nullptr);
}

void to_json(ordered_json& out, const AppConfig& config) {
    out = ordered_json::object();
    out["version"] = config.version;
    out["accounts"] = ordered_json::array();
    for (const auto& account : config.accounts) out["accounts"].push_back(account);
    out["settings"] = config.settings;
}

Result<AppConfig> read_settings_document(std::string_view text) {
    json::Node document;
    if (auto fault = json::parse(text, document)) return ErrorText(fault->located());
    AppConfig config;
    // A recognised key given twice in a record is a fault here; both parse and decode faults carry
    // line and column.
    if (auto fault = json::decode(document, config, json::Rules{.repeated_key_is_fault = true}))
        return ErrorText(fault->located());
    return config;
}

namespace {

std::string os_error(int code) { return std::strerror(code); }

// Loops because write may store fewer bytes than asked; an interrupted call is retried, any other
// error returns false with errno set.
bool write_all(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    return true;
}

// ".settings.json.XXXXXX": the temporary file of a write in progress.
std::string temporary_prefix(const fs::path& path) { return "." + path.filename().string() + "."; }

// Matches only the prefix followed by exactly six letters or digits, e.g. ".settings.json.a1B2c3",
// so other files sharing the prefix are left alone.
bool is_temporary_name(const std::string& name, const std::string& prefix) {
    constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX
    if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Writes `bytes` to a new file beside `path`, flushes it to the disk and
// renames it over `path`. Either the old or the new content survives a crash.
Result<void> replace_file(const fs::path& path, const std::string& bytes) {
    // mkstemp replaces the XXXXXX in place and creates the file exclusively.
    std::string temporary = (path.parent_path() / (temporary_prefix(path) + "XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return ErrorText("Could not save your settings: " + os_error(errno));
    // Used only while fd is open; later failures have nothing to close and only unlink.
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return ErrorText("Could not save your settings: " + os_error(code));
    };
    // Synced before the rename so the new name never points at content not yet on disk.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return ErrorText("Could not save your settings: " + os_error(code));
    }
    // On failure the temporary is removed and the old file stays as it was.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return ErrorText("Could not save your settings: " + os_error(code));
    }
    // Makes the rename itself durable; the new file is already complete.
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened is not reported: the new content is already in place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

}  // namespace

Result<void> create_private_folder(const fs::path& folder) {
    const auto fail = [](int code) {
        return ErrorText("Could not create the app data folder: " + os_error(code));
    };
    fs::path built;
    // Walks one component at a time, e.g. /a/b makes /, /a and /a/b as needed.
    for (const auto& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) == 0) {
            // The umask may have taken more than group and other bits.
            if (::chmod(built.c_str(), 0700) != 0) return fail(errno);
            continue;
        }
        const int code = errno;
        struct stat status {};
        // An existing component counts only if it is a folder; an existing file there is reported
        // as ENOTDIR.
        if (code == EEXIST && ::stat(built.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        return fail(code == EEXIST ? ENOTDIR : code);
    }
    // Parents that already existed are the user's to set; this one is ours.
    struct stat status {};
    // The last folder may have existed before; its group and other bits are cleared, the owner's
    // kept.
    if (::stat(folder.c_str(), &status) != 0) return fail(errno);
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), status.st_mode & 0700) != 0)
        return fail(errno);
    return {};
}

// Errors opening or walking the folder end the scan and removal failures are ignored, so nothing
// is reported.
void remove_unfinished_writes(const fs::path& path) {
    const std::string prefix = temporary_prefix(path);
    std::error_code failure;
    for (fs::directory_iterator entry(path.parent_path(), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        if (!is_temporary_name(entry->path().filename().string(), prefix)) continue;
        // A symbolic link or anything else of that name is not ours to remove.
        std::error_code unknown;
        // symlink_status does not follow links, so a link with a temporary's name is skipped.
        if (!fs::is_regular_file(entry->symlink_status(unknown)) || unknown) continue;
        std::error_code ignored;
        fs::remove(entry->path(), ignored);
    }
}

Result<std::string> write_settings_document(const AppConfig& config) {
    try {
        // The strict handler throws on a string that is not valid UTF-8, which becomes an error
        // instead of altered text.
        return ordered_json(config).dump(2, ' ', false, ordered_json::error_handler_t::strict);
    } catch (const std::exception& error) {
        return ErrorText(std::string("Could not prepare your settings: ") + error.what());
    }
}

Result<void> save_settings(const fs::path& path, const AppConfig& config) {
    auto buffer = write_settings_document(config);
    if (!buffer) return buffer.take_error();
    // A bare file name means the current folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // Removed while we run: made again as private as at start. Anything but a
    // folder there is reported as the folder that could not be made.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        if (auto made = create_private_folder(folder); !made) return made;
    }
    // Equals path except when path had no parent, where it gains "./".
    return replace_file(folder / path.filename(), *buffer);
}

}  // namespace quibel

namespace quibel::json {

// Accepts "tls" or an object with one key and a null value, e.g. {"starttls": null}; any other
// shape is an invalid type.
std::optional<Fault> Codec<Security>::decode(const Node& node, Security& out, const Rules&) {
    static constexpr std::string_view expected = "one of `tls`, `starttls`, `none`";
    const std::string* name = nullptr;
    if (node.kind == Node::Kind::String) {
        name = &node.text;
    } else if (node.kind == Node::Kind::Object && node.members.size() == 1) {
        const auto& member = node.members.front();
        if (member.value.kind != Node::Kind::Null) return invalid_type(member.value, "unit variant");
        name = &member.key;
    } else {
        return invalid_type(node, expected);
    }
    for (auto candidate : {Security::Tls, Security::Starttls, Security::None}) {
        if (*name == security_text(candidate)) {
            out = candidate;
            return std::nullopt;
        }
    }
    // The fault points at the string itself or at the object's key, whichever held the name.
    return Fault{"unknown variant `" + text::excerpt(*name) + "`, expected " + std::string(expected),
                 node.kind == Node::Kind::String ? node.start : node.members.front().key_at};
}

}  // namespace quibel::json
