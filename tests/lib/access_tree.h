// The program's accessible tree as a screen reader reads it over the
// accessibility bus (read by tests/support/atspi-tree), and what the tests ask
// of it: a node found by role and name, and a node's text in reading order.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "x_window.h"

namespace quibel::road {

// The tree of the program with this process id; null when the bus has no such program.
inline nlohmann::json accessible_tree(pid_t pid) {
    const std::string out = command_output("timeout 60 " QUIBEL_ATSPI_TREE " " + std::to_string(pid));
    return out.empty() ? nlohmann::json() : nlohmann::json::parse(out, nullptr, false);
}

// The first node, depth first, for which `wanted` holds.
inline std::optional<nlohmann::json> find_node(const nlohmann::json& tree,
                                               const std::function<bool(const nlohmann::json&)>& wanted) {
    if (!tree.is_object()) return std::nullopt;
    if (wanted(tree)) return tree;
    for (const auto& child : tree.value("children", nlohmann::json::array())) {
        if (auto found = find_node(child, wanted)) return found;
    }
    return std::nullopt;
}

inline std::optional<nlohmann::json> find_named(const nlohmann::json& tree, const std::string& role, const std::string& name) {
    return find_node(tree, [&](const nlohmann::json& node) { return node["role"] == role && node["name"] == name; });
}

// What a reader says going through the node: its text with each embedded
// child (U+FFFC) said in its place; a node without text says its children,
// or its name when it has none (a button).
inline std::string reading_of(const nlohmann::json& node) {
    static const std::string kEmbedded = "\xEF\xBF\xBC";
    const auto& children = node.value("children", nlohmann::json::array());
    std::size_t next = 0;
    std::string said;
    auto say_child = [&](const nlohmann::json& child) {
        const bool leaf = !child.contains("text") && child.value("children", nlohmann::json::array()).empty();
        said += " " + (leaf ? child.value("name", "") : reading_of(child)) + " ";
    };
    if (node.contains("text")) {
        const std::string text = node["text"];
        for (std::size_t at = 0; at < text.size();) {
            if (text.compare(at, kEmbedded.size(), kEmbedded) == 0) {
                if (next < children.size()) say_child(children[next++]);
                at += kEmbedded.size();
            } else {
                said += text[at++];
            }
        }
    }
    for (; next < children.size(); ++next) say_child(children[next]);
    return said;
}

}  // namespace quibel::road
