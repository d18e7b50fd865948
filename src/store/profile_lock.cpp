/*
 * Takes and releases the per-folder lock. lock_profile opens the lock file, wraps the descriptor
 * in a ProfileLock at once, then asks for an exclusive flock without waiting. Closing the
 * descriptor, in the destructor or a move-assignment, lets the lock go.
 */
#include "store/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quibel {

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ProfileLock::~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<ProfileLock> lock_profile(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / "lock";
    // Close-on-exec: a child that outlived us (a browser opened for a link)
    // must not keep the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return ErrorText(std::string("Could not lock the app data folder: ") + std::strerror(errno));
    // Wrapped before flock so each error return below closes the descriptor.
    ProfileLock lock(fd);
    int rc;
    // Retried only when a signal interrupted the call.
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            return ErrorText("Quibel is already running with the data folder " + folder.string() + ".");
        return ErrorText(std::string("Could not lock the app data folder: ") + std::strerror(errno));
    }
    return lock;
}

}  // namespace quibel
