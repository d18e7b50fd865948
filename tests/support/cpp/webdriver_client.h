// A WebKitWebDriver started on a free loopback port, and the few WebDriver
// calls end-to-end tests need (scripts, clicks, typing, keys, screenshots). Speaks plain
// HTTP/1.1 to 127.0.0.1 only; stops only the driver it started.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace quibel::testing {

inline int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port the kernel just handed out and nobody listens on now.
inline int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Asks `ready` every 20 ms until it is true or the limit has passed; says which.
inline bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class WebDriver {
public:
    using json = nlohmann::json;

    WebDriver() : port_(free_loopback_port()) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string port = "--port=" + std::to_string(port_);
            ::execlp("WebKitWebDriver", "WebKitWebDriver", port.c_str(), "--host=127.0.0.1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        wait_until(
            [this] {
                const int fd = connect_loopback(port_);
                if (fd >= 0) ::close(fd);
                return fd >= 0;
            },
            std::chrono::seconds(10));
    }
    ~WebDriver() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // One request on its own connection; null when no answer came.
    json send(const std::string& method, const std::string& path, const json& body = nullptr) const {
        const int fd = connect_loopback(port_);
        if (fd < 0) return nullptr;
        // A program that hangs must fail the test, not stall it.
        timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const std::string text = body.is_null() ? "" : body.dump();
        const std::string request = method + " " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(text.size()) + "\r\n\r\n" + text;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string response;
        char buffer[16384];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            response.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        const auto body_at = response.find("\r\n\r\n");
        json answer = json::parse(body_at == std::string::npos ? "" : response.substr(body_at + 4), nullptr, false);
        if (answer.is_discarded()) return nullptr;
        return answer;
    }

private:
    int port_;
    pid_t pid_ = -1;
};

// One session of a driver; ends it when dropped.
class WebDriverSession {
public:
    using json = nlohmann::json;

    // Tries until the browser side answers (it may still be starting) or the limit passes.
    static std::optional<WebDriverSession> open(const WebDriver& driver, const json& capabilities,
                                                std::chrono::milliseconds limit, json* last_answer = nullptr) {
        json answer;
        const bool opened = wait_until(
            [&] {
                answer = driver.send("POST", "/session", {{"capabilities", capabilities}});
                return answer.is_object() && answer["value"].is_object() && answer["value"].contains("sessionId");
            },
            limit);
        if (last_answer) *last_answer = answer;
        if (!opened) return std::nullopt;
        return WebDriverSession(driver, "/session/" + answer["value"]["sessionId"].get<std::string>());
    }

    WebDriverSession(WebDriverSession&& other) noexcept : driver_(other.driver_), base_(std::move(other.base_)) {
        other.base_.clear();
    }
    ~WebDriverSession() {
        if (!base_.empty()) driver_->send("DELETE", base_);
    }

    // The value of `return ...;` in the page.
    json run(const std::string& script) const {
        return driver_->send("POST", base_ + "/execute/sync", {{"script", script}, {"args", json::array()}})["value"];
    }

    // The value of a script that calls `arguments[0]` with its answer (for promises).
    json run_async(const std::string& script) const {
        return driver_->send("POST", base_ + "/execute/async", {{"script", script}, {"args", json::array()}})["value"];
    }

    // The driver's reference to the first element matching `css`; empty when there is none.
    std::string find(const std::string& css) const {
        json found = driver_->send("POST", base_ + "/element", {{"using", "css selector"}, {"value", css}})["value"];
        if (!found.is_object() || found.empty() || found.contains("error")) return "";
        return found.begin().value().get<std::string>();
    }

    // Clicks the first element matching `css` as the user would; false when there was none.
    bool click(const std::string& css) const {
        const std::string element = find(css);
        if (element.empty()) return false;
        json answer = driver_->send("POST", base_ + "/element/" + element + "/click", json::object());
        return !(answer["value"].is_object() && answer["value"].contains("error"));
    }

    // Empties the first element matching `css` (a text field); false when there was none.
    bool clear(const std::string& css) const {
        const std::string element = find(css);
        if (element.empty()) return false;
        driver_->send("POST", base_ + "/element/" + element + "/clear", json::object());
        return true;
    }

    // Types `text` into the first element matching `css`, after what it holds; false when there was none.
    bool type(const std::string& css, const std::string& text) const {
        const std::string element = find(css);
        if (element.empty()) return false;
        json answer = driver_->send("POST", base_ + "/element/" + element + "/value", {{"text", text}});
        return !(answer["value"].is_object() && answer["value"].contains("error"));
    }

    // Presses and releases each key of `keys` in turn on whatever has focus
    // (WebDriver key values: "\uE00C" is Escape).
    void press_keys(const std::string& keys) const {
        json steps = json::array();
        for (std::size_t at = 0; at < keys.size();) {
            // One UTF-8 character a key.
            const auto lead = static_cast<unsigned char>(keys[at]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const std::string key = keys.substr(at, length);
            steps.push_back({{"type", "keyDown"}, {"value", key}});
            steps.push_back({{"type", "keyUp"}, {"value", key}});
            at += length;
        }
        perform({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}});
    }

    // A primary-button click at a point of the page's viewport, in CSS pixels.
    void click_at(int x, int y) const {
        perform({{{"type", "pointer"},
                  {"id", "mouse"},
                  {"parameters", {{"pointerType", "mouse"}}},
                  {"actions",
                   {{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", 0}},
                    {{"type", "pointerDown"}, {"button", 0}},
                    {{"type", "pointerUp"}, {"button", 0}}}}}});
    }

    void reload() const { driver_->send("POST", base_ + "/refresh", json::object()); }

    // Sets the window's outer size in CSS pixels.
    void resize_window(int width, int height) const {
        driver_->send("POST", base_ + "/window/rect", {{"width", width}, {"height", height}});
    }

    // The window's picture as Base64 PNG text, empty on failure.
    std::string screenshot_base64() const {
        json shot = driver_->send("GET", base_ + "/screenshot")["value"];
        return shot.is_string() ? shot.get<std::string>() : "";
    }

    json get(const std::string& what) const { return driver_->send("GET", base_ + what)["value"]; }

private:
    void perform(const json& sources) const {
        driver_->send("POST", base_ + "/actions", {{"actions", sources}});
        driver_->send("DELETE", base_ + "/actions");
    }

    WebDriverSession(const WebDriver& driver, std::string base) : driver_(&driver), base_(std::move(base)) {}
    const WebDriver* driver_;
    std::string base_;
};

}  // namespace quibel::testing
