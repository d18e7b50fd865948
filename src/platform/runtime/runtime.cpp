#include "platform/runtime/runtime.h"

#include <atomic>
#include <cstdio>

namespace quibel::runtime {

namespace {

thread_local TaskRuntime* current_runtime = nullptr;
std::atomic<std::size_t> global_worker_count{0};

// Runs a spawned task to its end; the frame frees itself afterwards.
struct Detached {
    struct promise_type {
        Detached get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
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
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return std::string("the job failed with ") + error.what();
    } catch (...) {
        return "the job ended without a result";
    }
}

TaskRuntime& TaskRuntime::global() {
    static TaskRuntime* runtime = [] {
        std::size_t workers = global_worker_count.load();
        if (workers == 0) workers = std::thread::hardware_concurrency();
        return new TaskRuntime(workers == 0 ? 1 : workers);
    }();
    return *runtime;
}

void TaskRuntime::set_global_worker_count(std::size_t workers) { global_worker_count = workers; }

TaskRuntime* TaskRuntime::current() { return current_runtime; }

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t max_blocking_threads)
    : max_blocking_(max_blocking_threads == 0 ? 1 : max_blocking_threads) {
    if (workers == 0) workers = 1;
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
    {
        std::scoped_lock both(worker_mutex_, blocking_mutex_);
        stopping_ = true;
    }
    worker_wake_.notify_all();
    blocking_wake_.notify_all();
    for (auto& thread : blocking_threads_) thread.join();
    for (auto& thread : workers_) thread.join();
}

void TaskRuntime::spawn(Task<void> task) {
    resume_on_worker(run_detached(std::move(task)).handle);
}

void TaskRuntime::resume_on_worker(std::coroutine_handle<> suspended) {
    {
        std::lock_guard lock(worker_mutex_);
        ready_.push_back(suspended);
    }
    worker_wake_.notify_one();
}

void TaskRuntime::run_on_blocking_thread(std::function<void()> job) {
    std::lock_guard lock(blocking_mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Idle threads that were woken but have not yet claimed a job still count
    // as idle, so compare against the waiting jobs, not against zero.
    if (jobs_.size() > idle_blocking_ && blocking_threads_.size() < max_blocking_) {
        blocking_threads_.emplace_back([this] { blocking_loop(); });
    } else {
        blocking_wake_.notify_one();
    }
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
        ++idle_blocking_;
        blocking_wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_blocking_;
        if (stopping_) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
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
