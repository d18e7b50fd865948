// A TCP relay on loopback in front of a test server: each connection made to
// it is carried both ways to the server, byte for byte (TLS passes through).
// While held, it takes connections but carries nothing, as a server that is
// slow to answer; released, it carries on. Closes everything when dropped.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/cpp/webdriver_client.h"

namespace quibel::testing {

// Relays each accepted client to the upstream port on its own worker thread; mutex_ guards held_,
// stopping_, open_ and workers_, and released_ wakes workers that wait while held.
class LoopbackRelay {
public:
    // The address is zeroed, so port 0 lets the kernel pick a free loopback port, which
    // getsockname then reads back into port_.
    explicit LoopbackRelay(int upstream_port) : upstream_port_(upstream_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_all(); });
    }
    // Shutting down every open socket under the lock makes the blocked poll and recv calls in
    // carry return, and clearing held_ before the notify frees workers still waiting. Shutting
    // down the listener makes accept4 fail. The acceptor is joined before the workers, so workers_
    // no longer grows while it is iterated.
    ~LoopbackRelay() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            held_ = false;
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        released_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& worker : workers_) worker.join();
        ::close(listener_);
    }
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int port() const { return port_; }
    // Counts each accepted connection, including ones still waiting while held and ones already
    // closed.
    int connections() const { return connections_; }

    // Affects only connections that have not yet passed the wait in carry; a connection already
    // carrying keeps carrying.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

private:
    // Returns once accept4 fails, as it does after the destructor shuts down the listener.
    // stopping_ is checked under the same lock the destructor sets it with, so no worker is added
    // after shutdown starts.
    void accept_all() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(client);
                return;
            }
            ++connections_;
            open_.push_back(client);
            workers_.emplace_back([this, client] { carry(client); });
        }
    }

    // While held, the client's bytes stay unread in its socket, and the upstream connection is
    // only made after release.
    void carry(int client) {
        {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return !held_ || stopping_; });
        }
        const int server = connect_loopback(upstream_port_);
        if (server >= 0) {
            {
                std::lock_guard lock(mutex_);
                open_.push_back(server);
            }
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[16384];
            // An infinite poll timeout: the loop ends only when a side closes, errors, or is shut
            // down by the destructor.
            for (bool open = true; open && ::poll(ends, 2, -1) > 0;) {
                for (int side = 0; side < 2 && open; ++side) {
                    // POLLHUP and POLLERR are included so that a closed side still reaches recv,
                    // which then returns 0 or -1 and ends the loop.
                    if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t got = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
                    // A short or failed send counts as closed and ends both directions at once.
                    open = got > 0 && ::send(ends[1 - side].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
                }
            }
        }
        // server is negative when the upstream connect failed. Each fd leaves open_ before it is
        // closed, under the lock, so the destructor never shuts down a number that is already
        // closed.
        std::lock_guard lock(mutex_);
        for (int fd : {client, server}) {
            if (fd < 0) continue;
            std::erase(open_, fd);
            ::close(fd);
        }
    }

    int upstream_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool stopping_ = false;
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace quibel::testing
