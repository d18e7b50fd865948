// A TCP proxy on 127.0.0.1 in front of a plain-text server, for races a test
// must make happen in one order: it forwards both ways, and once armed it
// holds the first client line holding a given text until release(), so the
// session stands still at that point while other connections go on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quibel::testing {

class HoldingProxy {
public:
    explicit HoldingProxy(unsigned short target_port) : target_port_(target_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address = loopback(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~HoldingProxy() {
        release();
        stopping_ = true;
        acceptor_.join();
        for (auto& connection : connections_) connection.join();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }

    // The next client line that contains `text` waits until release().
    void hold_next(std::string text) {
        std::lock_guard lock(mutex_);
        trigger_ = std::move(text);
        holding_ = true;
    }

    // Waits until a line is held; false after `seconds` without one.
    bool wait_until_held(int seconds = 30) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return held_; });
    }

    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        trigger_.clear();
        changed_.notify_all();
    }

private:
    static sockaddr_in loopback(unsigned short port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void accept_loop() {
        while (!stopping_) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(target_port_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            connections_.emplace_back([this, client, server] { forward(client, server); });
        }
    }

    // Client bytes go on line by line, so that a held line is held whole.
    void forward(int client, int server) {
        std::string pending;
        char chunk[65536];
        while (!stopping_) {
            pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(entries, 2, 50) <= 0) continue;
            if (entries[1].revents) {
                const long got = ::recv(server, chunk, sizeof chunk, 0);
                if (got <= 0 || ::send(client, chunk, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
            }
            if (entries[0].revents) {
                const long got = ::recv(client, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                pending.append(chunk, static_cast<std::size_t>(got));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, end + 1);
                    pending.erase(0, end + 1);
                    wait_if_held(line);
                    if (::send(server, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<long>(line.size()))
                        break;
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    void wait_if_held(const std::string& line) {
        std::unique_lock lock(mutex_);
        if (!holding_ || line.find(trigger_) == std::string::npos) return;
        holding_ = false;  // one line only
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return trigger_.empty(); });
    }

    unsigned short target_port_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::list<std::thread> connections_;  // only the acceptor adds, only the destructor joins

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string trigger_;
    bool holding_ = false;
    bool held_ = false;
};

}  // namespace quibel::testing
