// A scripted server on 127.0.0.1 for faults that real servers do not make.
// The script is a list of lines, one connection, played in order:
//   "S: text"   send text + CRLF; "$" at the start stands for the tag of the
//               client's last line, "%" for the oldest client line not yet
//               answered by "$" or "%" (pipelined commands, tagged protocols only)
//   "C: text"   read one client line; after its tag (tagged protocols) it must
//               start with text (a mismatch is recorded and ends the script)
//   "L: text"   read one client line that must equal text (literal data)
//   "DATA"      read message lines up to the lone "." (SMTP)
//   "RAW: text" send text exactly (no CRLF added)
//   "WAIT: ms"  pause that many milliseconds (a slow or trickling server)
//   "DROP"      close the connection at once
//   "SILENT"    send nothing more and wait until the client goes away
// Client lines read by C:, DATA and SILENT are recorded for later checks.
// Once the client has gone, call finish() before those checks: the script may
// not yet have read the client's last lines.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quibel::testing {

// Whether client lines begin with a tag (IMAP) or not (SMTP).
enum class Tags { leading, none };

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> script, Tags tags = Tags::leading)
        : script_(std::move(script)), tags_(tags) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }
    // Waits until the script has played out; it does once the client closed its end.
    // A client that never connected is not waited for: by then its connection
    // would already be queued on the listener.
    void finish() {
        finishing_ = true;
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
    }
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string mismatch() const {
        std::lock_guard lock(mutex_);
        return mismatch_;
    }
    bool saw(const std::string& needle) const {
        for (const auto& line : received())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }
    bool saw_prefix(const std::string& prefix) const {
        for (const auto& line : received())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    bool wait_readable(int fd) {
        while (!stopping_) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0) return true;
        }
        return false;
    }

    bool wait_for_client() {
        while (!stopping_) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0) return true;
            if (finishing_) return false;
        }
        return false;
    }

    bool read_line(int fd, std::string& line) {
        line.clear();
        for (;;) {
            auto end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                pending_.erase(0, end + 1);
                return true;
            }
            if (!wait_readable(fd)) return false;
            char chunk[4096];
            long got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            pending_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void serve() {
        play();
        std::lock_guard lock(mutex_);
        done_ = true;
        ended_.notify_all();
    }

    void play() {
        if (!wait_for_client()) return;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string tag = "*";
        std::deque<std::string> unanswered;
        for (const auto& step : script_) {
            if (step.rfind("S: ", 0) == 0 || step.rfind("RAW: ", 0) == 0) {
                bool raw = step[0] == 'R';
                std::string text = step.substr(raw ? 5 : 3);
                if (!raw && text.rfind("$", 0) == 0) {
                    text = tag + text.substr(1);
                    unanswered.clear();
                } else if (!raw && text.rfind("%", 0) == 0 && !unanswered.empty()) {
                    text = unanswered.front() + text.substr(1);
                    unanswered.pop_front();
                }
                if (!raw) text += "\r\n";
                ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            } else if (step.rfind("C: ", 0) == 0) {
                std::string line;
                if (!read_line(fd, line)) break;
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(line);
                }
                std::string rest = line;
                if (tags_ == Tags::leading) {
                    auto blank = line.find(' ');
                    tag = line.substr(0, blank);
                    unanswered.push_back(tag);
                    rest = blank == std::string::npos ? "" : line.substr(blank + 1);
                }
                if (rest.rfind(step.substr(3), 0) != 0) {
                    std::lock_guard lock(mutex_);
                    mismatch_ = "expected \"" + step.substr(3) + "\", got \"" + line + "\"";
                    break;
                }
            } else if (step.rfind("L: ", 0) == 0 || step == "L:") {
                std::string line;
                if (!read_line(fd, line)) break;
                const std::string expected = step.substr(std::min<std::size_t>(3, step.size()));
                if (line != expected) {
                    std::lock_guard lock(mutex_);
                    mismatch_ = "expected line \"" + expected + "\", got \"" + line + "\"";
                    break;
                }
            } else if (step == "DATA") {
                std::string line;
                while (read_line(fd, line)) {
                    {
                        std::lock_guard lock(mutex_);
                        received_.push_back(line);
                    }
                    if (line == ".") break;
                }
            } else if (step.rfind("WAIT: ", 0) == 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(step.substr(6)));
                while (!stopping_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (step == "DROP") {
                break;
            } else if (step == "SILENT") {
                std::string line;
                while (read_line(fd, line)) {
                    std::lock_guard lock(mutex_);
                    received_.push_back(line);
                }
                break;
            }
        }
        ::close(fd);
    }

    std::vector<std::string> script_;
    Tags tags_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finishing_{false};
    std::thread thread_;
    std::string pending_;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::string mismatch_;
    std::condition_variable ended_;
    bool done_ = false;
};

}  // namespace quibel::testing
