// Lists the newest 400 messages of one folder from a cache of 100,000 rows
// that all hold bodies, and compares it with bare reads of the same rows in
// the same run: the uids only, and the old `raw IS NOT NULL` query that
// reads every body. Goal: the listing stays under 1 ms.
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

struct Timing {
    double median_us;
    std::size_t rows;
};

// `next_folder` picks the folder of each round: the same one again (its pages
// stay in SQLite's page cache) or a different one each time (its pages come
// from the operating system's file cache).
Timing measure(const std::function<std::string(int)>& next_folder,
               const std::function<std::size_t(const std::string&)>& list_once) {
    std::vector<double> times;
    std::size_t rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string folder = next_folder(round);
        auto start = Clock::now();
        rows = list_once(folder);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
    return {times[kRounds / 2], rows};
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
        sqlite3_stmt* uids = prepare(db, "SELECT uid" + where);
        std::string old_columns(kSummaryColumns);
        old_columns.replace(old_columns.find("length(raw)"), 11, "raw");
        sqlite3_stmt* old_list = prepare(db, "SELECT " + old_columns + where);
        sqlite3_stmt* kept_list = prepare(db, "SELECT " + std::string(kSummaryColumns) + where);

        // Warm the file cache so no variant waits for the disk.
        for (int f = 0; f < kFolders; ++f) run_query(old_list, folder_name(f), false);

        struct Scenario {
            const char* name;
            std::function<std::string(int)> next_folder;
        };
        const Scenario scenarios[] = {
            {"the folder on view, listed again", [](int) { return folder_name(7); }},
            {"a different folder each time", [](int round) { return folder_name(round % kFolders); }},
        };
        std::printf("median of %d listings of the newest %d rows\n", kRounds, kMessageListLimit);
        for (const Scenario& scenario : scenarios) {
            Timing baseline = measure(scenario.next_folder,
                                      [&](auto& f) { return run_query(uids, f, false); });
            Timing old_form = measure(scenario.next_folder,
                                      [&](auto& f) { return run_query(old_list, f, true); });
            Timing kept = measure(scenario.next_folder,
                                  [&](auto& f) { return run_query(kept_list, f, true); });
            Timing listing = measure(scenario.next_folder, [&](auto& f) {
                auto listed = cache_list_messages(db, kAccount, f);
                return listed ? listed->size() : 0;
            });
            auto line = [&](const char* name, const Timing& t) {
                std::printf("  %-44s %8.1f us  %zu rows  x%.2f of baseline\n", name, t.median_us,
                            t.rows, t.median_us / baseline.median_us);
            };
            std::printf("%s:\n", scenario.name);
            line("baseline: SELECT uid, same filter and order", baseline);
            line("old has_body (raw IS NOT NULL), mapped", old_form);
            line("one statement kept across calls, mapped", kept);
            line("cache_list_messages (prepared per call)", listing);
            std::printf("  goal (400 rows under 1 ms): %s\n",
                        listing.median_us < 1000.0 && listing.rows == 400 ? "met" : "NOT met");
        }
        sqlite3_finalize(uids);
        sqlite3_finalize(old_list);
        sqlite3_finalize(kept_list);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
