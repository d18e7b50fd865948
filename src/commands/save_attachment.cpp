// save_attachment: writes Base64 content the page hands back to the file the
// user picked. The new content goes to a temporary file beside the target and
// is renamed over it only once complete, so a failed save never leaves half a
// file and never empties the file it was meant to replace. The replaced file
// keeps its owner and permissions; a link keeps pointing where it did; a pipe
// or a device is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/mail_reads.h"
#include "commands/frame.h"
#include "message/mime_encoding.h"
#include "platform/text/utf8.h"

namespace quibel::commands {

struct SaveAttachmentPayload {
    std::string path;
    std::string data;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::SaveAttachmentPayload> {
    static constexpr std::string_view name = "SaveAttachmentPayload";
    static constexpr auto fields = std::tuple{
        field("path", &quibel::commands::SaveAttachmentPayload::path),
        field("data", &quibel::commands::SaveAttachmentPayload::data),
    };
};

namespace quibel::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestSavedAttachment = 50u * 1024 * 1024;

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

// The file to replace: a symbolic link is followed to the file it names, so
// the link stays a link. What is there already must be a regular file the
// user may write; its status is kept for the new file.
Result<fs::path> replaced_file(const std::string& path, std::optional<struct stat>& existing) {
    fs::path target(path);
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved) return save_failure(errno);
        target = resolved;
        std::free(resolved);
    }
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno != ENOENT) return save_failure(errno);
        return target;
    }
    if (S_ISDIR(status.st_mode)) return save_failure(EISDIR);
    // A pipe, a device or a socket would be replaced by a plain file.
    if (!S_ISREG(status.st_mode))
        return ErrorText("Could not save the attachment: “" + path + "” is not a regular file.");
    // Writing in place would fail on a file the user may not write; so does this.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return save_failure(errno);
    existing = status;
    return target;
}

// The new file gets the old one's owner and permissions, never more: the
// set-user-ID, set-group-ID and sticky bits are not carried over.
int take_status_of(int fd, const struct stat& existing) {
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        return errno;
    }
    if (::fchmod(fd, existing.st_mode & 0777) != 0) return errno;
    return 0;
}

Result<std::string> write_attachment_file(const std::string& path, const std::string& bytes) {
    std::optional<struct stat> existing;
    auto target = replaced_file(path, existing);
    if (!target) return target.take_error();
    fs::path temporary;
    const int fd = create_temporary(*target, temporary);
    if (fd < 0) return save_failure(errno);
    int failure = existing ? take_status_of(fd, *existing) : 0;
    std::size_t written = 0;
    while (!failure && written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        written += static_cast<std::size_t>(step);
    }
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(temporary.c_str(), target->c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        return save_failure(failure);
    }
    return path;
}

Task<Result<Value>> save_attachment(AppState&, SaveAttachmentPayload payload) {
    // Only the padded form without line breaks that get_attachment sends.
    auto bytes = message::base64_decode_strict(payload.data);
    if (!bytes) co_return ErrorText("The attachment could not be read.");
    if (bytes->size() > kLargestSavedAttachment)
        co_return ErrorText("That attachment is too large to save.");
    // The system reads the path as a C string: whatever follows a NUL would be dropped unseen.
    if (payload.path.find('\0') != std::string::npos)
        co_return ErrorText("Could not save the attachment: the file path contains a NUL character.");
    // A relative path would land wherever the program happens to run.
    if (!fs::path(payload.path).is_absolute())
        co_return ErrorText("Could not save the attachment: “" + text::excerpt(payload.path) +
                            "” is not a full path.");
    auto pending = run_blocking([path = std::move(payload.path), bytes = std::move(*bytes)] {
        return write_attachment_file(path, bytes);
    });
    auto saved = co_await pending;
    if (!saved) co_return saved.take_error();
    co_return Value(*saved);
}

}  // namespace

Task<void> start_save_attachment(shell::Call call) {
    return run_command(std::move(call), "payload", save_attachment);
}

}  // namespace quibel::commands
