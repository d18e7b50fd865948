// The dispatcher: matches the name and starts the command as a detached task.
// It runs in a GTK callback, so nothing may escape it: a command that cannot
// be started is answered here.
#include "lib/command_list.h"
#include "lib/hooks.h"
#include "platform/runtime/runtime.h"

namespace quibel {

namespace {

// Lets the dispatcher answer a call whose task never ran.
class KeptResponder final : public shell::Responder {
public:
    explicit KeptResponder(std::shared_ptr<shell::Responder> target) : target_(std::move(target)) {}
    void resolve(std::string json_text) override { target_->resolve(std::move(json_text)); }
    void reject(std::string message) override { target_->reject(std::move(message)); }

private:
    std::shared_ptr<shell::Responder> target_;
};

}  // namespace

bool invoke_handler(shell::Call&& call) {
    const CommandStart start = find_command(call.name);
    if (!start) return false;  // the shell answers "Command {} not found"
    std::shared_ptr<shell::Responder> responder = std::move(call.responder);
    try {
        call.responder = std::make_unique<KeptResponder>(responder);
        if (runtime::TaskRuntime::global().spawn(start(std::move(call)))) return true;
        responder->reject("The background task stopped unexpectedly: no worker thread could be started");
    } catch (const std::exception& error) {
        responder->reject(std::string("The background task stopped unexpectedly: ") + error.what());
    }
    return true;
}

}  // namespace quibel
