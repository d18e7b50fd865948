// A fuzz input played as a mail server's side of one connection: the bytes
// are written into one end of a socket pair and the client reads the other
// end through the real transport, as it would read a socket.
//
// Input form: everything before the first "<<repeat>>" is sent once; what
// follows it is then sent again and again, as a hostile server would, until
// the client hangs up or kMostBytes have gone out. Without the marker the
// input is sent once and the stream ends (the server closes).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/transport/transport.h"

namespace quibel::fuzzing {

class ServerStream {
public:
    // Far beyond any limit a reader should keep, so a reader without one
    // shows up as memory or time running out, not as a stream that ended.
    static constexpr std::size_t kMostBytes = std::size_t{1} << 30;
    static constexpr std::string_view kRepeat = "<<repeat>>";

    explicit ServerStream(std::string_view input) {
        const std::size_t marker = input.find(kRepeat);
        once_ = input.substr(0, marker);
        if (marker != std::string_view::npos) again_ = input.substr(marker + kRepeat.size());
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
        client_fd_ = ends[0];
        server_fd_ = ends[1];
        // Most inputs fit the socket's buffer at once; a thread (slow to
        // start) is needed only for the rest and for the repeats.
        const ssize_t sent = ::send(server_fd_, once_.data(), once_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) once_.erase(0, static_cast<std::size_t>(sent));
        if (once_.empty() && again_.empty()) {
            ::shutdown(server_fd_, SHUT_WR);
        } else {
            sender_ = std::thread([this] { send_all(); });
        }
    }

    ~ServerStream() {
        if (client_fd_ >= 0) ::close(client_fd_);  // never handed out
        if (sender_.joinable()) sender_.join();
        ::close(server_fd_);
    }

    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // The client's end; closing it (the client hanging up) stops the sender.
    std::unique_ptr<transport::Connection> client_end(transport::Limits limits) {
        const int fd = client_fd_;
        client_fd_ = -1;
        return transport::Connection::adopt(fd, limits);
    }

private:
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(server_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;  // the client hung up
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            total_ += static_cast<std::size_t>(sent);
        }
        return true;
    }

    void send_all() {
        if (send(once_) && !again_.empty()) {
            std::string block;  // a few repeats per write, not one write per repeat
            while (block.size() < 64 * 1024) block += again_;
            while (total_ < kMostBytes && send(block)) {
            }
        }
        ::shutdown(server_fd_, SHUT_WR);
    }

    std::string once_;
    std::string again_;
    std::size_t total_ = 0;
    int client_fd_ = -1;
    int server_fd_ = -1;
    std::thread sender_;
};

}  // namespace quibel::fuzzing
