#include "core/ThreadPool.h"

#include "platform/Platform.h"

namespace {
std::atomic<int> g_threadStartsAllowed{-1};
}
void venlark_testing::fail_thread_starts_after(int allowed) {
    g_threadStartsAllowed.store(allowed);
}

namespace venlark {

void before_thread_start() {
    int allowed = g_threadStartsAllowed.load();
    for (;;) {
        if (allowed < 0) return;
        if (allowed == 0) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread start refused");
        }
        if (g_threadStartsAllowed.compare_exchange_weak(allowed, allowed - 1)) return;
    }
}

threadpool::threadpool() {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread terminates the process.
    try {
        addThread(kInitSize);
    } catch (...) {
        // Nothing of this pool can have stopped itself yet: every worker is joined.
        stop();
        throw;
    }
}

threadpool::~threadpool() {
    stop();
}

void threadpool::addThread(uint16_t count) {
    std::lock_guard<std::mutex> grow(growLock_);
    while (workers_.size() < kMaxThreads && count > 0 && shared_->running.load()) {
        before_thread_start();
        workers_.emplace_back(&threadpool::workerLoop, shared_);
        {
            // The new worker may already have taken a task, so the signed count can pass through
            // -1 before this.
            std::lock_guard<std::mutex> lock(shared_->taskLock);
            ++shared_->idleCount;
        }
        --count;
    }
}

size_t threadpool::threadCount() const {
    std::lock_guard<std::mutex> grow(growLock_);
    return workers_.size();
}

void threadpool::workerLoop(std::shared_ptr<Shared> shared) {
    // Named so that a host (and the tests) can tell the library's threads apart.
    venlark::platform::set_current_thread_name("venlark-pool");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(shared->taskLock);
            shared->taskReady.wait(
                lock, [&] { return !shared->running.load() || !shared->tasks.empty(); });
            if (!shared->running.load()) return;
            --shared->idleCount;
            task = std::move(shared->tasks.front());
            shared->tasks.pop();
        }
        try {
            task();
        } catch (...) {
            // Committed work keeps its own exception; nothing may end a worker.
        }
        // Captures are destroyed here, outside taskLock and before the worker counts as idle.
        task = nullptr;
        std::lock_guard<std::mutex> lock(shared->taskLock);
        ++shared->idleCount;
    }
}

void threadpool::close() {
    std::queue<std::function<void()>> dropped;
    {
        // Cleared under the lock, so a worker between its check and its sleep cannot miss the
        // wakeup.
        std::lock_guard<std::mutex> lock(shared_->taskLock);
        shared_->running.store(false);
        std::swap(dropped, shared_->tasks);
    }
    shared_->taskReady.notify_all();
    // Work that never started is destroyed here, on the closing thread.
}

void threadpool::stop(std::thread* released) {
    close();
    std::vector<std::thread> workers;
    {
        // A start in progress finishes first and a later one sees the flag down, so no worker is
        // missed. The joins run without growLock_, which a running task may need in commit.
        std::lock_guard<std::mutex> grow(growLock_);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            if (released != nullptr) {
                *released = std::move(worker);
            } else {
                worker.detach();
            }
        } else if (worker.joinable()) {
            worker.join();
        }
    }
}

}  // namespace venlark
