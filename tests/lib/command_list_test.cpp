// The command table is the one list of commands: every name in it is found,
// whatever its length, and it names exactly the commands the page calls, in
// its desktop back end, its API type and its preview back end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "lib/command_list.h"

namespace quibel {
namespace {

// Reads a source file whole, relative to the source tree; if it cannot be opened, the failure is
// recorded and the empty text returned makes the comparisons after it fail too.
std::string read_source(std::string_view relative) {
    const std::string path = std::string(QUIBEL_SOURCE_DIR) + "/" + std::string(relative);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects the first capture group of each match into a set, so repeats and order do not count.
std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// Drops each underscore and upper-cases the letter after it, so "set_flag" becomes "setFlag"; the
// arithmetic holds only for a lowercase letter, which the name pattern checked below requires.
std::string camel_case(std::string_view snake) {
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            upper = true;
        } else {
            out += upper ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return out;
}

std::set<std::string> table_names() {
    std::set<std::string> names;
    for (const auto& entry : command_table()) names.emplace(entry.name);
    return names;
}

// Every name must be lowercase snake case, appear once, have a start function, and be found as
// exactly that function.
TEST(CommandListTest, EveryNameIsFoundAndNoOtherIs) {
    std::set<std::string> seen;
    for (const auto& entry : command_table()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_TRUE(std::regex_match(std::string(entry.name), std::regex("[a-z]+(_[a-z]+)*")));
        EXPECT_TRUE(seen.emplace(entry.name).second) << "named twice";
        ASSERT_NE(entry.start, nullptr);
        EXPECT_EQ(find_command(entry.name), entry.start);
        const std::string name(entry.name);
        // Near misses must all fail: an added underscore at either end, one character fewer, a
        // camel-case variant, and the name followed by a NUL byte, which only a lookup comparing
        // the full length rejects.
        for (const std::string& other : {name + "_", "_" + name, name.substr(0, name.size() - 1),
                                         camel_case(name) + "X", std::string(name) + '\0'})
            EXPECT_EQ(find_command(other), nullptr) << other;
    }
    // The empty name, other spellings of a real-looking word, and a plugin-style name with a colon
    // and a bar.
    for (std::string_view other : {"", "Bootstrap", "BOOTSTRAP", "plugin:window|close"})
        EXPECT_EQ(find_command(other), nullptr) << other;
}

TEST(CommandListTest, TheDesktopBackEndCallsExactlyTheTablesCommands) {
    const std::string backend = read_source("ui/src/api/backend.ts");
    // Set equality catches both a call to a name missing from the table and a table name the back
    // end never runs.
    EXPECT_EQ(matches(backend, std::regex(R"(run\("([a-z_]+)\")")), table_names());
}

TEST(CommandListTest, ThePagesApiHasOneMethodACommand) {
    const std::string types = read_source("ui/src/api/types.ts");
    // The interface body runs from its opening line to the first line that starts with a closing
    // brace.
    const auto start = types.find("export interface BackendApi {");
    ASSERT_NE(start, std::string::npos);
    const auto end = types.find("\n}", start);
    ASSERT_NE(end, std::string::npos);
    const std::string api = types.substr(start, end - start);
    std::set<std::string> expected;
    for (const auto& name : table_names()) expected.insert(camel_case(name));
    // Methods are counted as lines indented by two spaces where a name is followed by an opening
    // parenthesis.
    EXPECT_EQ(matches(api, std::regex(R"(\n  ([a-zA-Z]+)\()")), expected);
}

TEST(CommandListTest, ThePreviewBackEndAnswersEveryCommand) {
    const std::string preview = read_source("ui/src/api/preview/previewBackend.ts");
    for (const auto& name : table_names()) {
        const std::string method = camel_case(name);
        // Only presence is checked, as a four-space-indented "name: " entry, so extra entries in
        // the preview back end go unnoticed.
        EXPECT_TRUE(std::regex_search(preview, std::regex("\n    " + method + ": ")))
            << method << " is missing from the preview back end";
    }
}

}  // namespace
}  // namespace quibel
