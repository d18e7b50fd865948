// The memory benchmark's two drives side by side, and what they wrote set
// against each other: the user's program, with nothing set that changes how it
// paints, and a baseline with CPU painting forced. Each drive is the benchmark
// again, in a display of its own; it writes one line a sample ("sample MINUTE
// OPENS TREE WEB WINDOW WRITTEN SECONDS", MiB and the clock's seconds since the
// epoch) and one a death of its web process ("died MINUTE OPENS") to the file
// QUIBEL_BENCH_SAMPLES names. The levels count only the time both drives ran:
// once one program has ended, the library pages it shared with the other count
// whole to the other's PSS.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace quibel::bench {

struct Pace {
    double minutes = 20;
    double slope_from = 8;  // the first minute the levels and slopes count
    double opens_a_minute = 47;
};

// 1 MiB a minute at 47 opens a minute.
constexpr double kGoalPerHundredOpens = 100.0 / 47;

// The numbers among the arguments, in order; the rest are GoogleTest's.
inline Pace pace_of(int argc, char** argv) {
    Pace pace;
    double* const fields[] = {&pace.minutes, &pace.slope_from, &pace.opens_a_minute};
    for (int i = 1, n = 0; i < argc && n < 3; ++i) {
        if (argv[i][0] != '-') *fields[n++] = std::atof(argv[i]);
    }
    return pace;
}

// The least-squares slope of y over x.
inline double slope(const std::vector<std::pair<double, double>>& points) {
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) mx += x, my += y;
    mx /= points.size();
    my /= points.size();
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : points) sxy += (x - mx) * (y - my), sxx += (x - mx) * (x - mx);
    return sxx > 0 ? sxy / sxx : 0;
}

// What one drive's samples after the first counted minute come to.
struct Levels {
    int opens = 0, counted = 0, deaths = 0;
    double minutes = 0, lowest = 0, highest = 0, mean = 0;
    double per_minute = 0, per_hundred = 0, web_per_minute = 0, private_per_hundred = 0;
};

// The clock time of the file's last sample, 0 when it has none.
inline double last_sample_at(const std::filesystem::path& file) {
    double last = 0;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        double minute, tree, web, window, own, at = 0;
        int opens;
        if (fields >> kind >> minute >> opens >> tree >> web >> window >> own >> at && kind == "sample") last = at;
    }
    return last;
}

// `until`: the clock time after which samples no longer count.
inline Levels levels_of(const std::filesystem::path& file, double slope_from, double until) {
    Levels levels;
    std::vector<std::pair<double, double>> by_minute, by_opens, web_by_minute, private_by_opens;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        double minute = 0, tree = 0, web = 0, window = 0, own = 0, at = 0;
        int opens = 0;
        fields >> kind >> minute >> opens;
        if (kind == "died") ++levels.deaths;
        if (kind != "sample" || !(fields >> tree >> web >> window >> own)) continue;
        levels.opens = opens;
        levels.minutes = minute;
        if (minute < slope_from || (fields >> at && at > until)) continue;
        levels.lowest = levels.counted ? std::min(levels.lowest, tree) : tree;
        levels.highest = std::max(levels.highest, tree);
        levels.mean += tree;
        ++levels.counted;
        by_minute.emplace_back(minute, tree);
        by_opens.emplace_back(opens, tree);
        web_by_minute.emplace_back(minute, web);
        private_by_opens.emplace_back(opens, own);
    }
    if (levels.counted < 3) return levels;
    levels.mean /= levels.counted;
    levels.per_minute = slope(by_minute);
    levels.per_hundred = slope(by_opens) * 100;
    levels.web_per_minute = slope(web_by_minute);
    // PSS moves when other programs, the other drive too, start or stop mapping the same libraries; this does not.
    levels.private_per_hundred = slope(private_by_opens) * 100;
    return levels;
}

// One drive: this program again under `harness`, with its own environment.
struct Drive {
    const char* tag;  // before each of its lines as it runs
    const char* label;
    bool cpu_painting;
    std::filesystem::path samples;
    pid_t pid = 0;
    int exit_code = 2;
};

// The caller's environment less its display, any painting choice and this
// benchmark's own settings, so that the harness makes a fresh desktop and the
// program paints as it chooses.
inline std::vector<std::string> drive_environment(const Drive& drive) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WEBKIT_SKIA_ENABLE_CPU_RENDERING" && name.rfind("QUIBEL_BENCH_", 0) != 0) out.push_back(text);
    }
    if (const char* other = std::getenv("QUIBEL_BENCH_PROGRAM")) out.push_back(std::string("QUIBEL_BENCH_PROGRAM=") + other);
    out.push_back("QUIBEL_BENCH_SAMPLES=" + drive.samples.string());
    out.push_back(std::string("QUIBEL_BENCH_LABEL=") + drive.tag);
    if (drive.cpu_painting) out.push_back("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1");
    return out;
}

inline bool start(Drive& drive, int argc, char** argv, const char* harness) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> environment = drive_environment(drive);
    std::vector<char*> args = {const_cast<char*>(harness), const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    return ::posix_spawn(&drive.pid, harness, nullptr, nullptr, args.data(), env.data()) == 0;
}

inline void print_levels(const Drive& user, const Levels& a, const Drive& cpu, const Levels& b, double slope_from) {
    const auto row = [](const char* name, double x, double y, const char* unit) {
        std::printf("%-30s %10.2f %-8s %10.2f %s\n", name, x, unit, y, unit);
    };
    std::printf("\n%-30s %-19s %s\n", "", user.label, cpu.label);
    std::printf("%-30s %5d in %4.1f min %5d in %4.1f min\n", "opens", a.opens, a.minutes, b.opens, b.minutes);
    std::printf("tree PSS after minute %.0f\n", slope_from);
    row("  lowest", a.lowest, b.lowest, "MiB");
    row("  highest", a.highest, b.highest, "MiB");
    row("  mean", a.mean, b.mean, "MiB");
    row("slope of the tree", a.per_minute, b.per_minute, "MiB/min");
    row("  per 100 opens", a.per_hundred, b.per_hundred, "MiB");
    row("slope of the web process", a.web_per_minute, b.web_per_minute, "MiB/min");
    row("written memory, per 100 opens", a.private_per_hundred, b.private_per_hundred, "MiB");
    std::printf("%-30s %10d times    %10d times\n", "the web process died", a.deaths, b.deaths);
    if (b.mean > 0) {
        std::printf("the user's program against the baseline: lowest %.2f, highest %.2f, mean %.2f times\n",
                    a.lowest / b.lowest, a.highest / b.highest, a.mean / b.mean);
    }
}

// Runs the user's program and the baseline at once; the exit code of the benchmark.
inline int run_side_by_side(int argc, char** argv, const char* harness, const Pace& pace) {
    test_support::TempFolder folder;
    Drive drives[] = {{"user", "user's program", false, folder / "user.samples"},
                      {"cpu", "CPU painting forced", true, folder / "cpu.samples"}};
    for (Drive& drive : drives) {
        if (!start(drive, argc, argv, harness)) {
            std::perror(harness);
            return 2;
        }
    }
    for (Drive& drive : drives) {
        int status = 0;
        if (::waitpid(drive.pid, &status, 0) == drive.pid && WIFEXITED(status)) drive.exit_code = WEXITSTATUS(status);
    }
    const double user_end = last_sample_at(drives[0].samples), cpu_end = last_sample_at(drives[1].samples);
    // A drive that failed early leaves the other its whole run.
    const double until = user_end > 0 && cpu_end > 0 ? std::min(user_end, cpu_end) : 1e300;
    const Levels user = levels_of(drives[0].samples, pace.slope_from, until);
    const Levels cpu = levels_of(drives[1].samples, pace.slope_from, until);
    print_levels(drives[0], user, drives[1], cpu, pace.slope_from);
    std::printf("goal for the user's program: at most %.2f MiB per 100 opens (1 MiB a minute at 47 opens a minute): %s\n",
                kGoalPerHundredOpens, user.per_hundred <= kGoalPerHundredOpens ? "met" : "missed");
    std::fflush(stdout);
    for (const auto& [drive, levels] : {std::pair{drives[0], user}, std::pair{drives[1], cpu}}) {
        if (drive.exit_code != 0) {
            std::fprintf(stderr, "%s: the drive failed (exit code %d, %d samples after minute %.0f)\n", drive.label,
                         drive.exit_code, levels.counted, pace.slope_from);
            return 2;
        }
        if (levels.counted < 3) {
            std::fprintf(stderr, "%s: too short for a slope (%d samples after minute %.0f)\n", drive.label, levels.counted,
                         pace.slope_from);
            return 2;
        }
    }
    return user.per_hundred <= kGoalPerHundredOpens ? 0 : 1;
}

}  // namespace quibel::bench
