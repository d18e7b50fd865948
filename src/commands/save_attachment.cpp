// save_attachment: writes Base64 content the page hands back to the file the
// user picked. The new content goes to a temporary file beside the target and
// is renamed over it only once complete, so a failed save never leaves half a
// file and never empties the file it was meant to replace.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/mail_reads.h"
#include "commands/frame.h"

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

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard alphabet, "=" padding, no line breaks: the form get_attachment
// sends. Anything else is refused rather than guessed at.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            int value = base64_value(c);
            if (value < 0) {
                if (!(last && c == '=' && i >= 4 - padding)) return std::nullopt;
                value = 0;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<char>(group >> 16));
        if (!last || padding < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xff));
        if (!last || padding < 1) bytes.push_back(static_cast<char>(group & 0xff));
    }
    return bytes;
}

ErrorText save_failure(int error_number) {
    return ErrorText("Could not save the attachment: " +
                     std::generic_category().message(error_number));
}

// A fresh name beside the target; O_EXCL makes a clash retry, never reuse.
int create_temporary(const fs::path& target, fs::path& temporary) {
    std::random_device seed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target;
        temporary += ".quibel-" + std::to_string(seed()) + ".part";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

Result<std::string> write_attachment_file(const std::string& path, const std::string& bytes) {
    const fs::path target(path);
    fs::path temporary;
    const int fd = create_temporary(target, temporary);
    if (fd < 0) return save_failure(errno);
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size()) {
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
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        return save_failure(failure);
    }
    return path;
}

Task<Result<Value>> save_attachment(AppState&, SaveAttachmentPayload payload) {
    auto bytes = decode_base64(payload.data);
    if (!bytes) co_return ErrorText("The attachment could not be read.");
    if (bytes->size() > kLargestSavedAttachment)
        co_return ErrorText("That attachment is too large to save.");
    // A relative path would land wherever the program happens to run.
    if (!fs::path(payload.path).is_absolute())
        co_return ErrorText("Could not save the attachment: “" + payload.path +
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
