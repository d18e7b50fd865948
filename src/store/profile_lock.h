// One writer per data folder: an advisory lock on a file in the folder, held
// for the life of the process. The system drops it when the process ends,
// however it ends, so a killed copy never blocks the next start.
#pragma once

#include <filesystem>

#include "platform/base/result.h"

namespace quibel {

// Owns the open lock file; the lock goes with it. Move-only.
class ProfileLock {
public:
    ProfileLock() = default;
    ProfileLock(ProfileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ProfileLock& operator=(ProfileLock&& other) noexcept;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock();

    bool held() const { return fd_ >= 0; }

private:
    friend Result<ProfileLock> lock_profile(const std::filesystem::path& folder);
    explicit ProfileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Takes the lock on "lock" in `folder` (made 0600 when missing) without
// waiting. Another process holding it: "Quibel is already running with
// the data folder {folder}.". Other failures:
// "Could not lock the app data folder: {}".
Result<ProfileLock> lock_profile(const std::filesystem::path& folder);

}  // namespace quibel
