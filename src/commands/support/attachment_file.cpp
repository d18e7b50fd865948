// How save_attachment writes the file the user picked. Where the new file
// can be exactly what the old one was (same owner and group, no second name)
// the content goes to a temporary file beside the target and is renamed over
// it once complete, so a failed save never leaves half a file; the new file
// takes the old one's access list and other extended attributes before the
// rename, read from the file that was checked (held open since), whatever its
// name has come to lead to. A file of someone else, one with other hard links,
// one whose attributes cannot be carried over, or one in a folder the user may
// not write is written in place instead, so it keeps its owner, group, mode,
// attributes and every name. A symbolic link keeps pointing where it did; a
// pipe or a device is refused.
#include "commands/support/attachment_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quibel::commands {

namespace {

namespace fs = std::filesystem;

ErrorText save_failure(int error_number) {
    return ErrorText("Could not save the attachment: " +
                     std::generic_category().message(error_number));
}

// A fresh short name in the target's folder (so the rename stays on one file
// system, and a target name near the length limit still fits); O_EXCL makes a
// clash retry, never reuse.
int create_temporary(const fs::path& target, fs::path& temporary) {
    std::random_device seed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target.parent_path() / (".quibel-save-" + std::to_string(seed()));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// A descriptor's file by name; the system follows this name to the very file
// the descriptor holds, even one opened only to be looked at (O_PATH).
std::string name_of(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The file to be replaced, held open as it was checked: whoever may write its
// folder can put another file, or a link to one, under its name meanwhile,
// and the new file is to take this one's status and attributes, not those.
struct ExistingFile {
    explicit ExistingFile(int descriptor) : fd(descriptor) {}
    ExistingFile(ExistingFile&& other) noexcept : fd(std::exchange(other.fd, -1)), status(other.status) {}
    ~ExistingFile() {
        if (fd >= 0) ::close(fd);
    }
    std::string name() const { return name_of(fd); }

    int fd;  // opened with O_PATH
    struct stat status {};
};

// The file to replace: a symbolic link is followed to the file it names, so
// the link stays a link. What is there already must be a regular file the
// user may write; it is opened without following a link, checked through the
// descriptor and kept open for the rest of the save.
Result<fs::path> replaced_file(const std::string& path, std::optional<ExistingFile>& existing) {
    fs::path target(path);
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved) return save_failure(errno);
        target = resolved;
        std::free(resolved);
    }
    const int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return save_failure(errno);
        return target;
    }
    ExistingFile file(fd);
    if (::fstat(fd, &file.status) != 0) return save_failure(errno);
    if (S_ISDIR(file.status.st_mode)) return save_failure(EISDIR);
    // A pipe, a device or a socket would be replaced by a plain file (and so
    // would a link put where the resolved name was).
    if (!S_ISREG(file.status.st_mode))
        return ErrorText("Could not save the attachment: “" + path + "” is not a regular file.");
    // Writing in place would fail on a file the user may not write; so does this.
    if (::faccessat(AT_FDCWD, file.name().c_str(), W_OK, AT_EACCESS) != 0) return save_failure(errno);
    existing.emplace(std::move(file));
    return target;
}

// The new file gets the old one's owner and permissions, never more: the
// set-user-ID, set-group-ID and sticky bits are not carried over. EPERM means
// only the owner (or root) could give the file that owner or group.
int take_status_of(int fd, const struct stat& existing) {
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return errno;
    }
    if (::fchmod(fd, existing.st_mode & 0777) != 0) return errno;
    return 0;
}

// Not an errno: the new file could not take the old one's owner or attributes,
// or the folder takes no new file, so the file is to be written in place.
constexpr int kWriteInPlace = -1;

// The names of a file's extended attributes that this user may see.
std::vector<std::string> attribute_names(const std::string& path, int& failure) {
    std::vector<std::string> names;
    std::string buffer;
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            // A file system without extended attributes has none to keep.
            if (errno != ENOTSUP) failure = errno;
            return names;
        }
        buffer.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {  // ERANGE: the list grew meanwhile
            failure = errno;
            return names;
        }
    }
    for (std::size_t start = 0; start < buffer.size();) {  // each name ends with a NUL
        const std::size_t end = buffer.find('\0', start);
        names.emplace_back(buffer, start, end - start);
        start = end + 1;
    }
    return names;
}

// The old file's extended attributes, its access list among them, go onto the
// new one, and those the new one inherited from the folder's default list go.
// A file's capabilities are never carried over: like the set-user-ID bit they
// would give content that came by mail powers. Setting the access list also
// sets the group bits of the mode to its mask, which is what the old mode held.
// Both files are named through their descriptors, never by their paths.
// 0, an errno, or kWriteInPlace where these attributes cannot be set.
int take_attributes_of(int fd, const ExistingFile& existing) {
    const std::string source = existing.name();
    int failure = 0;
    const auto kept = attribute_names(source, failure);
    if (failure) return failure;
    for (const auto& name : attribute_names(name_of(fd), failure)) {
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        if (::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return kWriteInPlace;
    }
    if (failure) return failure;
    std::string value;
    for (const auto& name : kept) {
        if (name == "security.capability") continue;
        ssize_t size = ::getxattr(source.c_str(), name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(source.c_str(), name.c_str(), value.data(), value.size());
        }
        if (size < 0) return errno == ENODATA || errno == ERANGE ? kWriteInPlace : errno;  // changed meanwhile
        value.resize(static_cast<std::size_t>(size));
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return kWriteInPlace;
    }
    return 0;
}

int write_all(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(step);
    }
    return 0;
}

// Truncates and rewrites the file itself. Opened without O_TRUNC and checked
// first, so whatever took the name meanwhile (a pipe, another file) is left
// alone. A write that fails halfway leaves the file partly written.
int write_in_place(const fs::path& target, const struct stat& existing, const std::string& bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat opened {};
    int failure = ::fstat(fd, &opened) != 0 ? errno : 0;
    if (!failure && (!S_ISREG(opened.st_mode) || opened.st_ino != existing.st_ino || opened.st_dev != existing.st_dev))
        failure = EBUSY;
    if (!failure && ::ftruncate(fd, 0) != 0) failure = errno;
    // Only root keeps these bits through a write; content that came by mail never gets them.
    if (!failure && (opened.st_mode & 07000) && ::fchmod(fd, opened.st_mode & 0777) != 0 && errno != EPERM)
        failure = errno;
    if (!failure) failure = write_all(fd, bytes);
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    return failure;
}

// Through a temporary file and a rename; 0, an errno or kWriteInPlace.
int replace_by_rename(const fs::path& target, const std::optional<ExistingFile>& existing,
                      const std::string& bytes) {
    fs::path temporary;
    const int fd = create_temporary(target, temporary);
    if (fd < 0) return existing && (errno == EACCES || errno == EPERM) ? kWriteInPlace : errno;
    int failure = existing ? take_status_of(fd, existing->status) : 0;
    if (failure == EPERM) failure = kWriteInPlace;
    if (!failure && existing) {
        if (after_target_checked) after_target_checked(target);
        failure = take_attributes_of(fd, *existing);
    }
    if (!failure) failure = write_all(fd, bytes);
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure) ::unlink(temporary.c_str());
    return failure;
}

}  // namespace

std::function<void(const std::filesystem::path& target)> after_target_checked;

Result<std::string> write_attachment_file(const std::string& path, const std::string& bytes) {
    std::optional<ExistingFile> existing;
    auto target = replaced_file(path, existing);
    if (!target) return target.take_error();
    // A rename would give this name a new file and leave the other names with the old content.
    int failure =
        existing && existing->status.st_nlink > 1 ? kWriteInPlace : replace_by_rename(*target, existing, bytes);
    if (failure == kWriteInPlace) failure = write_in_place(*target, existing->status, bytes);
    if (failure) return save_failure(failure);
    return path;
}

}  // namespace quibel::commands
