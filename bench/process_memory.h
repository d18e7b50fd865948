// The proportional set size of a process and of everything it started (web and
// network processes, their sandbox), read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <sstream>
#include <map>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/cpp/process_tree.h"

namespace quibel::bench {

// The sum of the process's smaps_rollup lines with these names ("Pss:"), in KiB.
inline long rollup_kib(pid_t pid, std::initializer_list<std::string_view> names) {
    std::istringstream rollup(testing::proc_file(pid, "smaps_rollup"));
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

// The sum over the tree; `by_process` gets the share of each kind of process
// ("the window's process" for `root` itself). `measure` reads one process.
inline long tree_kib(pid_t root, long (*measure)(pid_t), std::map<std::string, long>* by_process = nullptr) {
    long total = 0;
    for (pid_t pid : testing::tree_of(root)) {
        const long kib = measure(pid);
        total += kib;
        if (by_process) (*by_process)[pid == root ? "the window's process" : testing::command_of(pid)] += kib;
    }
    return total;
}

inline long tree_pss_kib(pid_t root, std::map<std::string, long>* by_process = nullptr) {
    return tree_kib(root, pss_kib, by_process);
}

}  // namespace quibel::bench
