// Start-up and memory of the real program, with one account and 400 cached
// messages, against a bare WebKitGTK window of the same size and web context
// showing a static copy of the page the program painted (same style sheet and
// fonts), in alternating runs of one session:
// - startup: from process start until the frame that first showed message rows
//   (the page marks it) is on screen, against the same for the baseline's
//   first frame. Goal <= 1.2. The baseline paints as the program chose to.
// - memory (QUIBEL_BENCH_MEMORY): proportional set size of each process and
//   its web processes, 2 s after that frame. Goal <= 1.2.
// Prints the medians, the ratio last, and exits 1 when the goal is missed.
// Without a display it re-runs itself under tests/support/with-display.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "platform/shell/painting.h"
#include "store/cache_db.h"

namespace {

namespace fs = std::filesystem;
using quibel::bench::tree_pss_kib;
using Clock = std::chrono::steady_clock;

constexpr const char* kAccountId = "5f1b9a0e-3c2d-4e8f-9a7b-1c2d3e4f5a6b";
constexpr int kCachedMessages = 400;

struct Sample {
    double paint_ms = -1;
    long pss_kib = 0;
    std::map<std::string, long> by_process;
};

// The baseline paints as the program chooses to paint on this machine, so that
// both windows do the same work; the program's own look at the GPU is its cost.
bool baseline_on_cpu = false;

Sample measure(const std::string& program, bool settle) {
    int out[2];
    if (pipe(out) != 0) return {};
    auto started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        if (baseline_on_cpu && program == QUIBEL_BENCH_BASELINE) setenv(quibel::shell::kCpuPaintingVariable, "1", 0);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    Sample sample;
    std::string seen;
    pollfd wait{out[0], POLLIN, 0};
    while (seen.find("painted\n") == std::string::npos && poll(&wait, 1, 60000) > 0) {
        char buffer[256];
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    if (seen.find("painted\n") != std::string::npos) {
        sample.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (settle) {
            usleep(2000 * 1000);
            sample.pss_kib = tree_pss_kib(child, &sample.by_process);
        }
    }
    kill(-child, SIGTERM);
    waitpid(child, nullptr, 0);
    close(out[0]);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One account on a closed loopback port (its refresh fails fast, after the
// first paint) and an inbox of 400 cached messages, in a fresh data folder.
bool prepare_data(const fs::path& data_home) {
    const fs::path folder = data_home / "app.quibel.mail";
    fs::create_directories(folder);
    std::ofstream(folder / "settings.json") << R"({"version": 1, "accounts": [{"id": ")" << kAccountId
        << R"(", "label": "Work", "displayName": "Ada Quill", "email": "ada@example.test", "provider": "custom",
 "color": "#4f7cff", "signature": "", "imap": {"host": "127.0.0.1", "port": 9, "security": "tls"},
 "smtp": {"host": "127.0.0.1", "port": 9, "security": "tls"}, "imapUsername": "ada", "smtpUsername": "ada",
 "sentFolder": "", "draftsFolder": "", "archiveFolder": "", "trashFolder": ""}],
 "settings": {"theme": "light", "accent": "#df6155", "density": "comfortable", "markReadOnOpen": true,
 "autoRefreshMinutes": 2, "lastAccountId": ")" << kAccountId << R"(", "lastFolder": "INBOX"}})";
    const std::string database = (folder / "mail.db").string();
    if (!quibel::open_cache_database(database)) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return false;
    std::string sql = "BEGIN; INSERT INTO folders (account_id, path, name, kind, delimiter, unread, total, uid_validity, "
                      "updated_at) VALUES ('" + std::string(kAccountId) + "', 'INBOX', 'Inbox', 'inbox', '/', 37, 1200, 7, 0);";
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    for (int uid = 1; uid <= kCachedMessages; ++uid) {
        const long long date = now - static_cast<long long>(kCachedMessages - uid) * 47 * 60 * 1000;
        sql += "INSERT INTO messages (account_id, folder, uid, subject, from_name, from_email, to_json, preview, date, "
               "internal_date, size, is_read, is_starred, has_attachments) VALUES ('" + std::string(kAccountId) +
               "', 'INBOX', " + std::to_string(uid) + ", 'Notes on the quarterly plan, part " + std::to_string(uid) +
               "', 'Sender " + std::to_string(uid % 37) + "', 'sender" + std::to_string(uid % 37) +
               "@example.test', '[{\"name\":\"Ada Quill\",\"email\":\"ada@example.test\"}]', "
               "'A few lines of the message so the preview has something to show, number " + std::to_string(uid) +
               "', " + std::to_string(date) + ", " + std::to_string(date) + ", 4096, " + std::to_string(uid % 5 != 0) +
               ", " + std::to_string(uid % 13 == 0) + ", " + std::to_string(uid % 7 == 0) + ");";
    }
    sql += "COMMIT;";
    const bool stored = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return stored;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        execl(QUIBEL_WITH_DISPLAY, QUIBEL_WITH_DISPLAY, argv[0], argc > 1 ? argv[1] : nullptr, static_cast<char*>(nullptr));
        std::perror("with-display");
        return 1;
    }
#ifdef QUIBEL_BENCH_MEMORY
    constexpr bool kMemory = true;
#else
    constexpr bool kMemory = false;
#endif
    // Painting on a software renderer varies by half a second from run to run: nine pairs give a steady median.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    char scratch_template[] = "/tmp/quibel-bench-XXXXXX";
    const fs::path scratch = mkdtemp(scratch_template);
    if (!prepare_data(scratch / "data")) {
        std::fprintf(stderr, "could not prepare the data folder\n");
        return 1;
    }
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("QUIBEL_BENCH_SNAPSHOT", (scratch / "page.html").c_str(), 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    baseline_on_cpu = quibel::shell::probe_opengl() == quibel::shell::OpenGl::software;

    // The first run warms the file cache and leaves the copy of the page that the baseline shows.
    if (measure(QUIBEL_BENCH_PROGRAM, false).paint_ms < 0 || measure(QUIBEL_BENCH_BASELINE, false).paint_ms < 0) {
        std::fprintf(stderr, "a warm-up run never painted\n");
        fs::remove_all(scratch);
        return 1;
    }
    std::vector<double> ours, bare;
    std::map<std::string, long> last_ours, last_bare;
    for (int round = 0; round < rounds; ++round) {
        for (bool program : {true, false}) {
            Sample sample = measure(program ? QUIBEL_BENCH_PROGRAM : QUIBEL_BENCH_BASELINE, kMemory);
            if (sample.paint_ms < 0) {
                std::fprintf(stderr, "%s never painted\n", program ? "Quibel" : "the baseline");
                fs::remove_all(scratch);
                return 1;
            }
            (program ? last_ours : last_bare) = sample.by_process;
            (program ? ours : bare).push_back(kMemory ? static_cast<double>(sample.pss_kib) / 1024 : sample.paint_ms);
        }
    }
    fs::remove_all(scratch);
    const double ratio = median(ours) / median(bare);
    if (kMemory) {
        for (const auto& [label, parts] : {std::pair{"quibel", &last_ours}, std::pair{"bare web view", &last_bare}}) {
            std::printf("%s, last run:", label);
            for (const auto& [name, kib] : *parts) std::printf(" %s %.1f MiB;", name.c_str(), kib / 1024.0);
            std::printf("\n");
        }
        std::printf("PSS of the window and its web processes 2 s after the first rows, median of %d: quibel %.1f MiB, "
                    "bare web view with the same page %.1f MiB\n", rounds, median(ours), median(bare));
        std::printf("ratio %.2f (goal <= 1.2)\n", ratio);
    } else {
        std::printf("start to first painted rows, median of %d: quibel %.0f ms, bare web view with the same page %.0f ms\n",
                    rounds, median(ours), median(bare));
        std::printf("ratio %.2f (goal <= 1.2)\n", ratio);
    }
    return ratio <= 1.2 ? 0 : 1;
}
