// Lists the newest 400 messages of one folder from a cache of 100,000 rows
// that all hold bodies, beside the floor (SQLite stepping the same index
// entries) and the former form that read the table's rows. Goal: under 1 ms
// of CPU time, for the folder on view and for a different folder each time;
// the ratio to it comes last and the exit code is 1 when it is missed.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/cache_db.h"
#include "store/cache_messages.h"

namespace {

using namespace quibel;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 200;  // each at its limit of 500 rows: 100,000 rows
constexpr int kRounds = 300;
constexpr const char* kAccount = "bench-account";

std::string folder_name(int index) { return "Folder " + std::to_string(index); }

// Bodies of 2 to 10 KiB: most overflow a page, which is what makes reading
// them expensive.
std::string body(std::uint32_t uid) {
    std::string raw = "From: sender@example.org\r\nSubject: " + std::to_string(uid) + "\r\n\r\n";
    raw.append(2048 + (uid * 2654435761u) % 8192, static_cast<char>('a' + uid % 26));
    return raw;
}

bool fill(sqlite3* db) {
    for (int f = 0; f < kFolders; ++f) {
        std::vector<FetchedMessage> batch;
        for (std::uint32_t uid = 1; uid <= 500; ++uid) {
            FetchedMessage m;
            m.summary.uid = uid;
            m.summary.subject = "Quarterly report, part " + std::to_string(uid);
            m.summary.from_name = "Ana Lima";
            m.summary.from_email = "ana@example.org";
            m.summary.to = {Contact{"Bo", "bo@example.org"}, Contact{"", "cy@example.org"}};
            m.summary.preview = std::string(180, 'p');
            m.summary.date = 1'700'000'000'000 + static_cast<std::int64_t>(uid) * 60'000;
            m.summary.internal_date = m.summary.date;
            m.summary.size = 4096;
            m.summary.message_id = "m" + std::to_string(uid) + "@example.org";
            m.raw = body(uid);
            batch.push_back(std::move(m));
        }
        auto stored = cache_store_messages(db, kAccount, folder_name(f), batch);
        if (!stored) {
            std::fprintf(stderr, "store failed: %s\n", stored.error().text.c_str());
            return false;
        }
    }
    return true;
}

// Steps the query to its end, mapping every row when asked to.
std::size_t run_query(sqlite3_stmt* query, const std::string& folder, bool map_rows) {
    sqlite3_reset(query);
    sqlite3_bind_text(query, 1, kAccount, -1, SQLITE_STATIC);
    sqlite3_bind_text(query, 2, folder.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(query, 3, kMessageListLimit);
    if (map_rows) return collect_summary_rows(query)->size();
    std::size_t rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) ++rows;
    return rows;
}

// CPU time of this thread: on a shared machine, time spent waiting for a
// processor is not the listing's cost, so the goal is judged on this.
double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct Timing {
    double wall_us;  // medians
    double cpu_us;
    std::size_t rows;
};

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// `next_folder` picks the folder of each round: the same one again (its pages
// stay in SQLite's page cache) or a different one each time (its pages come
// from the operating system's file cache).
Timing measure(const std::function<std::string(int)>& next_folder,
               const std::function<std::size_t(const std::string&)>& list_once) {
    std::vector<double> wall, cpu;
    std::size_t rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string folder = next_folder(round);
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_us();
        rows = list_once(folder);
        cpu.push_back(thread_cpu_us() - cpu_start);
        wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return {median(wall), median(cpu), rows};
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return statement;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/quibel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::filesystem::path folder = pattern;
    {
        auto cache = open_cache_database((folder / "mail.db").string());
        if (!cache) {
            std::fprintf(stderr, "%s\n", cache.error().text.c_str());
            return 1;
        }
        sqlite3* db = cache->get();
        auto fill_start = Clock::now();
        if (!fill(db)) return 1;
        double fill_s = std::chrono::duration<double>(Clock::now() - fill_start).count();
        std::printf("filled %d rows with bodies in %.1f s (%.0f MiB on disk)\n", kFolders * 500,
                    fill_s, std::filesystem::file_size(folder / "mail.db") / 1048576.0);

        const std::string where =
            " FROM messages WHERE account_id = ?1 AND folder = ?2"
            " ORDER BY date DESC, uid DESC LIMIT ?3";
        // The floor: SQLite stepping the same index entries, nothing mapped.
        sqlite3_stmt* bare = prepare(
            db, "SELECT uid, folder, subject, from_name, from_email, to_json, preview, date,"
                " internal_date, size, is_read, is_starred, has_attachments, message_id"
                " FROM messages INDEXED BY idx_messages_list WHERE account_id = ?1 AND folder = ?2"
                " ORDER BY date DESC, uid DESC LIMIT ?3");
        // The form before idx_messages_list: every row read from the table.
        sqlite3_stmt* table_rows =
            prepare(db, "SELECT " + std::string(kSummaryColumns) + " FROM messages NOT INDEXED"
                        " WHERE rowid IN (SELECT rowid FROM messages INDEXED BY idx_messages_folder_date"
                        " WHERE account_id = ?1 AND folder = ?2) ORDER BY date DESC, uid DESC LIMIT ?3");

        // Warm the file cache so no variant waits for the disk.
        for (int f = 0; f < kFolders; ++f) run_query(table_rows, folder_name(f), false);

        struct Scenario {
            const char* name;
            std::function<std::string(int)> next_folder;
        };
        const Scenario scenarios[] = {
            {"the folder on view, listed again", [](int) { return folder_name(7); }},
            {"a different folder each time",
             [](int round) { return folder_name(round % kFolders); }},
        };
        std::printf("median of %d listings of the newest %d rows; goal: under 1 ms of CPU time\n", kRounds,
                    kMessageListLimit);
        double worst = 0;
        for (const Scenario& scenario : scenarios) {
            Timing floor = measure(scenario.next_folder, [&](auto& f) { return run_query(bare, f, false); });
            Timing old_form = measure(scenario.next_folder, [&](auto& f) { return run_query(table_rows, f, true); });
            Timing listing = measure(scenario.next_folder, [&](auto& f) {
                auto listed = cache_list_messages(db, kAccount, f);
                return listed ? listed->size() : 0;
            });
            if (listing.rows != static_cast<std::size_t>(kMessageListLimit)) return 1;
            auto line = [&](const char* name, const Timing& t) {
                std::printf("  %-46s %8.1f us CPU %8.1f us wall  %zu rows\n", name, t.cpu_us, t.wall_us, t.rows);
            };
            std::printf("%s:\n", scenario.name);
            line("floor: the index entries stepped, unmapped", floor);
            line("table rows read and mapped (the former form)", old_form);
            line("cache_list_messages", listing);
            worst = std::max(worst, listing.cpu_us);
        }
        sqlite3_finalize(bare);
        sqlite3_finalize(table_rows);
        const double ratio = worst / 1000.0;
        std::printf("slower listing against the 1 ms goal: ratio %.2f (goal <= 1.00)\n", ratio);
        std::filesystem::remove_all(folder);
        return ratio <= 1.0 ? 0 : 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
