// The six commands answer the sentence of a broken lock, and each needs only
// its own lock: a broken settings lock leaves the cached reads working and a
// broken cache lock leaves the settings commands working.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/runtime/runtime.h"
#include "store/app_state.h"
#include "support/temp_folder.h"

namespace quibel::commands {
namespace {

// What a command answered: ok is true when the responder resolved and false when it rejected, and
// text holds the JSON or the refusal message.
struct Outcome {
    bool ok = false;
    std::string text;
};

// Hands the command's one answer to the waiting test thread through the promise; a second answer
// on the same responder would make set_value throw std::future_error.
class PromiseResponder : public shell::Responder {
public:
    explicit PromiseResponder(std::promise<Outcome>& promise) : promise_(promise) {}
    void resolve(std::string json_text) override {
        promise_.set_value({true, std::move(json_text)});
    }
    void reject(std::string message) override { promise_.set_value({false, std::move(message)}); }

private:
    // Refers to the promise on call()'s stack, which call() keeps alive by waiting on its future
    // before it returns.
    std::promise<Outcome>& promise_;
};

using Start = runtime::Task<void> (*)(shell::Call);

// One row per command: how to start it, the body it is called with and which of the two locks it
// depends on.
struct Command {
    const char* name;
    Start start;
    const char* arguments;
    bool uses_settings;  // otherwise the cache
};

// Each body must be accepted by its command, since the half not hit by the broken lock is expected
// to resolve with exactly these arguments.
const std::vector<Command> kCommands = {
    {"bootstrap", start_bootstrap, "{}", true},
    {"remember_selection", start_remember_selection, R"({"payload":{"folder":"INBOX"}})", true},
    {"update_settings", start_update_settings, R"({"payload":{"settings":{}}})", true},
    {"get_cached_folders", start_get_cached_folders, R"({"payload":{"accountId":"a"}})", false},
    {"get_cached_messages", start_get_cached_messages,
     R"({"payload":{"accountId":"a","folder":"INBOX"}})", false},
    {"get_starred", start_get_starred, R"({"payload":{"accountId":"a"}})", false},
};

class StartupLocksTest : public ::testing::Test {
protected:
    // Each test gets a fresh AppState: the cache opens on ":memory:" and the settings path points
    // into the temp folder, where no file exists yet.
    void SetUp() override {
        auto db = open_cache_database(":memory:");
        ASSERT_TRUE(db.ok());
        state_ = std::make_shared<AppState>(folder_ / "settings.json", AppConfig{}, std::move(*db));
        // Registering the state is what lets the commands reach it through Call::states.
        states_->manage(state_);
    }

    // Runs one command to its answer: the task is spawned on runtime_ and the test thread blocks
    // in get() until the responder resolves or rejects, so a command that never answers hangs the
    // test.
    Outcome call(const Command& command) {
        std::promise<Outcome> promise;
        auto answered = promise.get_future();
        shell::Call made;
        made.name = command.name;
        made.body = std::string(command.arguments);
        made.responder = std::make_unique<PromiseResponder>(promise);
        made.states = states_;
        runtime_.spawn(command.start(std::move(made)));
        return answered.get();
    }

    // A holder that leaves by an exception breaks the lock for good.
    template <class Lock>
    static void break_lock(Lock lock) {
        // The guard is still alive when the exception is thrown, so it is released during
        // unwinding; the catch keeps the exception out of the test, and ASSERT_TRUE leaves
        // break_lock early if the lock was not obtained.
        try {
            auto held = lock();
            ASSERT_TRUE(held.ok());
            throw std::runtime_error("holder died");
        } catch (const std::runtime_error&) {
        }
    }

    // Members are destroyed in reverse order: state_ and states_ first, then runtime_, and folder_
    // last.
    test_support::TempFolder folder_;
    runtime::TaskRuntime runtime_{2};
    std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
    std::shared_ptr<AppState> state_;
};

TEST_F(StartupLocksTest, ABrokenSettingsLockStopsOnlyTheSettingsCommands) {
    break_lock([&] { return state_->lock_settings(); });
    for (const auto& command : kCommands) {
        const auto outcome = call(command);
        // With the settings lock broken, the three settings commands must reject and the three
        // cache reads must still resolve.
        EXPECT_EQ(outcome.ok, !command.uses_settings) << command.name << ": " << outcome.text;
        if (command.uses_settings) {
            EXPECT_EQ(outcome.text, "Your settings are temporarily unavailable.") << command.name;
        }
    }
    // Neither bootstrap nor update_settings may have written the settings file while its lock was
    // broken.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "settings.json"));
}

TEST_F(StartupLocksTest, ABrokenCacheLockStopsOnlyTheCachedReads) {
    break_lock([&] { return state_->lock_db(); });
    for (const auto& command : kCommands) {
        const auto outcome = call(command);
        // The reverse split: the settings commands resolve and the cache reads reject with the
        // cache's own message.
        EXPECT_EQ(outcome.ok, command.uses_settings) << command.name << ": " << outcome.text;
        if (!command.uses_settings) {
            EXPECT_EQ(outcome.text, "The local mail cache is temporarily unavailable.")
                << command.name;
        }
    }
}

}  // namespace
}  // namespace quibel::commands
