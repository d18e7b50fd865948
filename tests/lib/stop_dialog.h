// The dialog a stopped start shows, as the user meets it: found on the display,
// its text read over the accessibility bus as a screen reader reads it, and
// closed with the keyboard through the X server. The program must run without
// NO_AT_BRIDGE for its text to be read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "access_tree.h"
#include "x_window.h"

namespace quibel::road {

struct StopDialog {
    std::string sentence;  // the dialog's first line
    std::string detail;    // the line under it ("File: {path}"), empty when there is none
    bool close_button = false;
    int windows = 0;     // visible windows of the process while the dialog stands
    std::string role;    // the dialog window's WM_WINDOW_ROLE
};

inline void collect_labels(const nlohmann::json& node, std::vector<std::string>& texts) {
    if (!node.is_object()) return;
    if (node["role"] == "label") texts.push_back(node.value("text", node.value("name", "")));
    for (const auto& child : node.value("children", nlohmann::json::array())) collect_labels(child, texts);
}

// The dialog of the process once it is on screen; nullopt when none came within the limit.
inline std::optional<StopDialog> wait_for_stop_dialog(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto windows = visible_windows_of(pid);
        if (!windows.empty()) {
            const auto alert = find_node(accessible_tree(pid), [](const nlohmann::json& node) { return node["role"] == "alert"; });
            if (alert) {
                StopDialog dialog;
                std::vector<std::string> labels;
                collect_labels(*alert, labels);
                if (!labels.empty()) dialog.sentence = labels[0];
                if (labels.size() > 1) dialog.detail = labels[1];
                dialog.close_button = find_named(*alert, "push button", "Close").has_value();
                dialog.windows = static_cast<int>(visible_windows_of(pid).size());
                dialog.role = command_output("xprop -id " + windows.front() + " WM_WINDOW_ROLE 2>/dev/null");
                return dialog;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

// Return, as the user presses it on the focused Close button. Under a window
// manager the window is raised first; on a bare display it only takes the focus.
inline void close_stop_dialog(pid_t pid) {
    const auto windows = visible_windows_of(pid);
    if (windows.empty()) return;
    const std::string& id = windows.front();
    command_output("timeout 5 xdotool windowactivate --sync " + id + " >/dev/null 2>&1 || xdotool windowfocus --sync " + id +
                   "; xdotool key --clearmodifiers Return");
}

}  // namespace quibel::road
