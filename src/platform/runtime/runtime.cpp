/*
 * Runs coroutine tasks on worker threads that take suspended handles from a shared queue, and runs
 * blocking jobs on a pool that grows on demand up to a limit. spawn wraps a task in a self-freeing
 * coroutine and queues its handle; each worker resumes one handle at a time with the lock
 * released. run_on_blocking_thread queues a job and starts a new thread when waiting jobs
 * outnumber idle threads. Each thread records its runtime in a thread-local so current() can find
 * it. The destructor sets stopping_ under both mutexes, wakes every thread and joins the blocking
 * threads before the workers.
 */
#include "platform/runtime/runtime.h"

#include <atomic>
#include <cstdio>
#include <system_error>

namespace quibel::runtime {

namespace {

// Set by each worker and blocking thread on entry, so a run_blocking started on one of them uses
// this runtime rather than global().
thread_local TaskRuntime* current_runtime = nullptr;
std::atomic<std::size_t> global_worker_count{0};
ThreadStarter global_thread_starter;  // set, if at all, before global() is first used

std::thread start_plain_thread(std::function<void()> body) { return std::thread(std::move(body)); }

// The system's reason, for a sentence.
std::string thread_failure(const std::system_error& error) {
    return std::string("could not start a thread: ") + error.code().message();
}

// Runs a spawned task to its end; the frame frees itself afterwards.
struct Detached {
    struct promise_type {
        Detached get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        // Suspended at creation, so the task starts only when spawn hands the handle to a worker,
        // not on the spawning thread.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Not suspending at the end frees the frame, and with it the moved-in task, as soon as the
        // body finishes.
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
    std::coroutine_handle<> handle;
};

Detached run_detached(Task<void> task) {
    try {
        co_await task;
    } catch (...) {
        std::fprintf(stderr, "Quibel: a task ended abnormally: %s\n",
                     detail::describe_failure(std::current_exception()).c_str());
    }
}

}  // namespace

std::string detail::describe_failure(std::exception_ptr failure) {
    // Rethrowing is the only way to inspect an exception_ptr; an exception not derived from
    // std::exception gets the generic sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return std::string("the job failed with ") + error.what();
    } catch (...) {
        return "the job ended without a result";
    }
}

TaskRuntime& TaskRuntime::global() {
    // Built once, with thread-safe static initialisation, on the first call and never deleted;
    // hardware_concurrency may report 0, which then gives one worker.
    static TaskRuntime* runtime = [] {
        std::size_t workers = global_worker_count.load();
        if (workers == 0) workers = std::thread::hardware_concurrency();
        return new TaskRuntime(workers == 0 ? 1 : workers, kMaxBlockingThreads, global_thread_starter);
    }();
    return *runtime;
}

void TaskRuntime::set_global_worker_count(std::size_t workers) { global_worker_count = workers; }

void TaskRuntime::set_global_thread_starter(ThreadStarter start_thread) {
    global_thread_starter = std::move(start_thread);
}

TaskRuntime* TaskRuntime::current() { return current_runtime; }

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t max_blocking_threads, ThreadStarter start_thread)
    : max_blocking_(max_blocking_threads == 0 ? 1 : max_blocking_threads),
      start_thread_(start_thread ? std::move(start_thread) : ThreadStarter(start_plain_thread)) {
    if (workers == 0) workers = 1;
    workers_.reserve(workers);
    // Workers started here block on this mutex in worker_loop until every start in the loop has
    // been attempted.
    std::lock_guard lock(worker_mutex_);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            workers_.push_back(start_thread_([this] { worker_loop(); }));
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "Quibel: %s\n", thread_failure(error).c_str());
            break;  // fewer workers still run every task
        }
    }
}

bool TaskRuntime::has_worker() {
    std::lock_guard lock(worker_mutex_);
    if (!workers_.empty()) return true;
    try {
        workers_.push_back(start_thread_([this] { worker_loop(); }));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

TaskRuntime::~TaskRuntime() {
    {
        std::scoped_lock both(worker_mutex_, blocking_mutex_);
        // Set under both mutexes because each loop reads it while holding only its own.
        stopping_ = true;
    }
    worker_wake_.notify_all();
    blocking_wake_.notify_all();
    for (auto& thread : blocking_threads_) thread.join();
    for (auto& thread : workers_) thread.join();
}

bool TaskRuntime::spawn(Task<void> task) {
    if (!has_worker()) return false;  // the task goes unrun with `task`
    resume_on_worker(run_detached(std::move(task)).handle);
    return true;
}

bool TaskRuntime::spawn(std::function<void()> work) {
    // The work is a parameter, not a capture, so it is moved into the coroutine frame and outlives
    // this call.
    return spawn([](std::function<void()> body) -> Task<void> {
        body();
        co_return;
    }(std::move(work)));
}

void TaskRuntime::resume_on_worker(std::coroutine_handle<> suspended) {
    {
        std::lock_guard lock(worker_mutex_);
        ready_.push_back(suspended);
    }
    worker_wake_.notify_one();
}

std::optional<std::string> TaskRuntime::run_on_blocking_thread(std::function<void()> job) {
    std::unique_lock lock(blocking_mutex_);
    if (stopping_) return std::string("the program is stopping");
    jobs_.push_back(std::move(job));
    // Idle threads that were woken but have not yet claimed a job still count
    // as idle, so compare against the waiting jobs, not against zero.
    if (jobs_.size() > idle_blocking_ && blocking_threads_.size() < max_blocking_) {
        // Example: two idle threads and three waiting jobs give 3 > 2, so a thread starts while
        // under max_blocking_; it sees the job at its first wait check, so no notify is needed on
        // this path.
        try {
            blocking_threads_.push_back(start_thread_([this] { blocking_loop(); }));
            return std::nullopt;
        } catch (const std::system_error& error) {
            // A thread that exists takes the job once it is free; without
            // one, the job goes back before its awaiter resumes and unwinds.
            if (blocking_threads_.empty()) {
                // Moved out so the job and its captures are destroyed at return, after the unlock,
                // not under blocking_mutex_.
                std::function<void()> taken_back = std::move(jobs_.back());
                jobs_.pop_back();
                lock.unlock();
                return thread_failure(error);
            }
        }
    }
    blocking_wake_.notify_one();
    return std::nullopt;
}

std::size_t TaskRuntime::blocking_thread_count() const {
    std::lock_guard lock(blocking_mutex_);
    return blocking_threads_.size();
}

void TaskRuntime::worker_loop() {
    current_runtime = this;
    std::unique_lock lock(worker_mutex_);
    for (;;) {
        worker_wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
        if (stopping_) return;
        auto next = ready_.front();
        ready_.pop_front();
        // Released while the coroutine runs, since it may call resume_on_worker or spawn, which
        // take this mutex, and so other workers can take handles meanwhile.
        lock.unlock();
        next.resume();
        lock.lock();
    }
}

void TaskRuntime::blocking_loop() {
    // Blocking threads belong to this runtime too, so that a task that
    // awaits run_blocking from one of them still resumes here.
    current_runtime = this;
    std::unique_lock lock(blocking_mutex_);
    for (;;) {
        // Counted idle for the whole wait, including after waking until the decrement below;
        // run_on_blocking_thread compares waiting jobs against this count.
        ++idle_blocking_;
        blocking_wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_blocking_;
        if (stopping_) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // A throwing job is reported and the thread stays in the pool for the next job.
        try {
            job();
        } catch (...) {
            std::fprintf(stderr, "Quibel: a blocking job ended abnormally: %s\n",
                         detail::describe_failure(std::current_exception()).c_str());
        }
        lock.lock();
    }
}

}  // namespace quibel::runtime
