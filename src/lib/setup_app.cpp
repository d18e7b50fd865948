// The setup step: data folder, settings document, cache, and the one AppState.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/hooks.h"
#include "platform/text/utf8.h"
#include "store/app_state.h"
#include "store/cache_db.h"
#include "store/json_reader.h"
#include "store/profile_lock.h"
#include "store/settings.h"

namespace quibel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolderName = "app.quibel.mail";

std::string os_error(int code) { return std::strerror(code); }

// The whole file, or the system's reason why it cannot be read. Only a
// regular file is read: a FIFO would hold the start for ever. A file others
// may read is made private on the way.
Result<std::string> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ErrorText(os_error(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        return ErrorText(os_error(code));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return ErrorText(S_ISDIR(status.st_mode) ? os_error(EISDIR) : std::string("not a regular file"));
    }
    if ((status.st_mode & 077) != 0) ::fchmod(fd, status.st_mode & 0700);
    std::string bytes;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return ErrorText(os_error(code));
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

Result<AppConfig> load_settings(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Only a file that is not there gives the defaults; anything else
        // would let the next save overwrite a file we could not look at.
        if (errno == ENOENT) return AppConfig{};
        return ErrorText("Could not read your settings: " + os_error(errno));
    }
    auto text = read_whole_file(path);
    if (!text) return wrap_error("Could not read your settings", text.error());
    if (!text::is_valid_utf8(*text))
        return ErrorText("Could not read your settings: stream did not contain valid UTF-8");
    if (text::trim(*text).empty()) return AppConfig{};
    auto config = read_settings_document(*text);
    if (!config) return wrap_error("Your settings file could not be read", config.error());
    return config;
}

// SQLite creates its files 0644 less the umask, and its log and index files
// with the cache's mode: a private mail.db from the start keeps them all
// private. Files left by older runs are tightened. Failures are SQLite's to
// report when it opens the cache.
void make_cache_files_private(const fs::path& folder) {
    for (const char* name : {"mail.db", "mail.db-wal", "mail.db-shm"}) {
        const int create = std::strcmp(name, "mail.db") == 0 ? O_CREAT : 0;
        const int fd = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | create, 0600);
        if (fd < 0) continue;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 077) != 0)
            ::fchmod(fd, status.st_mode & 0700);
        ::close(fd);
    }
}

}  // namespace

// The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
Result<fs::path> app_data_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') return fs::path(data_home) / kAppFolderName;

    std::string home;
    if (const char* from_env = std::getenv("HOME"); from_env && from_env[0] != '\0') {
        home = from_env;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        const int code = getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found);
        if (!found || !entry.pw_dir || entry.pw_dir[0] == '\0') {
            return ErrorText("Could not locate the app data folder: " +
                             (code ? os_error(code) : std::string("no home folder is known")));
        }
        home = entry.pw_dir;
    }
    return fs::path(home) / ".local" / "share" / kAppFolderName;
}

Result<void> setup_app(shell::StateRegistry& states) {
    auto folder = app_data_folder();
    if (!folder) return folder.take_error();
    if (auto created = create_private_folder(*folder); !created) return ErrorText(created.error().text, folder->string());
    // Before anything is read: a second copy must not write over this one.
    auto profile = lock_profile(*folder);
    if (!profile) return profile.take_error();

    const fs::path settings_path = *folder / "settings.json";
    remove_unfinished_writes(settings_path);
    auto config = load_settings(settings_path);
    if (!config) return ErrorText(config.error().text, settings_path.string());

    make_cache_files_private(*folder);
    const fs::path cache_path = *folder / "mail.db";
    auto db = open_cache_database(cache_path.string());
    if (!db) return ErrorText(db.error().text, cache_path.string());

    states.manage(std::make_shared<AppState>(settings_path, std::move(*config), std::move(*db),
                                             std::move(*profile)));
    return {};
}

}  // namespace quibel
