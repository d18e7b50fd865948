// The dispatcher runs in a GTK callback: when no worker thread can be
// started, the call is answered there with a sentence and nothing throws.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <thread>

#include "lib/hooks.h"
#include "platform/runtime/runtime.h"

namespace quibel {
namespace {

class KeptAnswer : public shell::Responder {
public:
    explicit KeptAnswer(std::string& answer) : answer_(answer) {}
    void resolve(std::string json_text) override { answer_ = "ok " + json_text; }
    void reject(std::string message) override { answer_ = "err " + message; }

private:
    std::string& answer_;
};

TEST(DispatchTest, ACommandWithoutAWorkerIsAnsweredNotThrown) {
    runtime::TaskRuntime::set_global_thread_starter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::string answer;
    shell::Call call;
    call.name = "bootstrap";
    call.body = std::string("{}");
    call.responder = std::make_unique<KeptAnswer>(answer);
    call.states = std::make_shared<shell::StateRegistry>();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(invoke_handler(std::move(call)));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, "err The background task stopped unexpectedly: no worker thread could be started");
}

}  // namespace
}  // namespace quibel
