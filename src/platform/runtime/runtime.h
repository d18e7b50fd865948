// The task runtime: worker threads (one per processor, made on first use) that
// run command tasks, and the blocking pool (threads made on demand, up to 512)
// that runs network and file jobs. run_blocking moves a job to the pool and
// frees the worker until the job ends. Nothing here knows what a task does.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/runtime/task.h"

namespace quibel::runtime {

// Starts one thread running `body`; throws std::system_error when the system
// cannot make one. Tests pass a starter of their own to make that happen.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class TaskRuntime {
public:
    static constexpr std::size_t kMaxBlockingThreads = 512;

    // The process's runtime, created by the first call. It is never torn
    // down: running tasks and jobs simply end with the process.
    static TaskRuntime& global();
    // Chooses the worker count of global() when called before its first use
    // (the test driver uses it); 0 means one per processor.
    static void set_global_worker_count(std::size_t workers);
    // Chooses how global() starts its threads, when called before its first use.
    static void set_global_thread_starter(ThreadStarter start_thread);
    // The runtime whose worker is running the caller, or null elsewhere.
    static TaskRuntime* current();

    // Starts the workers it can; a runtime left without any starts one at the
    // next spawn, or refuses the work.
    explicit TaskRuntime(std::size_t workers,
                         std::size_t max_blocking_threads = kMaxBlockingThreads,
                         ThreadStarter start_thread = {});
    ~TaskRuntime();  // joins every thread; only for runtimes of our own (tests)
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Starts the task on a worker and forgets it. An exception that escapes
    // the task is written to the standard error stream. False when there is
    // no worker and none can be started: the task is then dropped unrun. Never throws.
    bool spawn(Task<void> task);
    // Runs plain work (no awaiting inside) on a worker, such as answering an
    // asset request. It must not block on the network or on files.
    bool spawn(std::function<void()> work);

    // Resumes a suspended coroutine on a worker.
    void resume_on_worker(std::coroutine_handle<> suspended);
    // Runs a job on a blocking thread, making one when all are busy and the
    // limit allows; otherwise the job waits for the next free one. When no
    // thread exists and none can be made, the job is taken back (destroyed
    // unrun) and the answer is the reason; otherwise the answer is empty.
    std::optional<std::string> run_on_blocking_thread(std::function<void()> job);

    std::size_t worker_count() const { return workers_.size(); }
    std::size_t blocking_thread_count() const;

private:
    void worker_loop();
    void blocking_loop();
    bool has_worker();  // starts one when there is none

    std::mutex worker_mutex_;
    std::condition_variable worker_wake_;
    std::deque<std::coroutine_handle<>> ready_;
    std::vector<std::thread> workers_;

    mutable std::mutex blocking_mutex_;
    std::condition_variable blocking_wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> blocking_threads_;
    std::size_t idle_blocking_ = 0;
    std::size_t max_blocking_;
    ThreadStarter start_thread_;

    bool stopping_ = false;  // guarded by both mutexes
};

namespace detail {

std::string describe_failure(std::exception_ptr failure);

template <class Job>
class BlockingAwaiter {
public:
    using R = std::invoke_result_t<Job&>;

    BlockingAwaiter(TaskRuntime& runtime, Job job) : runtime_(runtime), job_(std::move(job)) {}

    // g++ 12 destroys the captures of a job twice when its awaiter is a
    // temporary inside the co_await expression, so only a named awaiter can be
    // awaited: `auto pending = run_blocking(job); auto outcome = co_await pending;`
    BlockingAwaiter& operator co_await() & { return *this; }
    void operator co_await() && = delete;

    bool await_ready() const noexcept { return false; }
    // False (resume at once, with the reason) when the job could not be handed over.
    bool await_suspend(std::coroutine_handle<> suspended) {
        // Nothing may touch `this` after a hand-over: the job can finish and
        // resume the task on a worker before this function returns.
        auto refused = runtime_.run_on_blocking_thread([this, suspended] {
            try {
                outcome_.emplace(job_());
            } catch (...) {
                outcome_.emplace(ErrorText("The background task stopped unexpectedly: " +
                                           describe_failure(std::current_exception())));
            }
            runtime_.resume_on_worker(suspended);
        });
        if (!refused) return true;
        outcome_.emplace(ErrorText("The background task stopped unexpectedly: " + *refused));
        return false;
    }
    R await_resume() { return std::move(*outcome_); }

private:
    TaskRuntime& runtime_;
    Job job_;
    std::optional<R> outcome_;
};

}  // namespace detail

// `auto pending = run_blocking(job); co_await pending;`: runs `job` (returning a Result<T>) on the
// blocking pool and resumes the awaiting task on a worker with the job's own
// outcome. A job that throws instead gives
// "The background task stopped unexpectedly: {}".
template <class Job>
detail::BlockingAwaiter<Job> run_blocking(Job job) {
    TaskRuntime* runtime = TaskRuntime::current();
    return {runtime ? *runtime : TaskRuntime::global(), std::move(job)};
}

}  // namespace quibel::runtime
