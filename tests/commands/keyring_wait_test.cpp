// A keyring that does not answer (a prompt nobody has answered yet, here a
// daemon held with SIGSTOP) must hold up only the command that needs it: on a
// single worker, cached reads and settings reads still answer meanwhile.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/hooks.h"
#include "platform/runtime/runtime.h"
#include "support/temp_folder.h"

namespace quibel {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

struct Outcome {
    bool ok = false;
    std::string text;
};

class PromiseResponder : public shell::Responder {
public:
    explicit PromiseResponder(std::shared_ptr<std::promise<Outcome>> promise) : promise_(std::move(promise)) {}
    void resolve(std::string json_text) override { promise_->set_value({true, std::move(json_text)}); }
    void reject(std::string message) override { promise_->set_value({false, std::move(message)}); }

private:
    std::shared_ptr<std::promise<Outcome>> promise_;
};

std::future<Outcome> invoke(const std::shared_ptr<shell::StateRegistry>& states, const std::string& name,
                            const Json& arguments) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answered = promise->get_future();
    shell::Call call;
    call.name = name;
    call.body = arguments.dump();
    call.responder = std::make_unique<PromiseResponder>(promise);
    call.states = states;
    EXPECT_TRUE(invoke_handler(std::move(call)));
    return answered;
}

// Holds the test's own keyring daemon still, and lets it go however the test ends.
class StoppedKeyring {
public:
    StoppedKeyring() : pid_(std::atoi(std::getenv("QUIBEL_KEYRING_PID") ? std::getenv("QUIBEL_KEYRING_PID") : "0")) {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~StoppedKeyring() { resume(); }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }
    bool stopped() const { return pid_ > 0; }

private:
    pid_t pid_;
};

TEST(KeyringWaitTest, AStalledKeyringHoldsUpOnlyTheCommandThatNeedsIt) {
    test_support::TempFolder profile;
    ::setenv("XDG_DATA_HOME", profile.path().c_str(), 1);
    runtime::TaskRuntime::set_global_worker_count(1);
    auto states = std::make_shared<shell::StateRegistry>();
    ASSERT_TRUE(setup_app(*states).ok());

    const Json form = {{"id", nullptr},
                       {"displayName", "Ada"},
                       {"email", "ada@example.org"},
                       {"provider", "custom"},
                       {"signature", ""},
                       {"imap", {{"host", "imap.example.org"}, {"port", 993}, {"security", "tls"}}},
                       {"smtp", {{"host", "smtp.example.org"}, {"port", 465}, {"security", "tls"}}},
                       {"imapUsername", "ada"},
                       {"smtpUsername", "ada"},
                       {"password", "secret"}};
    StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped()) << "run under with-keyring";
    auto saving = invoke(states, "save_account", {{"input", form}});

    // Both would wait behind the keyring if its call held the worker or the settings lock.
    auto folders = invoke(states, "get_cached_folders", {{"payload", {{"accountId", "a"}}}});
    auto bootstrap = invoke(states, "bootstrap", Json::object());
    ASSERT_EQ(folders.wait_for(15s), std::future_status::ready) << "a cached read waited for the keyring";
    EXPECT_EQ(folders.get().text, "[]");
    ASSERT_EQ(bootstrap.wait_for(15s), std::future_status::ready) << "the settings waited for the keyring";
    EXPECT_EQ(Json::parse(bootstrap.get().text)["accounts"].size(), 0u);
    EXPECT_EQ(saving.wait_for(0s), std::future_status::timeout);

    keyring.resume();
    ASSERT_EQ(saving.wait_for(60s), std::future_status::ready);
    const Outcome saved = saving.get();
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(Json::parse(saved.text)["accounts"].size(), 1u);
}

}  // namespace
}  // namespace quibel
