// The real program started as a user starts it, over a data folder of the
// test's, with its output kept in files; and the same program attached to a
// WebKitWebDriver session, so the test sees the exit code as well as the page.
// A driven program that ends by itself fails the test that drove it.
// Each run stops only the process it started.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cpp/webdriver_client.h"
#include "support/temp_folder.h"

namespace quibel::testing {

// One start of the program at `program` over `data_home`, its output kept in `logs`,
// without the environment's variables named in `hidden` (a driver's own display).
class ProgramRun {
public:
    ProgramRun(const std::string& program, const std::filesystem::path& data_home, const std::filesystem::path& logs,
               std::optional<int> inspector_port = std::nullopt, const std::vector<std::string>& hidden = {})
        : logs_(logs) {
        std::filesystem::create_directories(logs_);
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const std::string& name : hidden) ::unsetenv(name.c_str());
            ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
            std::vector<const char*> arguments = {program.c_str()};
            if (inspector_port) {
                // The driver attaches through the inspector server; the program must allow automation.
                ::setenv("WEBKIT_INSPECTOR_SERVER", ("127.0.0.1:" + std::to_string(*inspector_port)).c_str(), 1);
                arguments.push_back("--automation");
            }
            arguments.push_back(nullptr);
            if (!::freopen((logs_ / "out").c_str(), "w", stdout) || !::freopen((logs_ / "err").c_str(), "w", stderr)) {
                ::_exit(126);
            }
            ::execv(program.c_str(), const_cast<char* const*>(arguments.data()));
            ::_exit(127);
        }
    }
    ~ProgramRun() {
        if (pid_ > 0 && exit_code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The exit code once the program ended by itself (128 + the signal that
    // ended it); -1 when it still ran after `limit`.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        wait_until([&] { return !running(); }, limit);
        return exit_code_;
    }

    // Whether the process is still there; an end found here keeps its exit code.
    bool running() {
        int status = 0;
        if (exit_code_ < 0 && pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exit_code_ < 0 && pid_ > 0;
    }

    // How the program ended, in words: "exit code 101", "signal 5 (Trace/breakpoint trap)".
    std::string ending() const {
        if (exit_code_ < 0) return "still running";
        if (exit_code_ <= 128) return "exit code " + std::to_string(exit_code_);
        return "signal " + std::to_string(exit_code_ - 128) + " (" + ::strsignal(exit_code_ - 128) + ")";
    }

    pid_t pid() const { return pid_; }
    std::string out() const { return test_support::read_file(logs_ / "out"); }
    std::string err() const { return test_support::read_file(logs_ / "err"); }

private:
    std::filesystem::path logs_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

// The program started for the driver, the driver and the session between them.
class DesktopRun {
public:
    using json = nlohmann::json;

    // The inspector's port is picked free before the program binds it, so another
    // program on the machine may take it in between: then the start is made again.
    DesktopRun(const std::string& program, const std::filesystem::path& data_home, const std::filesystem::path& logs,
               const std::vector<std::string>& hidden = {}) {
        for (int attempt = 1;; ++attempt) {
            inspector_port_ = free_loopback_port();
            program_.emplace(program, data_home, logs, inspector_port_, hidden);
            auto opened = WebDriverSession::open(driver_, attach_to(inspector_port_), std::chrono::seconds(30), &opening_);
            if (opened) session_.emplace(std::move(*opened));
            if (session_ || attempt == 3 || program_->err().find(kPortTaken) == std::string::npos) break;
            program_.reset();
        }
    }
    // Only the test ends the program; one that ended by itself crashed, even when every step passed.
    ~DesktopRun() {
        if (!closed_ && !program_->running()) {
            ADD_FAILURE() << "The program ended by itself (" << program_->ending() << "). Its standard error:\n"
                          << program_->err();
        }
    }
    DesktopRun(const DesktopRun&) = delete;
    DesktopRun& operator=(const DesktopRun&) = delete;

    bool attached() const { return session_.has_value(); }
    const json& opening_answer() const { return opening_; }
    const WebDriverSession& session() const { return *session_; }
    ProgramRun& program() { return *program_; }
    // Ends the driver's session; the program runs on without any automation.
    void detach() { session_.reset(); }
    // A new session on the same program: the engine ends a session whose page's
    // web process died. Whether one could be opened.
    bool reattach() {
        session_.reset();
        auto fresh = WebDriverSession::open(driver_, attach_to(inspector_port_), std::chrono::seconds(30), &opening_);
        if (fresh) session_.emplace(std::move(*fresh));
        return session_.has_value();
    }
    // The program's exit code once the user closed it by other means than the driver.
    int wait_for_the_close() {
        closed_ = true;
        return program_->wait_exit();
    }

    // The title bar's close button, as the user ends the program; its exit code.
    int close_from_the_page() {
        // The click's own answer may be lost with the program it ends.
        if (session_->find("button.window-control-close").empty()) return -2;
        closed_ = true;
        session_->click("button.window-control-close");
        return program_->wait_exit();
    }

private:
    static json attach_to(int inspector_port) {
        return {{"alwaysMatch",
                 {{"webkitgtk:browserOptions", {{"targetAddress", "127.0.0.1:" + std::to_string(inspector_port)}}}}}};
    }

    static constexpr const char* kPortTaken = "Failed to start remote inspector server";

    int inspector_port_ = 0;
    WebDriver driver_;
    std::optional<ProgramRun> program_;
    json opening_;
    std::optional<WebDriverSession> session_;
    bool closed_ = false;
};

}  // namespace quibel::testing
