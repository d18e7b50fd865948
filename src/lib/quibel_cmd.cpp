// quibel-cmd: drives the commands without a window, for tests and benchmarks.
// Runs the setup step on $XDG_DATA_HOME, reads one request per line on stdin,
//   {"cmd": NAME, "args": OBJECT}     (or "bytes": TEXT for a raw-bytes body)
// sends each through invoke_handler and prints one line per answer, in input
// order: {"ok": VALUE} or {"err": TEXT}. By default it waits for each answer
// before sending the next; --concurrent sends every request at once.
// --as-answered sends each request as it is read and prints each answer the
// moment it comes, in the order answered, so a driver can act between them.
// --workers N sets the task runtime's worker count.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/hooks.h"
#include "platform/runtime/runtime.h"
#include "platform/text/json_text.h"

namespace {

using nlohmann::json;

bool print_when_answered = false;
std::mutex print_mutex;

// One answer line, filled once by whichever thread answers the call.
class AnswerSlot {
public:
    void fill(std::string line) {
        std::lock_guard lock(mutex_);
        if (line_) return;
        if (print_when_answered) {
            std::lock_guard printing(print_mutex);
            std::cout << line << std::endl;
        }
        line_ = std::move(line);
        filled_.notify_all();
    }
    std::string wait() {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] { return line_.has_value(); });
        return *line_;
    }

private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<std::string> line_;
};

std::string error_line(const std::string& sentence) {
    return json{{"err", sentence}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

class SlotResponder : public quibel::shell::Responder {
public:
    explicit SlotResponder(std::shared_ptr<AnswerSlot> slot) : slot_(std::move(slot)) {}
    void resolve(std::string json_text) override { slot_->fill("{\"ok\":" + json_text + "}"); }
    void reject(std::string message) override { slot_->fill(error_line(message)); }

private:
    std::shared_ptr<AnswerSlot> slot_;
};

// Sends one request line; the answer lands in the returned slot.
std::shared_ptr<AnswerSlot> send(const std::string& line,
                                 const std::shared_ptr<quibel::shell::StateRegistry>& states) {
    auto slot = std::make_shared<AnswerSlot>();
    auto read = quibel::text::read_json(line);
    if (!read) {
        slot->fill(error_line("quibel-cmd: not a JSON line: " + read.error().text));
        return slot;
    }
    json& request = *read;
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        slot->fill(error_line("quibel-cmd: a request needs \"cmd\" as a string"));
        return slot;
    }
    quibel::shell::Call call;
    call.name = request["cmd"].get<std::string>();
    if (request.contains("bytes") && request["bytes"].is_string()) {
        const auto text = request["bytes"].get<std::string>();
        call.body = quibel::shell::RawBytes(text.begin(), text.end());
    } else {
        call.body = request.contains("args") ? request["args"].dump() : std::string("{}");
    }
    call.responder = std::make_unique<SlotResponder>(slot);
    call.states = states;
    const std::string name = call.name;
    // The shell answers unknown names itself, in these words.
    if (!quibel::invoke_handler(std::move(call))) slot->fill(error_line("Command " + name + " not found"));
    return slot;
}

}  // namespace

int main(int argc, char** argv) {
    bool concurrent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--concurrent") {
            concurrent = true;
        } else if (flag == "--as-answered") {
            concurrent = true;
            print_when_answered = true;
        } else if (flag == "--workers" && i + 1 < argc) {
            quibel::runtime::TaskRuntime::set_global_worker_count(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr,
                         "usage: quibel-cmd [--concurrent | --as-answered] [--workers N] < requests\n");
            return 2;
        }
    }

    auto states = std::make_shared<quibel::shell::StateRegistry>();
    if (auto setup = quibel::setup_app(*states); !setup) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     setup.error().text.c_str());
        return 101;
    }

    std::vector<std::shared_ptr<AnswerSlot>> pending;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto slot = send(line, states);
        if (concurrent) {
            pending.push_back(std::move(slot));
        } else {
            std::cout << slot->wait() << std::endl;
        }
    }
    for (auto& slot : pending) {
        const std::string answer = slot->wait();
        if (!print_when_answered) std::cout << answer << std::endl;
    }
    // Tasks still running would end with the process anyway; none are left.
    std::fflush(stdout);
    std::_Exit(0);
}
