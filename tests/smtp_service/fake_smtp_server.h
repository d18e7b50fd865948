// A scripted SMTP server on 127.0.0.1 for faults a real server will not make.
// One connection, its script played in order:
//   "S: text"   send text + CRLF
//   "C: text"   read one client line; it must start with text (else the
//               mismatch is recorded and the script ends)
//   "DATA"      read message lines up to the lone "."
//   "DROP"      close the connection at once
//   "SILENT"    send nothing more; read until the client goes away
// Everything the client sent is kept for checks (received()).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quibel::testing {

class FakeSmtpServer {
public:
    explicit FakeSmtpServer(std::vector<std::string> script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSmtpServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string mismatch() const {
        std::lock_guard lock(mutex_);
        return mismatch_;
    }
    bool saw_prefix(const std::string& prefix) const {
        for (const auto& line : received())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    bool wait_readable(int fd) {
        while (!stopping_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0) return true;
        }
        return false;
    }

    bool read_line(int fd, std::string& line) {
        for (;;) {
            auto end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending_.erase(0, end + 1);
                std::lock_guard lock(mutex_);
                received_.push_back(line);
                return true;
            }
            if (!wait_readable(fd)) return false;
            char chunk[4096];
            long got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            pending_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void serve() {
        if (!wait_readable(listener_)) return;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string line;
        for (const auto& step : script_) {
            if (step.rfind("S: ", 0) == 0) {
                std::string text = step.substr(3) + "\r\n";
                ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            } else if (step.rfind("C: ", 0) == 0) {
                if (!read_line(fd, line)) break;
                if (line.rfind(step.substr(3), 0) != 0) {
                    std::lock_guard lock(mutex_);
                    mismatch_ = "expected \"" + step.substr(3) + "\", got \"" + line + "\"";
                    break;
                }
            } else if (step == "DATA") {
                while (read_line(fd, line) && line != ".") {
                }
            } else if (step == "DROP") {
                break;
            } else if (step == "SILENT") {
                while (read_line(fd, line)) {
                }
                break;
            }
        }
        ::close(fd);
    }

    std::vector<std::string> script_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::string pending_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::string mismatch_;
};

}  // namespace quibel::testing
