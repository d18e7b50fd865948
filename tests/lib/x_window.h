// The program's window on the X server as a user's desktop finds it: by the
// process that owns it, through xdotool.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace quibel::road {

// The command line's standard output, empty when it failed.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

// The X window of the program with this process id, empty while it has none on screen.
inline std::string window_of(pid_t pid) {
    std::string id = command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// Every X window of the process that is on screen, as xdotool prints their ids.
inline std::vector<std::string> visible_windows_of(pid_t pid) {
    std::istringstream ids(command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    std::vector<std::string> found;
    for (std::string id; ids >> id;) found.push_back(id);
    return found;
}

}  // namespace quibel::road
