// What a refresh costs with 100, 5,000 and 20,000 rows loaded in the list:
// the refresh command through the dispatcher, given the lowest loaded UID as
// the page gives it, on an INBOX of 20,100 messages. Per depth it prints the
// sign-ins the server logged, the IMAP commands the client sent, what the
// server says it sent (header fetches and bytes, from its log-out lines) and
// the median wall time as a ratio to the 100-row refresh of the same run; the
// depths take turns round by round, so a busy machine weighs on all alike.
// Goals: one sign-in per refresh at every depth, and 20,000 rows at most 2.5
// times the 100-row refresh; below them it exits 1.
//
//   tests/imap_service/with-dovecot-and-keyring build/bench/refresh_depth [--load-older]
//
// With --load-older it first measures, once per depth, the way the page went
// before: a refresh without the field, then `load_older` pages of 100 down to
// the lowest loaded row.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command_driver.h"
#include "imap_service/client/imap_client.h"

namespace {

using namespace quibel;
using namespace quibel::bench;

constexpr std::uint32_t kMessages = 20'100;
constexpr int kRounds = 9;
constexpr double kGoal = 2.5;
constexpr std::uint32_t kDepths[] = {100, 5'000, 20'000};

// The server's own account of the sessions so far, from its log.
struct ServerLog {
    int logins = 0;
    long long headers = 0;  // messages whose header was fetched
    long long bodies = 0;   // messages whose body was fetched
    long long bytes_out = 0;
};

long long item(const std::string& line, const char* key) {
    const std::size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::stoll(line.substr(at + std::strlen(key)));
}

ServerLog server_log() {
    // Dovecot writes its log lines from another process, a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::ifstream log(env("QUIBEL_TEST_DOVECOT_LOG"));
    ServerLog seen;
    for (std::string line; std::getline(log, line);) {
        if (line.find("imap-login: Info: Login:") != std::string::npos) ++seen.logins;
        if (line.find("Logged out in=") == std::string::npos) continue;
        seen.headers += item(line, " hdr_count=");
        seen.bodies += item(line, " body_count=");
        seen.bytes_out += item(line, " out=");
    }
    return seen;
}

struct Cost {
    int logins = 0;
    std::uint64_t commands = 0;
    long long headers = 0, bodies = 0, bytes_out = 0;
    double wall_us = 0;
};

// One measured piece of work: its wall time alone, then what it cost the server.
template <class Work>
Cost measure(Work&& work) {
    const ServerLog before = server_log();
    const std::uint64_t sent = imap::Client::commands_sent_in_process();
    const auto start = Clock::now();
    work();
    Cost cost;
    cost.wall_us = elapsed_us(start);
    cost.commands = imap::Client::commands_sent_in_process() - sent;
    const ServerLog after = server_log();
    cost.logins = after.logins - before.logins;
    cost.headers = after.headers - before.headers;
    cost.bodies = after.bodies - before.bodies;
    cost.bytes_out = after.bytes_out - before.bytes_out;
    return cost;
}

std::uint32_t lowest_loaded(std::uint32_t depth) { return kMessages - depth + 1; }

// The UIDs the answer's check found, from its runs.
std::uint64_t checked_rows(const Json& answer) {
    std::uint64_t rows = 0;
    for (const auto& run : answer["loaded"]["present"])
        rows += run[1].get<std::uint64_t>() - run[0].get<std::uint64_t>() + 1;
    return rows;
}

// The page's earlier way: the refresh, then the loaded rows below its answer
// listed again, a `load_older` page of 100 at a time, each on its own session.
void refresh_then_load_older(const std::shared_ptr<shell::StateRegistry>& states, const Account& account,
                             std::uint32_t depth) {
    const Json answer =
        Json::parse(invoke(states, "refresh", {{"accountId", account.id}, {"folder", "INBOX"}, {"limit", 100}}));
    std::uint32_t before = kMessages + 1;
    for (const auto& message : answer["messages"]) before = std::min(before, message["uid"].get<std::uint32_t>());
    while (before > lowest_loaded(depth)) {
        const Json page = Json::parse(invoke(states, "load_older", {{"accountId", account.id}, {"folder", "INBOX"},
                                                                    {"beforeUid", before}, {"limit", 100}}));
        if (page.empty()) break;
        for (const auto& message : page) before = std::min(before, message["uid"].get<std::uint32_t>());
    }
}

void print_row(std::uint32_t depth, const Cost& cost, double ratio) {
    std::printf("%8u | %6d | %8llu | %7lld | %6lld | %9.1f | %8.1f | %5.2f\n", depth, cost.logins,
                static_cast<unsigned long long>(cost.commands), cost.headers, cost.bodies,
                static_cast<double>(cost.bytes_out) / 1024.0, cost.wall_us / 1000.0, ratio);
}

}  // namespace

int main(int argc, char** argv) {
    if (!under_dovecot_and_keyring()) return 2;
    const bool with_load_older = argc > 1 && std::string(argv[1]) == "--load-older";
    const std::filesystem::path scratch = std::filesystem::path(env("XDG_DATA_HOME")) / "refresh-depth";
    const Account account = dovecot_account("bench-account");

    auto seeding = Clock::now();
    seed_server_folder("INBOX", static_cast<int>(kMessages));  // maildir files written straight to disk
    std::printf("seeded %u messages in %.1f s\n", kMessages, elapsed_us(seeding) / 1e6);

    // What the cache holds after the page loaded its rows: the refresh's page
    // for 100 rows; after "Load older", its newest 500 (deeper rows are not kept).
    auto shallow = open_profile(scratch / "shallow", account);
    auto deep = open_profile(scratch / "deep", account);
    const Json inbox = {{"accountId", account.id}, {"folder", "INBOX"}, {"limit", 100}};
    invoke(shallow, "refresh", inbox);
    invoke(deep, "refresh", inbox);
    for (std::uint32_t before = kMessages - 99; before > kMessages - 499; before -= 100)
        invoke(deep, "load_older", {{"accountId", account.id}, {"folder", "INBOX"}, {"beforeUid", before}, {"limit", 100}});

    const auto profile_for = [&](std::uint32_t depth) { return depth <= 100 ? shallow : deep; };
    const auto payload_for = [&](std::uint32_t depth) {
        Json payload = inbox;
        payload["lowestLoadedUid"] = lowest_loaded(depth);
        return payload;
    };

    std::printf("\nrows   | logins | commands | headers | bodies | KiB sent  |  ms      | ratio\n");
    if (with_load_older) {
        std::printf("-- the earlier way: refresh, then load_older pages of 100 (one run each)\n");
        double base = 0;
        for (std::uint32_t depth : kDepths) {
            const Cost cost = measure([&] { refresh_then_load_older(profile_for(depth), account, depth); });
            if (base == 0) base = cost.wall_us;
            print_row(depth, cost, cost.wall_us / base);
        }
    }

    // Warm-up until the cached page has every body (so no round prefetches),
    // and a check that each answer covers its depth.
    for (int warm = 0; warm < 3; ++warm)
        for (std::uint32_t depth : kDepths) invoke(profile_for(depth), "refresh", payload_for(depth));
    for (std::uint32_t depth : kDepths) {
        const Json answer = Json::parse(invoke(profile_for(depth), "refresh", payload_for(depth)));
        if (!answer.contains("loaded") || checked_rows(answer) != depth) {
            std::fprintf(stderr, "the refresh for %u rows checked %llu\n", depth,
                         static_cast<unsigned long long>(answer.contains("loaded") ? checked_rows(answer) : 0));
            return 1;
        }
    }

    std::vector<std::vector<Cost>> samples(std::size(kDepths));
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t turn = 0; turn < std::size(kDepths); ++turn) {
            const std::size_t at = (turn + static_cast<std::size_t>(round)) % std::size(kDepths);
            const std::uint32_t depth = kDepths[at];
            samples[at].push_back(measure([&] { invoke(profile_for(depth), "refresh", payload_for(depth)); }));
        }
    }

    std::printf("-- one refresh that checks the loaded rows on its own session: per refresh, the most any of\n"
                "   %d rounds cost; the time is their median\n",
                kRounds);
    bool met = true;
    double base = 0;
    for (std::size_t at = 0; at < std::size(kDepths); ++at) {
        std::vector<double> walls;
        Cost worst;  // the most any refresh of this depth cost
        for (const Cost& sample : samples[at]) {
            walls.push_back(sample.wall_us);
            worst.logins = std::max(worst.logins, sample.logins);
            worst.commands = std::max(worst.commands, sample.commands);
            worst.headers = std::max(worst.headers, sample.headers);
            worst.bodies = std::max(worst.bodies, sample.bodies);
            worst.bytes_out = std::max(worst.bytes_out, sample.bytes_out);
        }
        worst.wall_us = median(walls);
        if (at == 0) base = worst.wall_us;
        const double ratio = worst.wall_us / base;
        print_row(kDepths[at], worst, ratio);
        for (const Cost& sample : samples[at]) met = met && sample.logins == 1;
        if (at + 1 == std::size(kDepths)) met = met && ratio <= kGoal;
    }
    std::printf("goals: 1 login per refresh at every depth; %u rows at most %.1fx the %u-row refresh: %s\n",
                kDepths[std::size(kDepths) - 1], kGoal, kDepths[0], met ? "met" : "NOT met");
    std::filesystem::remove_all(scratch);
    return met ? 0 : 1;
}
