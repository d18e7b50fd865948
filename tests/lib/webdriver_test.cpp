// The program under WebKitWebDriver, as end-to-end tests drive it: the driver
// starts it with "--automation" and works the page and the bridge.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

// Opens a TCP connection to the given port on the loopback address; on a refused connection the
// socket is closed and -1 is returned.
int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Binds to port 0 (left zero by the value-initialised address) so the kernel picks an unused
// loopback port, reads it back and closes the socket; the port is free at that moment but not held
// for the driver.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Runs WebKitWebDriver as a child process on a port of its own and speaks to it over plain HTTP,
// one connection per request.
class Driver {
public:
    Driver() : port_(free_port()) {
        pid_ = fork();
        // In the child: it becomes the driver, and exits with 127 if the exec fails so the child
        // never runs the test body.
        if (pid_ == 0) {
            std::string port = "--port=" + std::to_string(port_);
            execlp("WebKitWebDriver", "WebKitWebDriver", port.c_str(), "--host=127.0.0.1", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Polls up to 250 times at 20 ms, about five seconds, until the driver accepts a
        // connection; if it never does, the constructor still returns and each later send answers
        // with an "error" object.
        for (int tries = 0; tries < 250; ++tries) {
            int fd = connect_loopback(port_);
            if (fd >= 0) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Ends the driver and waits for it, so no child is left behind.
    ~Driver() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    json send(const std::string& method, const std::string& path, const json& body = nullptr) {
        int fd = connect_loopback(port_);
        if (fd < 0) return json{{"error", "no driver"}};
        std::string text = body.is_null() ? "" : body.dump();
        // "Connection: close" lets the reading loop below take the whole response up to the driver
        // closing the connection.
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                              "\r\n\r\n" + text;
        ::send(fd, request.data(), request.size(), 0);
        std::string response;
        char buffer[4096];
        while (ssize_t got = recv(fd, buffer, sizeof buffer, 0)) {
            if (got < 0) break;
            response.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
        auto body_at = response.find("\r\n\r\n");
        // Parses with exceptions off, so a missing or broken body yields a discarded value rather
        // than throwing.
        return json::parse(body_at == std::string::npos ? "" : response.substr(body_at + 4), nullptr, false);
    }

private:
    int port_;
    pid_t pid_ = -1;
};

TEST(WebDriver, DrivesTheProgramAndItsBridge) {
    // Set before the fork so the driver, and the program it starts, inherit it.
    setenv("QUIBEL_PROBE", "stay", 1);
    Driver driver;
    json capabilities = {{"capabilities",
                          {{"alwaysMatch",
                            {{"webkitgtk:browserOptions", {{"binary", QUIBEL_PROBE_PROGRAM}, {"args", {"--automation"}}}}}}}}};
    json session = driver.send("POST", "/session", capabilities);
    ASSERT_TRUE(session["value"].contains("sessionId")) << session.dump();
    std::string base = "/session/" + session["value"]["sessionId"].get<std::string>();

    EXPECT_EQ(driver.send("GET", base + "/url")["value"], "quibel://app/");
    json ready;
    // Polls up to 100 times, 20 ms apart, until the page's root element reads "ready".
    for (int tries = 0; tries < 100 && ready != "ready"; ++tries) {
        ready = driver.send("POST", base + "/execute/sync",
                            {{"script", "return document.getElementById('root').textContent"}, {"args", json::array()}})["value"];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ready, "ready");
    // The async script's callback is arguments[0]; passing it as both resolve and reject handlers
    // returns a rejection's value as the result.
    json answer = driver.send("POST", base + "/execute/async",
                              {{"script", "const done = arguments[0]; window.__QUIBEL__.invoke('nope', {}).then(done, done);"},
                               {"args", json::array()}});
    EXPECT_EQ(answer["value"], "Command nope not found") << answer.dump();
    // Deleting the session has the driver close the program.
    driver.send("DELETE", base);
}

}  // namespace
