// A program's processes as a user's `ps` sees them, read from /proc: who
// started whom, each one's name, and the web processes below a window.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quibel::testing {

// The engine's web process, as the kernel cuts its name.
inline constexpr const char* kWebProcessName = "WebKitWebProces";

inline pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');  // the name itself may hold ')'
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
    std::error_code ignored;  // a process may end while the folder is read
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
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

// The web processes below `root`, found by ancestry: other programs on the
// machine run processes of the same name.
inline std::set<pid_t> web_processes_of(pid_t root) {
    std::set<pid_t> web;
    for (pid_t pid : tree_of(root)) {
        if (command_of(pid) == kWebProcessName) web.insert(pid);
    }
    return web;
}

// The variable as the process got it; "(unset)" when it has none.
inline std::string environment_of(pid_t pid, const std::string& variable) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(file, entry, '\0');) {
        if (entry.rfind(variable + "=", 0) == 0) return entry.substr(variable.size() + 1);
    }
    return "(unset)";
}

}  // namespace quibel::testing
