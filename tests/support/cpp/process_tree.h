// A program's processes as a user's `ps` sees them, read from /proc: who
// started whom, each one's name, and the web processes below a window.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quibel::testing {

// The engine's web process, as the kernel cuts its name.
inline constexpr const char* kWebProcessName = "WebKitWebProces";

// The file of /proc, empty when the process has gone. Read with read(2): a
// process that ends during the read fails it with ESRCH, which the standard
// streams turn into an exception.
inline std::string proc_file(pid_t pid, const char* name) {
    std::string text;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

inline pid_t parent_of(pid_t pid) {
    const std::string text = proc_file(pid, "stat");
    auto close = text.rfind(')');  // the name itself may hold ')'
    if (close == std::string::npos) return 0;
    char state;
    int parent = 0;
    std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
    return parent;
}

inline std::string command_of(pid_t pid) {
    std::string name = proc_file(pid, "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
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

// The variable as the process got it; "(unset)" when it has none, "(ended)"
// when the process has no environment left to read.
inline std::string environment_of(pid_t pid, const std::string& variable) {
    const std::string environ = proc_file(pid, "environ");
    if (environ.empty()) return "(ended)";
    for (std::size_t at = 0, end; at < environ.size(); at = end + 1) {
        end = std::min(environ.find('\0', at), environ.size());
        if (environ.compare(at, variable.size() + 1, variable + "=") == 0) {
            return environ.substr(at + variable.size() + 1, end - at - variable.size() - 1);
        }
    }
    return "(unset)";
}

// The variable as the one web process below `root` got it, read from one that
// still lives: a first web process may end as another takes the page over.
// "(ended)" when no such read succeeds within about 30 s.
inline std::string web_environment_of(pid_t root, const std::string& variable) {
    for (int tries = 0; tries < 1500; ++tries) {
        const std::set<pid_t> web = web_processes_of(root);
        if (web.size() == 1) {
            std::string value = environment_of(*web.begin(), variable);
            if (value != "(ended)") return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "(ended)";
}

}  // namespace quibel::testing
