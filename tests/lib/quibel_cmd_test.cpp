// Drives quibel-cmd as a separate process, the way integration tests and
// benchmarks of the commands do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Result of one quibel-cmd run: the exit code, or -1 when the process did not exit normally; the
// stdout lines without their newlines; and stderr as one raw string.
struct Outcome {
    int exit_code = -1;
    std::vector<std::string> lines;
    std::string errors;
};

using quibel::test_support::read_file;

class QuibelCmdTest : public ::testing::Test {
protected:
    // Each request is dumped as one compact JSON line.
    Outcome run(const std::vector<json>& requests, const std::string& flags = "") {
        std::vector<std::string> lines;
        for (const auto& request : requests) lines.push_back(request.dump());
        return run_lines(lines, flags);
    }

    // Request lines as written, also ones no json value of the test could dump.
    Outcome run_lines(const std::vector<std::string>& lines, const std::string& flags = "") {
        // in, out and err are overwritten on every call, so a test may run the command several
        // times on the same root.
        std::ofstream input(root_ / "in");
        for (const auto& line : lines) input << line << "\n";
        input.close();
        // XDG_DATA_HOME points at the temporary root, which makes root/app.quibel.mail the data
        // folder; the paths are quoted, but flags are spliced in bare so one string can carry
        // several words such as "--concurrent --workers 2".
        const std::string command = "XDG_DATA_HOME='" + root_.path().string() + "' '" QUIBEL_CMD "' " +
                                    flags + " < '" + (root_ / "in").string() + "' > '" +
                                    (root_ / "out").string() + "' 2> '" +
                                    (root_ / "err").string() + "'";
        Outcome result;
        const int status = std::system(command.c_str());
        // std::system returns a wait status; a process ended by a signal gets -1 rather than a
        // code.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream out(read_file(root_ / "out"));
        for (std::string line; std::getline(out, line);) result.lines.push_back(line);
        result.errors = read_file(root_ / "err");
        return result;
    }

    // Builds the request shape the driver reads: {"cmd": name, "args": args}.
    static json call(const std::string& name, json args = json::object()) {
        return {{"cmd", name}, {"args", std::move(args)}};
    }

    quibel::test_support::TempFolder root_;
};

// Only the exact spelling of a command reaches it: case changes, a trailing space or underscore, a
// singular form, the empty name and a plugin-style name all answer "not found", one line per
// request and in input order.
TEST_F(QuibelCmdTest, NamesAreMatchedExactly) {
    const std::vector<std::string> unknown = {"get_cached_message", "Refresh", "refresh ", "",
                                              "get_cached_messages_", "plugin:opener|open_url"};
    std::vector<json> requests;
    for (const auto& name : unknown) requests.push_back(call(name));
    const auto result = run(requests);
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), unknown.size());
    for (std::size_t i = 0; i < unknown.size(); ++i)
        EXPECT_EQ(json::parse(result.lines[i]), json({{"err", "Command " + unknown[i] + " not found"}}));

    // The known commands are called with empty args, so many answer with an argument error; the
    // only check is that none of them answers "not found".
    const std::vector<std::string> known = {
        "refresh", "set_flag", "bootstrap", "test_imap", "test_smtp", "load_older",
        "get_starred", "get_message", "save_account", "move_message", "send_message",
        "delete_account", "delete_forever", "get_attachment", "update_settings",
        "save_attachment", "remember_selection", "get_cached_folders", "get_cached_messages"};
    requests.clear();
    for (const auto& name : known) requests.push_back(call(name));
    const auto reached = run(requests);
    ASSERT_EQ(reached.lines.size(), known.size());
    for (std::size_t i = 0; i < known.size(); ++i)
        EXPECT_EQ(reached.lines[i].find("not found"), std::string::npos) << known[i];
}

TEST_F(QuibelCmdTest, FrameCases) {
    // Requests with unrelated, misnamed or missing argument keys, and one with "bytes" in place of
    // "args".
    const auto result = run({
        call("bootstrap"),
        call("bootstrap", {{"payload", 1}, {"unrelated", {1, 2}}}),
        call("save_account", {{"payload", json::object()}}),
        call("remember_selection", {{"input", json::object()}}),
        {{"cmd", "refresh"}, {"bytes", "raw"}},
        call("get_cached_message"),
    });
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), 6u);
    EXPECT_EQ(result.lines[1], result.lines[0]) << "bootstrap ignores its argument object";
    // Each command reads one specific argument key: save_account wants input and
    // remember_selection wants payload, so a request that supplies only the other key is refused.
    EXPECT_EQ(json::parse(result.lines[2])["err"],
              "invalid args `input` for command `save_account`: command save_account missing "
              "required key input");
    EXPECT_EQ(json::parse(result.lines[3])["err"],
              "invalid args `payload` for command `remember_selection`: command "
              "remember_selection missing required key payload");
    EXPECT_EQ(json::parse(result.lines[4])["err"],
              "invalid args `payload` for command `refresh`: command refresh expected a value for "
              "key payload but the IPC call used a bytes payload");
    EXPECT_EQ(json::parse(result.lines[5])["err"], "Command get_cached_message not found");
}

// Nesting deep enough to overflow the stack of a recursive reader or writer is
// refused with its reason, and the driver goes on with the next line.
TEST_F(QuibelCmdTest, DeeplyNestedRequestsAreRefused) {
    // nested(d) is d opening brackets followed by d closing ones, so the text is valid JSON d
    // levels deep.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Depth is counted over the whole line, with the top-level object as level 1.
    const std::string too_deep = "quibel-cmd: not a JSON line: JSON nested more than 128 levels deep";
    const auto result = run_lines({
        R"({"cmd":"remember_selection","args":{"payload":)" + nested(100'000) + "}}",
        R"({"cmd":"remember_selection","args":{"payload":{"folder":"A"},"extra":)" + nested(126) + "}}",
        R"({"cmd":"remember_selection","args":{"payload":{"folder":"B"},"extra":)" + nested(127) + "}}",
        R"({"cmd":"remember_selection","args":{"payload":{"folder":"[[[[\"{{"},"extra":)" + nested(126) + "}}",
        nested(1'000'000),
        R"({"cmd":"remember_selection","args":{"payload":{"folder":"C"}}})",
    });
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), 6u);
    EXPECT_EQ(json::parse(result.lines[0])["err"], too_deep);
    // The top object, the args object and 126 arrays make 128 levels, which is accepted; the 127
    // arrays of the next line make 129, which is refused.
    EXPECT_EQ(result.lines[1], "{\"ok\":null}") << "128 levels in all";
    EXPECT_EQ(json::parse(result.lines[2])["err"], too_deep);
    // Brackets and braces inside a string value add no depth.
    EXPECT_EQ(result.lines[3], "{\"ok\":null}") << "brackets in a string are text";
    // A bare array a million levels deep, not even a request object, is refused with the same
    // reason rather than crashing the driver.
    EXPECT_EQ(json::parse(result.lines[4])["err"], too_deep);
    // After the refused lines the driver still answers the last request and exits 0.
    EXPECT_EQ(result.lines[5], "{\"ok\":null}");
}

TEST_F(QuibelCmdTest, RecordsAreDecodedBeforeTheBodyRuns) {
    const std::string wrap = "invalid args `payload` for command `remember_selection`: ";
    const auto result = run({
        call("remember_selection", {{"payload", nullptr}}),
        call("remember_selection", {{"payload", {"acc", "INBOX", "extra"}}}),
        call("update_settings", {{"payload", {{"settings", {{"autoRefreshMinutes", 4294967296}}}}}}),
        call("remember_selection", {{"payload", {"acc", "Archive"}}, {"unrelated", true}}),
    });
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), 4u);
    EXPECT_EQ(json::parse(result.lines[0])["err"],
              wrap + "invalid type: null, expected struct RememberSelectionPayload");
    EXPECT_EQ(json::parse(result.lines[1])["err"],
              wrap + "invalid length 3, expected struct RememberSelectionPayload with 2 elements");
    EXPECT_EQ(json::parse(result.lines[2])["err"],
              "invalid args `payload` for command `update_settings`: invalid value: integer "
              "`4294967296`, expected u32");
    // The two-element array form is accepted and the unrelated key is ignored; its second element
    // becomes lastFolder, as the check below shows.
    EXPECT_EQ(result.lines[3], "{\"ok\":null}");
    const auto saved = json::parse(read_file(root_ / "app.quibel.mail" / "settings.json"));
    EXPECT_EQ(saved["settings"]["lastFolder"], "Archive");
    // autoRefreshMinutes stays at 2, the value the refused update_settings call would have
    // replaced.
    EXPECT_EQ(saved["settings"]["autoRefreshMinutes"], 2) << "a refused call changes nothing";
}

// Thirty writes run at once must each answer ok and leave one readable settings document with no
// temporary files beside it.
TEST_F(QuibelCmdTest, ConcurrentChangesLeaveOneWholeDocument) {
    std::vector<json> requests;
    for (int i = 0; i < 30; ++i)
        requests.push_back(call("remember_selection", {{"payload", {{"folder", "F" + std::to_string(i)}}}}));
    const auto result = run(requests, "--concurrent");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), requests.size());
    for (const auto& line : result.lines) EXPECT_EQ(line, "{\"ok\":null}");

    const auto saved = json::parse(read_file(root_ / "app.quibel.mail" / "settings.json"));
    const std::string folder = saved["settings"]["lastFolder"];
    // Which of the thirty writes is saved last is not fixed; the check is only that the value is
    // one of the F names, whole.
    EXPECT_EQ(folder[0], 'F');
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "app.quibel.mail")) {
        const std::string name = entry.path().filename().string();
        // The mail.db prefix also admits the database's side files.
        EXPECT_TRUE(name == "settings.json" || name == "lock" || name.rfind("mail.db", 0) == 0)
            << "left behind: " << name;
    }
}

// With two workers the unknown commands may finish before the slower save_account calls, yet
// answer i must still belong to request i: odd positions say "not found" and even ones do not.
TEST_F(QuibelCmdTest, ConcurrentAnswersComeBackInInputOrder) {
    std::vector<json> requests;
    for (int i = 0; i < 40; ++i)
        requests.push_back(i % 2 ? call("get_cached_message") : call("save_account"));
    const auto result = run(requests, "--concurrent --workers 2");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_EQ(result.lines.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const bool unknown = i % 2;
        EXPECT_EQ(result.lines[i].find("not found") != std::string::npos, unknown) << i;
    }
}

TEST_F(QuibelCmdTest, CorruptSettingsEndTheStartWith101AndStayUntouched) {
    fs::create_directories(root_ / "app.quibel.mail");
    const fs::path settings = root_ / "app.quibel.mail" / "settings.json";
    const std::string corrupt = "{\"accounts\": [\n  {\"id\": 7}]}";
    std::ofstream(settings) << corrupt;
    const auto result = run({call("bootstrap")});
    EXPECT_EQ(result.exit_code, 101);
    // No answer lines at all: the run ends before any request is read.
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.errors,
              "Failed to setup app: error encountered during setup hook: Your settings file could "
              "not be read: invalid type: integer `7`, expected a string at line 2 column 10\n");
    EXPECT_EQ(read_file(settings), corrupt);
}

TEST_F(QuibelCmdTest, AFolderInUseIsRefusedBeforeAnythingIsReadOrWritten) {
    const fs::path folder = root_ / "app.quibel.mail";
    fs::create_directories(folder);
    // What a running copy holds; a killed one holds nothing (the next case).
    const int held = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A half-written temporary file, as a copy in the middle of a write would leave it, which the
    // refused start must not delete.
    std::ofstream(folder / ".settings.json.a1B2c3") << "{\"half\": ";
    const auto refused = run({call("remember_selection", {{"payload", {{"folder", "Archive"}}}})});
    EXPECT_EQ(refused.exit_code, 101);
    EXPECT_TRUE(refused.lines.empty());
    EXPECT_EQ(refused.errors, "Failed to setup app: error encountered during setup hook: Quibel is "
                              "already running with the data folder " + folder.string() + ".\n");
    // Neither the settings file nor the cache is created by the refused start.
    EXPECT_FALSE(fs::exists(folder / "settings.json"));
    EXPECT_FALSE(fs::exists(folder / "mail.db"));
    EXPECT_TRUE(fs::exists(folder / ".settings.json.a1B2c3")) << "the other copy's write in progress";

    ::close(held);
    // The lock file is still present, but nobody holds it now, so the same request goes through.
    const auto after = run({call("remember_selection", {{"payload", {{"folder", "Archive"}}}})});
    ASSERT_EQ(after.exit_code, 0) << after.errors;
    EXPECT_EQ(after.lines, std::vector<std::string>{"{\"ok\":null}"});
}

}  // namespace
