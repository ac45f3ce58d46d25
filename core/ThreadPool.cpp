#include "core/ThreadPool.h"

namespace venlark {

threadpool::threadpool() {
    addThread(kInitSize);
}

threadpool::~threadpool() {
    stop();
}

void threadpool::addThread(uint16_t count) {
    std::lock_guard<std::mutex> grow(growLock_);
    while (workers_.size() < kMaxThreads && count > 0 && running_.load()) {
        workers_.emplace_back([this] { workerLoop(); });
        {
            std::lock_guard<std::mutex> lock(taskLock_);
            ++idleCount_;
        }
        --count;
    }
}

size_t threadpool::threadCount() const {
    std::lock_guard<std::mutex> grow(growLock_);
    return workers_.size();
}

void threadpool::workerLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(taskLock_);
            taskReady_.wait(lock, [this] { return !running_.load() || !tasks_.empty(); });
            if (!running_.load()) return;
            --idleCount_;
            task = std::move(tasks_.front());
            tasks_.pop();
        }
        try {
            task();
        } catch (...) {
            // Committed work keeps its own exception; nothing may end a worker.
        }
        task = nullptr;
        std::lock_guard<std::mutex> lock(taskLock_);
        ++idleCount_;
    }
}

void threadpool::close() {
    std::queue<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        running_.store(false);
        std::swap(dropped, tasks_);
    }
    taskReady_.notify_all();
    // Work that never started is destroyed here, on the closing thread.
}

void threadpool::stop() {
    close();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> grow(growLock_);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else if (worker.joinable()) {
            worker.join();
        }
    }
}

}  // namespace venlark
