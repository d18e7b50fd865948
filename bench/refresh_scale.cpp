// What the rest of the cache costs a refresh: a warm INBOX refresh through
// the dispatcher on a profile whose cache holds 1,000,000 rows in 2,000 other
// folders, against the same refresh on a profile whose cache holds the INBOX
// only. The server is the same for both (the same folders, the same INBOX);
// the two alternate, so a busy machine weighs on both alike. Goal: the large
// cache's median wall time at most 1.2 times the small one's. Needs the test
// Dovecot and a keyring:
//   tests/imap_service/with-dovecot-and-keyring build/bench/refresh_scale
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_driver.h"
#include "store/cache_db.h"

namespace {

using namespace quibel;
using namespace quibel::bench;

constexpr int kFolders = 2000;  // each at its limit of 500 rows: 1,000,000 rows
constexpr std::uint32_t kRowsPerFolder = 500;
constexpr int kRounds = 11;
constexpr double kGoal = 1.2;

std::string folder_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Folder %04d", index);
    return name;
}

double process_cpu_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

struct Sample {
    double wall_us;
    double cpu_us;
};

Sample refresh_once(const std::shared_ptr<shell::StateRegistry>& states, const Json& payload) {
    const auto start = Clock::now();
    const double cpu = process_cpu_us();
    invoke(states, "refresh", payload);
    return {elapsed_us(start), process_cpu_us() - cpu};
}

}  // namespace

int main() {
    if (!under_dovecot_and_keyring()) return 2;
    const std::filesystem::path scratch = std::filesystem::path(env("XDG_DATA_HOME")) / "refresh-scale";
    const Account account = dovecot_account("bench-account");

    seed_server_folder("INBOX", 1000);
    for (int f = 0; f < kFolders; ++f) make_server_folder(folder_name(f));

    auto large = open_profile(scratch / "large", account);
    auto small = open_profile(scratch / "small", account);
    {
        // A second connection to the large profile's file, beside the program's.
        auto db = open_cache_database((scratch / "large" / "app.quibel.mail" / "mail.db").string());
        if (!db) return 1;
        const std::string body = "From: a@example.org\r\nSubject: cached\r\n\r\n" + std::string(1000, 'b');
        const auto start = Clock::now();
        for (int f = 0; f < kFolders; ++f)
            fill_cache_folder(db->get(), account.id, folder_name(f), kRowsPerFolder, 10, body);
        std::printf("filled %d rows in %d other folders in %.0f s (%.0f MiB on disk)\n",
                    kFolders * static_cast<int>(kRowsPerFolder), kFolders, elapsed_us(start) / 1e6,
                    std::filesystem::file_size(scratch / "large" / "app.quibel.mail" / "mail.db") / 1048576.0);
    }

    const Json inbox = {{"accountId", account.id}, {"folder", "INBOX"}};
    // Warm-up: each cache gets the INBOX page and its bodies, and the folder rows.
    refresh_once(large, inbox);
    refresh_once(small, inbox);

    std::vector<double> large_wall, small_wall, large_cpu, small_cpu;
    for (int round = 0; round < kRounds; ++round) {
        for (bool large_first : {round % 2 == 0, round % 2 != 0}) {
            const Sample sample = refresh_once(large_first ? large : small, inbox);
            (large_first ? large_wall : small_wall).push_back(sample.wall_us);
            (large_first ? large_cpu : small_cpu).push_back(sample.cpu_us);
        }
    }
    const double wall_large = median(large_wall), wall_small = median(small_wall);
    const double cpu_large = median(large_cpu), cpu_small = median(small_cpu);
    std::printf("warm INBOX refresh (1,000 messages, %d other folders on the server), median of %d\n",
                kFolders, kRounds);
    std::printf("  cache with 1,000,000 rows elsewhere: %8.1f ms wall %8.1f ms CPU\n", wall_large / 1000,
                cpu_large / 1000);
    std::printf("  cache with the INBOX only:          %8.1f ms wall %8.1f ms CPU\n", wall_small / 1000,
                cpu_small / 1000);
    std::printf("  CPU ratio %.2f\n", cpu_large / cpu_small);
    const double ratio = wall_large / wall_small;
    std::printf("large cache against INBOX-only, wall time: ratio %.2f (goal <= %.1f)\n", ratio, kGoal);
    std::filesystem::remove_all(scratch);
    return ratio <= kGoal ? 0 : 1;
}
