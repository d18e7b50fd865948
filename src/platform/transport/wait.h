// Waiting on one socket with a time limit; shared by connect, read, write and the handshake.
#pragma once

#include <cerrno>
#include <chrono>

#include <poll.h>

namespace quibel::transport {

enum class WaitResult { ready, timed_out, failed };

// Waits until `fd` is ready for `events` or `limit` has passed; EINTR restarts
// the wait with the time that is left.
inline WaitResult wait_for(int fd, short events, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return WaitResult::timed_out;
        pollfd entry{fd, events, 0};
        const int status = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (status > 0) return WaitResult::ready;  // errors and hang-ups show in the next call
        if (status == 0) return WaitResult::timed_out;
        if (errno != EINTR) return WaitResult::failed;
    }
}

}  // namespace quibel::transport
