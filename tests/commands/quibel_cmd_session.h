// Runs quibel-cmd as a child process on a private profile and talks to it one
// request line at a time, so a test can change the files between two calls
// of the same running program.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"

namespace quibel::testing {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

using test_support::read_file;

inline OrderedJson request(const std::string& name, OrderedJson args = OrderedJson::object()) {
    return {{"cmd", name}, {"args", std::move(args)}};
}

inline OrderedJson with_payload(const std::string& name, OrderedJson payload) {
    return request(name, {{"payload", std::move(payload)}});
}

struct SessionOptions {
    // Files the program writes may not grow beyond this (a full disk, in effect).
    std::optional<rlim_t> file_size_limit = std::nullopt;
    std::vector<std::string> flags = {};  // such as "--concurrent"
    // Variables passed on from the test's own environment when set, such as
    // DBUS_SESSION_BUS_ADDRESS or SSL_CERT_FILE, and NAME=VALUE entries to set.
    std::vector<std::string> inherit = {};
    std::vector<std::string> environment = {};
};

class CmdSession {
public:
    explicit CmdSession(const fs::path& home, SessionOptions options = {}) {
        ::signal(SIGPIPE, SIG_IGN);  // a program that died must fail the test, not end it
        int to_child[2];
        int from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        // Built before fork: the child only execs.
        const std::string data_home = "XDG_DATA_HOME=" + (home / "data").string();
        const std::string home_var = "HOME=" + home.string();
        const std::string path_var = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "");
        std::vector<std::string> entries = {data_home, home_var, path_var};
        for (const auto& name : options.inherit) {
            if (const char* value = std::getenv(name.c_str())) entries.push_back(name + "=" + value);
        }
        for (const auto& entry : options.environment) entries.push_back(entry);
        std::vector<char*> env;
        for (auto& entry : entries) env.push_back(entry.data());
        env.push_back(nullptr);
        std::vector<char*> argv = {const_cast<char*>(QUIBEL_CMD)};
        for (auto& flag : options.flags) argv.push_back(flag.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            if (options.file_size_limit) {
                // Ignored signals stay ignored across exec, so a write past the
                // limit fails with EFBIG instead of killing the program.
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*options.file_size_limit, *options.file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execve(QUIBEL_CMD, argv.data(), env.data());
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_child_ = to_child[1];
        from_child_ = ::fdopen(from_child[0], "r");
    }

    ~CmdSession() { finish(); }

    // Sends one request and returns its answer line exactly as printed
    // ({"ok":...} or {"err":...}); empty when the program ended instead.
    std::string ask_line(const OrderedJson& request) {
        const std::string line = request.dump() + "\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t step = ::write(to_child_, line.data() + sent, line.size() - sent);
            if (step <= 0) return {};
            sent += static_cast<std::size_t>(step);
        }
        char* buffer = nullptr;
        std::size_t capacity = 0;
        const ssize_t got = ::getline(&buffer, &capacity, from_child_);
        std::string answer = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
        std::free(buffer);
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    // Sends one request without waiting; read_answer() takes its line later.
    void send(const OrderedJson& request) {
        const std::string line = request.dump() + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t step = ::write(to_child_, line.data() + sent, line.size() - sent);
            if (step <= 0) return;
            sent += static_cast<std::size_t>(step);
        }
    }

    OrderedJson read_answer() {
        char* buffer = nullptr;
        std::size_t capacity = 0;
        const ssize_t got = ::getline(&buffer, &capacity, from_child_);
        std::string answer = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
        std::free(buffer);
        if (answer.empty()) return OrderedJson{{"err", "quibel-cmd gave no answer"}};
        return OrderedJson::parse(answer);
    }

    // Sends every request, closes the input and reads the answers to the end
    // (with --concurrent the program answers only then).
    std::vector<std::string> ask_all(const std::vector<OrderedJson>& requests) {
        std::string lines;
        for (const auto& each : requests) lines += each.dump() + "\n";
        for (std::size_t sent = 0; sent < lines.size();) {
            const ssize_t step = ::write(to_child_, lines.data() + sent, lines.size() - sent);
            if (step <= 0) break;
            sent += static_cast<std::size_t>(step);
        }
        ::close(to_child_);
        to_child_ = -1;
        std::vector<std::string> answers;
        char* buffer = nullptr;
        std::size_t capacity = 0;
        for (ssize_t got; (got = ::getline(&buffer, &capacity, from_child_)) > 0;)
            answers.emplace_back(buffer, static_cast<std::size_t>(got) - (buffer[got - 1] == '\n'));
        std::free(buffer);
        return answers;
    }

    OrderedJson ask(const OrderedJson& request) {
        const std::string line = ask_line(request);
        if (line.empty()) return OrderedJson{{"err", "quibel-cmd gave no answer"}};
        return OrderedJson::parse(line);
    }

    // Closes the program's input and returns its exit code.
    int finish() {
        if (pid_ <= 0) return exit_code_;
        if (to_child_ >= 0) ::close(to_child_);
        to_child_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        if (from_child_) std::fclose(from_child_);
        from_child_ = nullptr;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_code_;
    }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    std::FILE* from_child_ = nullptr;
    int exit_code_ = -1;
};

// A temporary HOME with the profile folder $XDG_DATA_HOME/app.quibel.mail.
class ProfileTest : public ::testing::Test {
protected:

    fs::path app_folder() const { return home_ / "data" / "app.quibel.mail"; }
    fs::path settings_path() const { return app_folder() / "settings.json"; }

    void write_settings_file(const std::string& text) {
        fs::create_directories(app_folder());
        test_support::write_file(settings_path(), text);
    }

    // Runs one program over the requests and returns the answer lines.
    std::vector<std::string> run(const std::vector<OrderedJson>& requests) {
        CmdSession session(home_);
        std::vector<std::string> lines;
        for (const auto& each : requests) lines.push_back(session.ask_line(each));
        EXPECT_EQ(session.finish(), 0);
        return lines;
    }

    test_support::TempFolder temp_;
    const fs::path home_ = temp_.path();
};

}  // namespace quibel::testing
