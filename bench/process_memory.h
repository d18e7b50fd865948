// The proportional set size of a process and of everything it started (web and
// network processes, their sandbox), read from /proc.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quibel::bench {

// The sum of the process's smaps_rollup lines with these names ("Pss:"), in KiB.
inline long rollup_kib(pid_t pid, std::initializer_list<std::string_view> names) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    long total = 0;
    while (std::getline(rollup, line)) {
        for (std::string_view name : names) {
            if (line.rfind(name, 0) == 0) total += std::strtol(line.c_str() + name.size(), nullptr, 10);
        }
    }
    return total;
}

inline long pss_kib(pid_t pid) { return rollup_kib(pid, {"Pss:"}); }

// What this process wrote itself (heap, stacks, caches). Unlike PSS it does not
// move when other programs map or unmap the same libraries: their clean pages
// turn private to this one when the others end.
inline long private_kib(pid_t pid) { return rollup_kib(pid, {"Private_Dirty:"}); }

inline pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state;
    int parent = 0;
    std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
    return parent;
}

inline std::string command_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The process and everything it started.
inline std::vector<pid_t> tree_of(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (std::all_of(name.begin(), name.end(), ::isdigit)) parents[std::stoi(name)] = parent_of(std::stoi(name));
    }
    std::vector<pid_t> tree;
    for (const auto& [pid, parent] : parents) {
        for (pid_t up = pid; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == root) {
                tree.push_back(pid);
                break;
            }
        }
    }
    return tree;
}

// The sum over the tree; `by_process` gets the share of each kind of process
// ("the window's process" for `root` itself). `measure` reads one process.
inline long tree_kib(pid_t root, long (*measure)(pid_t), std::map<std::string, long>* by_process = nullptr) {
    long total = 0;
    for (pid_t pid : tree_of(root)) {
        const long kib = measure(pid);
        total += kib;
        if (by_process) (*by_process)[pid == root ? "the window's process" : command_of(pid)] += kib;
    }
    return total;
}

inline long tree_pss_kib(pid_t root, std::map<std::string, long>* by_process = nullptr) {
    return tree_kib(root, pss_kib, by_process);
}

}  // namespace quibel::bench
