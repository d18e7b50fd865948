#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibel::runtime {
namespace {

using namespace std::chrono_literals;

// A count that threads raise and a test waits on. The timeout only keeps a
// broken runtime from hanging the suite; nothing here measures speed.
class Events {
public:
    void raise() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

Task<void> slow_command(Events& started, Gate& gate, Events& answered) {
    auto outcome = co_await run_blocking([&]() -> Result<int> {
        started.raise();
        gate.pass();
        return 7;
    });
    if (outcome.ok() && *outcome == 7) answered.raise();
}

Task<void> cached_read(Events& answered) {
    answered.raise();
    co_return;
}

TEST(TaskRuntimeTest, CommandsWaitingForJobsLeaveTheWorkersFree) {
    TaskRuntime runtime(2);
    Events started, slow_answered, quick_answered;
    Gate gate;
    for (int i = 0; i < 3; ++i) runtime.spawn(slow_command(started, gate, slow_answered));
    ASSERT_TRUE(started.wait_for(3)) << "three jobs must run at once on two workers";

    runtime.spawn(cached_read(quick_answered));
    EXPECT_TRUE(quick_answered.wait_for(1)) << "a quick command must not wait for the jobs";
    EXPECT_EQ(slow_answered.count(), 0);

    gate.open();
    EXPECT_TRUE(slow_answered.wait_for(3));
    EXPECT_GE(runtime.blocking_thread_count(), 3u);
}

template <class T>
T run_to_end(TaskRuntime& runtime, Task<T> task) {
    std::optional<T> result;
    Events done;
    auto outer = [](Task<T> inner, std::optional<T>& out, Events& finished) -> Task<void> {
        out.emplace(co_await inner);
        finished.raise();
    };
    runtime.spawn(outer(std::move(task), result, done));
    EXPECT_TRUE(done.wait_for(1));
    return std::move(*result);
}

template <class Job>
Task<Result<int>> await_job(Job job) {
    co_return co_await run_blocking(std::move(job));
}

TEST(TaskRuntimeTest, JobOutcomesPassThroughAndADeadJobBecomesASentence) {
    TaskRuntime runtime(1);
    struct Case {
        const char* name;
        std::function<Result<int>()> job;
        std::string expected;  // "" for the value 42
    };
    const std::vector<Case> cases = {
        {"value", [] { return Result<int>(42); }, ""},
        {"error", [] { return Result<int>(ErrorText("That account no longer exists.")); },
         "That account no longer exists."},
        {"throws", []() -> Result<int> { throw std::runtime_error("socket closed"); },
         "The background task stopped unexpectedly: the job failed with socket closed"},
        {"throws something odd", []() -> Result<int> { throw 5; },
         "The background task stopped unexpectedly: the job ended without a result"},
    };
    for (const auto& row : cases) {
        auto outcome = run_to_end(runtime, await_job(row.job));
        if (row.expected.empty()) {
            ASSERT_TRUE(outcome.ok()) << row.name;
            EXPECT_EQ(*outcome, 42) << row.name;
        } else {
            ASSERT_FALSE(outcome.ok()) << row.name;
            EXPECT_EQ(outcome.error().text, row.expected) << row.name;
        }
    }
}

Task<bool> resumes_off_the_job_thread(TaskRuntime& runtime) {
    std::thread::id job_thread;
    auto nothing = co_await run_blocking([&] {
        job_thread = std::this_thread::get_id();
        return Result<void>();
    });
    co_return nothing.ok() && TaskRuntime::current() == &runtime &&
        std::this_thread::get_id() != job_thread;
}

TEST(TaskRuntimeTest, AfterAJobTheTaskResumesOnAWorkerOfItsRuntime) {
    TaskRuntime runtime(2);
    EXPECT_TRUE(run_to_end(runtime, resumes_off_the_job_thread(runtime)));
}

TEST(TaskRuntimeTest, BlockingThreadsStopAtTheirLimitAndTheRestQueue) {
    TaskRuntime runtime(1, 2);
    Events started, answered;
    Gate gate;
    for (int i = 0; i < 3; ++i) runtime.spawn(slow_command(started, gate, answered));
    ASSERT_TRUE(started.wait_for(2));
    EXPECT_EQ(runtime.blocking_thread_count(), 2u);
    gate.open();
    EXPECT_TRUE(answered.wait_for(3));
    EXPECT_EQ(runtime.blocking_thread_count(), 2u);
}

}  // namespace
}  // namespace quibel::runtime
