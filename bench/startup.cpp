// Start-up benchmark: time from process start to the first paint of the page,
// and resident memory then (the process and its web processes), for Quibel
// against a bare WebKitGTK window with a blank page, alternating runs in one
// session. Prints the medians and the ratio (goal: at most 1.2).
// Without a display it re-runs itself under tests/support/with-display.
#include <poll.h>
#include <signal.h>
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double paint_ms = -1;
    long rss_kib = 0;
};

// Proportional resident memory, so that libraries shared by the processes count once.
long resident_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return 0;
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state;
    int parent = 0;
    std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
    return parent;
}

// The process and everything it started (web and network processes).
long tree_resident_kib(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (std::all_of(name.begin(), name.end(), ::isdigit)) parents[std::stoi(name)] = parent_of(std::stoi(name));
    }
    long total = 0;
    for (const auto& [pid, parent] : parents) {
        for (pid_t up = pid; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == root) {
                total += resident_kib(pid);
                break;
            }
        }
    }
    return total;
}

Sample measure(const std::string& program) {
    int out[2];
    if (pipe(out) != 0) return {};
    auto started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    Sample sample;
    std::string seen;
    pollfd wait{out[0], POLLIN, 0};
    while (seen.find("painted\n") == std::string::npos && poll(&wait, 1, 30000) > 0) {
        char buffer[256];
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    if (seen.find("painted\n") != std::string::npos) {
        sample.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        usleep(300 * 1000);  // let the first frame settle before reading memory
        sample.rss_kib = tree_resident_kib(child);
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

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        execl(QUIBEL_WITH_DISPLAY, QUIBEL_WITH_DISPLAY, argv[0], argc > 1 ? argv[1] : nullptr, static_cast<char*>(nullptr));
        std::perror("with-display");
        return 1;
    }
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    std::vector<double> quibel_ms, baseline_ms, quibel_rss, baseline_rss;
    measure(QUIBEL_BENCH_BASELINE);  // warm the file cache for both
    measure(QUIBEL_BENCH_PROGRAM);
    for (int round = 0; round < rounds; ++round) {
        for (bool ours : {true, false}) {
            Sample sample = measure(ours ? QUIBEL_BENCH_PROGRAM : QUIBEL_BENCH_BASELINE);
            if (sample.paint_ms < 0) {
                std::fprintf(stderr, "%s never painted\n", ours ? "Quibel" : "the baseline");
                return 1;
            }
            (ours ? quibel_ms : baseline_ms).push_back(sample.paint_ms);
            (ours ? quibel_rss : baseline_rss).push_back(static_cast<double>(sample.rss_kib));
        }
    }
    double ours = median(quibel_ms), base = median(baseline_ms);
    std::printf("start to first paint, median of %d: quibel %.0f ms, bare web view %.0f ms\n", rounds, ours, base);
    std::printf("resident memory (PSS, with web processes) at first paint: quibel %.1f MiB, bare web view %.1f MiB\n",
                median(quibel_rss) / 1024, median(baseline_rss) / 1024);
    std::printf("ratio %.2f (goal <= 1.2); memory ratio %.2f\n", ours / base, median(quibel_rss) / median(baseline_rss));
    return 0;
}
