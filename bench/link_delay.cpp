// Prints how many round trips of a distant link a first refresh, a warm
// refresh and opening a message not yet fetched each wait for: the same jobs
// run through a loopback proxy that delays each direction by 0 and then by
// 50 ms, and (time at 50 - time at 0) / 100 ms counts the waits.
// Needs tests/support/with-dovecot; exits 1 above the goals.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imap_service/message_jobs.h"
#include "imap_service/refresh.h"

namespace {

using namespace quibel;
using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int loopback_socket(std::uint16_t port, bool listen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (listen) {
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) return -1;
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose after a bind to port 0.
std::uint16_t local_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Forwards each chunk read from `from` to `to` once `delay` has passed since
// it arrived, in order; ends the write side when `from` ends.
void pump(int from, int to, const std::atomic<int>& delay_ms) {
    // Each entry holds its release time (arrival plus the delay then in force) and its bytes,
    // oldest first.
    std::deque<std::pair<Clock::time_point, std::string>> queued;
    bool open = true;
    while (open || !queued.empty()) {
        // With nothing queued, poll blocks (-1). Otherwise it waits until the oldest chunk is due,
        // rounded up so it does not wake early, and never below 0.
        int wait = -1;
        if (!queued.empty()) {
            wait = static_cast<int>(std::max<long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(queued.front().first - Clock::now()).count()));
        }
        pollfd watch{from, POLLIN, 0};
        // While the source is open, poll both waits for input and times the next release. Once it
        // is closed, a plain sleep does the timing.
        if (open && ::poll(&watch, 1, wait) > 0) {
            char bytes[65536];
            const ssize_t got = ::read(from, bytes, sizeof bytes);
            // End of input or a read error stops reading, but chunks already queued are still
            // delivered.
            if (got <= 0) open = false;
            else queued.emplace_back(Clock::now() + std::chrono::milliseconds(delay_ms.load()), std::string(bytes, got));
        } else if (!open && wait > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        // Releases every chunk that is due, in order. The inner loop resends after partial writes.
        while (!queued.empty() && queued.front().first <= Clock::now()) {
            const std::string& chunk = queued.front().second;
            for (std::size_t sent = 0; sent < chunk.size();) {
                const ssize_t put = ::write(to, chunk.data() + sent, chunk.size() - sent);
                // Once the peer cannot take more, everything queued is dropped and the pump ends.
                if (put <= 0) {
                    queued.clear();
                    open = false;
                    break;
                }
                sent += static_cast<std::size_t>(put);
            }
            // After a failed write the queue was cleared, so there is nothing to pop.
            if (!queued.empty()) queued.pop_front();
        }
    }
    ::shutdown(to, SHUT_WR);
}

// A loopback proxy in front of the server's port; each connection gets a
// thread per direction. Lives as long as the process.
class DelayingProxy {
public:
    // Listens on a free loopback port and accepts on a detached thread. Each client gets its own
    // connection to the server.
    explicit DelayingProxy(std::uint16_t server_port) {
        listener_ = loopback_socket(0, true);
        port_ = local_port(listener_);
        std::thread([this, server_port] {
            for (;;) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                const int server = loopback_socket(server_port, false);
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                // One thread pumps client to server while `back` pumps server to client. Both
                // sockets are closed only after both directions have ended.
                std::thread([this, client, server] {
                    std::thread back([this, client, server] { pump(server, client, delay_ms); });
                    pump(client, server, delay_ms);
                    back.join();
                    ::close(client);
                    ::close(server);
                }).detach();
            }
        }).detach();
    }
    std::uint16_t port() const { return port_; }
    // Atomic because the pump threads read it while `main` sets it. A change applies to chunks
    // that arrive after it.
    std::atomic<int> delay_ms{0};

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// Returns -1 as soon as a job fails. Otherwise it returns the upper middle of the sorted times.
double median_ms(int rounds, const std::function<bool()>& job) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto started = Clock::now();
        if (!job()) return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    // Seeds INBOX with 1000 messages; a missing maildir or a failed seed returns 2.
    const std::string seed = "'" + env("QUIBEL_TEST_SEED_MAILDIR") + "' '" + env("QUIBEL_TEST_MAILDIR") + "' INBOX 1000";
    if (env("QUIBEL_TEST_MAILDIR").empty() || std::system(seed.c_str()) != 0) {
        std::fprintf(stderr, "run under tests/support/with-dovecot\n");
        return 2;
    }
    DelayingProxy proxy(static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))));
    Account account;
    account.id = "bench";
    // The account points at the proxy, not the server. The proxy only copies bytes, so TLS runs
    // end to end through it.
    account.imap = MailServer{"localhost", proxy.port(), Security::Tls};
    account.imap_username = env("QUIBEL_TEST_IMAP_USER");
    const std::string password = env("QUIBEL_TEST_IMAP_PASSWORD");

    // What a cache holds after a first refresh, for the warm one.
    auto first = imap::sync_folders_and_messages(account, password, "INBOX", 100, {});
    if (!first || first->messages.empty()) {
        std::fprintf(stderr, "refresh failed: %s\n", first ? "no messages" : first.error().text.c_str());
        return 1;
    }
    imap::CachedFolderState inbox;
    inbox.uid_validity = first->uid_validity;
    // The smallest UID this refresh returned, passed to the warm refresh.
    std::uint32_t lowest = first->messages.front().summary.uid;
    for (const auto& message : first->messages) {
        // Every returned UID counts as cached, but only those that came with a raw body count as
        // cached bodies.
        inbox.cached_uids.insert(message.summary.uid);
        if (message.raw) inbox.cached_bodies.insert(message.summary.uid);
        lowest = std::min(lowest, message.summary.uid);
    }
    const std::map<std::string, imap::CachedFolderState> cached{{first->folder, inbox}};
    const std::uint32_t not_fetched = 1;  // the oldest: below the page, never prefetched

    // `at[0]` and `at[1]` are the medians with 0 and 50 ms of delay each way. `goal` is the most
    // round trips allowed.
    struct Job {
        const char* name;
        double goal;
        std::function<bool()> run;
        double at[2] = {0, 0};
    };
    std::vector<Job> jobs = {
        {"first refresh", 11,
         [&] {
             auto outcome = imap::sync_folders_and_messages(account, password, "INBOX", 100, {});
             // A first refresh passes only if it returns exactly one page of 100 messages.
             return outcome && outcome->messages.size() == 100;
         }},
        {"warm refresh", 11,
         [&] {
             auto outcome = imap::sync_folders_and_messages(account, password, "INBOX", 100, cached, {}, lowest);
             return outcome && outcome->loaded;
         }},
        {"open a message not fetched", 4.5,
         [&] { return bool(imap::fetch_raw_message_with_password(account, password, "INBOX", not_fetched)); }},
    };
    const int delays[2] = {0, 50};
    for (int which = 0; which < 2; ++which) {
        proxy.delay_ms = delays[which];
        for (auto& job : jobs) {
            // 7 rounds without delay and 3 with it, since delayed rounds take far longer.
            job.at[which] = median_ms(which == 0 ? 7 : 3, job.run);
            if (job.at[which] < 0) {
                std::fprintf(stderr, "%s failed at %d ms each way\n", job.name, delays[which]);
                return 1;
            }
        }
    }
    bool within = true;
    std::printf("round trips waited for on a link of 50 ms each way (medians; 1000 messages, page of 100)\n");
    for (const auto& job : jobs) {
        // One round trip at 50 ms each way adds 100 ms. For example, 150 ms at 0 and 1,050 ms at
        // 50 give 9 round trips, which is within a goal of 11.
        const double trips = (job.at[1] - job.at[0]) / 100.0;
        within = within && trips <= job.goal;
        std::printf("  %-27s %7.1f ms at 0, %7.1f ms at 50: %5.2f round trips (goal <= %.1f)\n", job.name, job.at[0],
                    job.at[1], trips, job.goal);
    }
    // Returns 1 if any job is over its goal; job failures have already returned 1.
    return within ? 0 : 1;
}
