#include "platform/runtime/runtime.h"

#include "support/thread_events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quibel::runtime {
namespace {

using test_support::Events;
using test_support::Gate;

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
