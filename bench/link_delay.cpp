// Prints how many round trips of a distant link a first refresh, a warm
// refresh and opening a message not yet fetched each wait for: the same jobs
// run through a loopback proxy that delays each direction by 0 and then by
// 50 ms. Three figures per job: raw, (time at 50 - time at 0) / 100 ms;
// corrected, the same over the delay the proxy really gave; and on the link.
// The goals are checked on the link: the time a job had a chunk in the proxy over
// its real round trip is the number of waits, whatever either end's speed; it is
// taken to the nearest whole wait, since the gaps inside one answer add a little.
// The connect is not charged (the proxy accepts on loopback); a real link adds one.
// Needs tests/support/with-dovecot; exits 1 above the goals.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

std::uint16_t local_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// What the proxy's link really was: the time from each chunk's arrival to its
// delivery, summed over the chunks of one run.
// Also the time at least one chunk was on the link: what a job spent waiting
// for the link rather than for either end.
struct Applied {
    long chunks = 0;
    double ms = 0;
};

class AppliedDelay {
public:
    void arrived() {
        std::lock_guard lock(mutex_);
        if (on_link_++ == 0) since_ = Clock::now();
    }
    void left(bool delivered, Clock::time_point arrival) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (--on_link_ == 0) link_ms_ += std::chrono::duration<double, std::milli>(now - since_).count();
        if (!delivered) return;
        ++applied_.chunks;
        applied_.ms += std::chrono::duration<double, std::milli>(now - arrival).count();
    }
    double link_ms() {
        std::lock_guard lock(mutex_);
        return link_ms_ + (on_link_ > 0 ? std::chrono::duration<double, std::milli>(Clock::now() - since_).count() : 0);
    }
    Applied take() {
        std::lock_guard lock(mutex_);
        link_ms_ = 0;
        since_ = Clock::now();
        return std::exchange(applied_, Applied{});
    }

private:
    std::mutex mutex_;
    Applied applied_;
    int on_link_ = 0;
    Clock::time_point since_;
    double link_ms_ = 0;
};

struct Chunk {
    Clock::time_point arrived;
    Clock::time_point due;
    std::string bytes;
};

// Forwards each chunk read from `from` to `to` once `delay` has passed since
// it arrived, in order; ends the write side when `from` ends.
void pump(int from, int to, const std::atomic<int>& delay_ms, AppliedDelay& applied) {
    std::deque<Chunk> queued;
    bool open = true;
    while (open || !queued.empty()) {
        int wait = -1;
        if (!queued.empty()) {
            wait = static_cast<int>(std::max<long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(queued.front().due - Clock::now()).count()));
        }
        pollfd watch{from, POLLIN, 0};
        if (open && ::poll(&watch, 1, wait) > 0) {
            char bytes[65536];
            const ssize_t got = ::read(from, bytes, sizeof bytes);
            if (got <= 0) open = false;
            else {
                const auto now = Clock::now();
                applied.arrived();
                queued.push_back({now, now + std::chrono::milliseconds(delay_ms.load()), std::string(bytes, got)});
            }
        } else if (!open && wait > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        while (!queued.empty() && queued.front().due <= Clock::now()) {
            const std::string& chunk = queued.front().bytes;
            for (std::size_t sent = 0; sent < chunk.size();) {
                const ssize_t put = ::write(to, chunk.data() + sent, chunk.size() - sent);
                if (put <= 0) {
                    for (const auto& lost : queued) applied.left(false, lost.arrived);
                    queued.clear();
                    open = false;
                    break;
                }
                sent += static_cast<std::size_t>(put);
            }
            if (queued.empty()) break;
            applied.left(true, queued.front().arrived);
            queued.pop_front();
        }
    }
    ::shutdown(to, SHUT_WR);
}

// A loopback proxy in front of the server's port; each connection gets a
// thread per direction. Lives as long as the process.
class DelayingProxy {
public:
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
                ++open_;
                std::thread([this, client, server] {
                    std::thread back([this, client, server] { pump(server, client, delay_ms, applied); });
                    pump(client, server, delay_ms, applied);
                    back.join();
                    ::close(client);
                    ::close(server);
                    --open_;
                }).detach();
            }
        }).detach();
    }
    std::uint16_t port() const { return port_; }
    // A job returns before its LOGOUT and close have crossed the link; waiting
    // for them keeps each run's chunks in its own count.
    void drain() const {
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (open_ > 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<int> delay_ms{0};
    AppliedDelay applied;

private:
    std::atomic<int> open_{0};
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

struct Runs {
    double median_ms = -1;
    Applied applied;  // over all runs
    double link_ms = 0;  // over all runs, within the jobs
    double ends_ms = 0;  // the rest: client and server at work
};

Runs run(int rounds, DelayingProxy& proxy, const std::function<bool()>& job) {
    std::vector<double> times;
    Runs runs;
    for (int round = 0; round < rounds; ++round) {
        proxy.drain();
        proxy.applied.take();
        const auto started = Clock::now();
        if (!job()) return runs;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        const double on_link = proxy.applied.link_ms();
        runs.link_ms += on_link;
        runs.ends_ms += times.back() - on_link;
        proxy.drain();
        const Applied one = proxy.applied.take();
        runs.applied.chunks += one.chunks;
        runs.applied.ms += one.ms;
    }
    std::sort(times.begin(), times.end());
    runs.median_ms = times[times.size() / 2];
    return runs;
}

double mean_ms(const Applied& applied) { return applied.chunks ? applied.ms / applied.chunks : 0; }

}  // namespace

int main() {
    const std::string seed = "'" + env("QUIBEL_TEST_SEED_MAILDIR") + "' '" + env("QUIBEL_TEST_MAILDIR") + "' INBOX 1000";
    if (env("QUIBEL_TEST_MAILDIR").empty() || std::system(seed.c_str()) != 0) {
        std::fprintf(stderr, "run under tests/support/with-dovecot\n");
        return 2;
    }
    DelayingProxy proxy(static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))));
    Account account;
    account.id = "bench";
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
    std::uint32_t lowest = first->messages.front().summary.uid;
    for (const auto& message : first->messages) {
        inbox.cached_uids.insert(message.summary.uid);
        if (message.raw) inbox.cached_bodies.insert(message.summary.uid);
        lowest = std::min(lowest, message.summary.uid);
    }
    const std::map<std::string, imap::CachedFolderState> cached{{first->folder, inbox}};
    const std::uint32_t not_fetched = 1;  // the oldest: below the page, never prefetched

    struct Job {
        const char* name;
        double goal;
        std::function<bool()> run;
        Runs at[2];
    };
    std::vector<Job> jobs = {
        {"first refresh", 11,
         [&] {
             auto outcome = imap::sync_folders_and_messages(account, password, "INBOX", 100, {});
             return outcome && outcome->messages.size() == 100;
         },
         {}},
        {"warm refresh", 11,
         [&] {
             auto outcome = imap::sync_folders_and_messages(account, password, "INBOX", 100, cached, {}, lowest);
             return outcome && outcome->loaded;
         },
         {}},
        {"open a message not fetched", 4.5,
         [&] { return bool(imap::fetch_raw_message_with_password(account, password, "INBOX", not_fetched)); },
         {}},
    };
    const int delays[2] = {0, 50};
    const int rounds[2] = {7, 3};
    for (int which = 0; which < 2; ++which) {
        proxy.delay_ms = delays[which];
        for (auto& job : jobs) {
            job.at[which] = run(rounds[which], proxy, job.run);
            if (job.at[which].median_ms < 0) {
                std::fprintf(stderr, "%s failed at %d ms each way\n", job.name, delays[which]);
                return 1;
            }
        }
    }
    // The link the proxy made at "50" is 50 ms plus its lateness each way, and
    // at "0" its own hand-over; the difference is the one-way delay added.
    bool within = true;
    std::printf("round trips waited for on a link of 50 ms each way (medians; 1000 messages, page of 100)\n");
    for (const auto& job : jobs) {
        const double added = job.at[1].median_ms - job.at[0].median_ms;
        const double one_way = mean_ms(job.at[1].applied) - mean_ms(job.at[0].applied);
        const double round_trip = 2 * mean_ms(job.at[1].applied);
        const double on_link = job.at[1].link_ms / rounds[1] / round_trip;
        const double waits = std::round(on_link);
        within = within && waits <= job.goal;
        std::printf("  %-27s on the link %5.2f round trips, %.0f waits (goal <= %.1f): %.1f ms a run with a chunk "
                    "in the proxy, round trip %.3f ms\n",
                    job.name, on_link, waits, job.goal, job.at[1].link_ms / rounds[1], round_trip);
        std::printf("  %-27s raw %5.2f: %.1f ms at 0, %.1f ms at 50; corrected %5.2f: over the added %.3f ms each way\n",
                    "", added / 100.0, job.at[0].median_ms, job.at[1].median_ms, added / (2 * one_way), one_way);
        std::printf("  %-27s %.1f chunks a run, proxy late %.3f ms each (%.2f ms a run); the ends at work %.1f ms a run "
                    "at 0, %.1f ms at 50\n",
                    "", double(job.at[1].applied.chunks) / rounds[1], mean_ms(job.at[1].applied) - delays[1],
                    job.at[1].applied.ms / rounds[1] - double(job.at[1].applied.chunks) / rounds[1] * delays[1],
                    job.at[0].ends_ms / rounds[0], job.at[1].ends_ms / rounds[1]);
    }
    return within ? 0 : 1;
}
