/*
 * Exercises TaskRuntime, which runs spawned coroutine tasks and plain functions on a fixed number
 * of workers and runs run_blocking jobs on separate blocking threads up to a limit. The tests
 * check that waiting tasks leave workers free, that job results and exceptions arrive as values or
 * error sentences, and that a task resumes on a worker. Thread-start failures are simulated
 * through an injected ThreadStarter, RationedThreads. run_to_end and await_job wrap a task so the
 * test thread can block on Events until it has a result.
 */
#include "platform/runtime/runtime.h"

#include "support/thread_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

namespace quibel::runtime {
namespace {

// Used where a test replaces only the thread starter and keeps the runtime's default limit.
constexpr std::size_t kMaxBlocking = TaskRuntime::kMaxBlockingThreads;

using test_support::Events;
using test_support::Gate;

// The job holds its blocking thread at the gate until the test opens it. started counts jobs that
// are running, and answered counts tasks that resumed with the value 7.
Task<void> slow_command(Events& started, Gate& gate, Events& answered) {
    auto pending = run_blocking([&]() -> Result<int> {
        started.raise();
        gate.pass();
        return 7;
    });
    auto outcome = co_await pending;
    if (outcome.ok() && *outcome == 7) answered.raise();
}

// Awaits no job, so it needs only a worker to finish.
Task<void> cached_read(Events& answered) {
    answered.raise();
    co_return;
}

// Both workers must stay free while three jobs wait at the gate. The coroutine and the plain
// function must therefore both finish before the gate opens, and afterwards there must be at least
// one blocking thread per job.
TEST(TaskRuntimeTest, CommandsWaitingForJobsLeaveTheWorkersFree) {
    TaskRuntime runtime(2);
    Events started, slow_answered, quick_answered;
    Gate gate;
    for (int i = 0; i < 3; ++i) runtime.spawn(slow_command(started, gate, slow_answered));
    ASSERT_TRUE(started.wait_for(3)) << "three jobs must run at once on two workers";

    runtime.spawn(cached_read(quick_answered));
    runtime.spawn(std::function<void()>([&] { quick_answered.raise(); }));
    EXPECT_TRUE(quick_answered.wait_for(2)) << "quick work must not wait for the jobs";
    EXPECT_EQ(slow_answered.count(), 0);

    gate.open();
    EXPECT_TRUE(slow_answered.wait_for(3));
    EXPECT_GE(runtime.blocking_thread_count(), 3u);
}

// Spawns a wrapper task that stores the inner task's result and raises done. The test thread
// blocks in wait_for until that happens, then moves the stored value out.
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

// Turns a job into a task whose result is the job's Result<int>, so run_to_end can wait for it.
template <class Job>
Task<Result<int>> await_job(Job job) {
    auto pending = run_blocking(std::move(job));
    co_return co_await pending;
}

TEST(TaskRuntimeTest, JobOutcomesPassThroughAndADeadJobBecomesASentence) {
    TaskRuntime runtime(1);
    struct Case {
        const char* name;
        std::function<Result<int>()> job;
        std::string expected;  // "" for the value 42
    };
    // A thrown std::exception has its what() text placed after "the job failed with". Any other
    // thrown value gives "the job ended without a result". Both share the prefix shown.
    const std::vector<Case> cases = {
        {"value", [] { return Result<int>(42); }, ""},
        {"error", [] { return Result<int>(ErrorText("That account no longer exists.")); },
         "That account no longer exists."},
        {"throws", []() -> Result<int> { throw std::runtime_error("socket closed"); },
         "The background task stopped unexpectedly: the job failed with socket closed"},
        {"throws something odd", []() -> Result<int> { throw 5; },
         "The background task stopped unexpectedly: the job ended without a result"},
    };
    // One single-worker runtime serves every row in turn, so each row also checks that the
    // previous job left the runtime usable.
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

// Records the job thread's id, then checks after resuming that current() names this runtime and
// that the thread differs from the job's.
Task<bool> resumes_off_the_job_thread(TaskRuntime& runtime) {
    std::thread::id job_thread;
    auto pending = run_blocking([&] {
        job_thread = std::this_thread::get_id();
        return Result<void>();
    });
    auto nothing = co_await pending;
    co_return nothing.ok() && TaskRuntime::current() == &runtime &&
        std::this_thread::get_id() != job_thread;
}

TEST(TaskRuntimeTest, AfterAJobTheTaskResumesOnAWorkerOfItsRuntime) {
    TaskRuntime runtime(2);
    EXPECT_TRUE(run_to_end(runtime, resumes_off_the_job_thread(runtime)));
}

// Jobs of real commands capture records by value; their copies must be
// destroyed exactly once (a temporary awaiter would free them twice).
Task<Result<std::string>> join_folder_paths(std::string account, std::string folder) {
    // Captures both strings by value, so the job owns copies that must be destroyed once when the
    // job ends.
    auto pending = run_blocking([account, folder] {
        return Result<std::string>(account + "/" + folder);
    });
    auto joined = co_await pending;
    // A failed first job is returned unchanged and the second job never starts.
    if (!joined) co_return joined;
    // The init-capture copies the joined text into the second job, again by value.
    auto again = run_blocking([joined = *joined] { return Result<std::string>(joined + "/"); });
    co_return co_await again;
}

TEST(TaskRuntimeTest, JobsCapturingTextByValueEndCleanly) {
    TaskRuntime runtime(2);
    // Strings of 200 and 300 characters exceed the in-object buffer of common standard libraries,
    // so the captured copies own heap memory.
    const std::string account(200, 'a'), folder(300, 'f');
    auto outcome = run_to_end(runtime, join_folder_paths(account, folder));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, account + "/" + folder + "/");
}

// Starts threads while `allowed` lasts, then fails as a system out of threads does.
class RationedThreads {
public:
    // allowed_ is the number of thread starts still permitted.
    explicit RationedThreads(int allowed) : allowed_(allowed) {}
    ThreadStarter starter() {
        return [this](std::function<void()> body) {
            // fetch_sub returns the value before the decrement. With allowed 1, the first start
            // sees 1 and succeeds, and the next sees 0 and throws. Each refused start pushes the
            // counter further below zero, which is why allow assigns instead of adding.
            if (allowed_.fetch_sub(1) <= 0)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
    }
    void allow(int more) { allowed_ = more; }

private:
    std::atomic<int> allowed_;
};

TEST(TaskRuntimeTest, AJobWithoutAThreadIsTakenBackAndAnsweredAsASentence) {
    RationedThreads threads(1);  // the worker only
    // The only permitted start goes to the single worker, so the job's thread start fails.
    TaskRuntime runtime(1, kMaxBlocking, threads.starter());
    bool ran = false;
    auto outcome = run_to_end(runtime, await_job([&] {
                                  ran = true;
                                  return Result<int>(1);
                              }));
    ASSERT_FALSE(outcome.ok());
    // The text of the system_error follows "could not start a thread: ".
    EXPECT_EQ(outcome.error().text,
              "The background task stopped unexpectedly: could not start a thread: Resource temporarily unavailable");
    EXPECT_FALSE(ran) << "a job taken back must never run";

    threads.allow(1);  // the system recovers: the next job gets its thread
    auto later = run_to_end(runtime, await_job([] { return Result<int>(2); }));
    ASSERT_TRUE(later.ok()) << later.error().text;
    EXPECT_EQ(*later, 2);
}

// Beyond the limit, or when the system makes no more threads, a job waits
// for a busy thread rather than failing.
TEST(TaskRuntimeTest, JobsBeyondTheThreadsAtHandWaitForABusyOne) {
    // threads is both the number of jobs expected to run at once and the expected blocking thread
    // count, before and after the gate opens.
    struct Row {
        const char* label;
        std::size_t max_blocking;
        int threads_allowed;  // the worker's included
        int commands;
        std::size_t threads;
    };
    // In the first row, the limit of 2 makes three commands share two threads. In the second, two
    // starts cover the worker and one blocking thread, so two commands share that one thread.
    const Row rows[] = {
        {"at the limit", 2, 100, 3, 2},
        {"no thread to be had", kMaxBlocking, 2, 2, 1},
    };
    for (const auto& row : rows) {
        RationedThreads threads(row.threads_allowed);
        TaskRuntime runtime(1, row.max_blocking, threads.starter());
        Events started, answered;
        Gate gate;
        for (int i = 0; i < row.commands; ++i) runtime.spawn(slow_command(started, gate, answered));
        // Waits only for the jobs that can run at once; the rest stay queued behind them.
        ASSERT_TRUE(started.wait_for(static_cast<int>(row.threads))) << row.label;
        EXPECT_EQ(runtime.blocking_thread_count(), row.threads) << row.label;
        gate.open();
        EXPECT_TRUE(answered.wait_for(row.commands)) << row.label;
        // The count is unchanged after all commands are answered, so the queued jobs reused busy
        // threads and no new ones were started.
        EXPECT_EQ(runtime.blocking_thread_count(), row.threads) << row.label;
    }
}

// With zero starts allowed, the constructor gets no worker and writes one line to stderr. While no
// worker exists, spawn returns false for both kinds of work. After allow(1), spawn succeeds and
// the task runs, and a count of 1 shows the refused work never ran.
TEST(TaskRuntimeTest, WithoutAnyWorkerATaskIsRefusedUnrun) {
    RationedThreads threads(0);
    ::testing::internal::CaptureStderr();
    TaskRuntime runtime(2, kMaxBlocking, threads.starter());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Quibel: could not start a thread: Resource temporarily unavailable\n");
    Events answered;
    EXPECT_FALSE(runtime.spawn(cached_read(answered)));
    EXPECT_FALSE(runtime.spawn(std::function<void()>([&] { answered.raise(); })));
    threads.allow(1);
    EXPECT_TRUE(runtime.spawn(cached_read(answered)));
    EXPECT_TRUE(answered.wait_for(1));
    EXPECT_EQ(answered.count(), 1);
}

}  // namespace
}  // namespace quibel::runtime
