// The worker pool: 12 workers at start, one more whenever work arrives while none is idle,
// up to 16. Workers block while idle; stop drops queued work that has not started.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace venlark {

class threadpool {
  public:
    static constexpr uint16_t kMaxThreads = 16;
    static constexpr uint16_t kInitSize = 12;

    // Game's thread (task-system start). Starts kInitSize workers; when one cannot start, the
    // ones already started are stopped and joined and the std::system_error is thrown.
    threadpool();
    // Stops and joins the workers if stop() was not called.
    ~threadpool();
    threadpool(const threadpool&) = delete;
    threadpool& operator=(const threadpool&) = delete;

    // Any thread. Queues the call; throws std::runtime_error("commit on ThreadPool is
    // stopped.") once stopped. The callable is destroyed on refusal, unrun.
    template <typename F>
    auto commit(F&& callable) -> std::future<decltype(callable())> {
        using R = decltype(callable());
        if (!shared_->running.load()) throw std::runtime_error("commit on ThreadPool is stopped.");
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(callable));
        std::future<R> future = task->get_future();
        bool noIdleWorker;
        {
            std::lock_guard<std::mutex> lock(shared_->taskLock);
            if (!shared_->running.load()) {
                throw std::runtime_error("commit on ThreadPool is stopped.");
            }
            shared_->tasks.emplace([task]() { (*task)(); });
            // A worker that has not yet taken the work queued before this is not idle for it.
            noIdleWorker =
                shared_->idleCount.load() - static_cast<int32_t>(shared_->tasks.size()) < 0;
        }
        if (noIdleWorker && threadCount() < kMaxThreads) {
            try {
                addThread(1);
            } catch (const std::system_error&) {
                // The task is queued and runs on an existing worker.
            }
        }
        shared_->taskReady.notify_one();
        return future;
    }

    // Starts up to `count` workers, never beyond kMaxThreads.
    void addThread(uint16_t count);

    // Clears the run flag and drops queued work that has not started; running work goes on.
    // Later commits are refused.
    void close();
    // close(), then wakes and joins every worker. A worker that stops its own pool cannot be
    // joined: its thread goes to `released`, for the caller to join once the worker has left
    // (the state it still touches outlives the pool), or is detached when that is null.
    void stop(std::thread* released = nullptr);

    size_t threadCount() const;
    int idleCount() const { return shared_->idleCount.load(); }
    bool running() const { return shared_->running.load(); }

  private:
    // What the workers use, shared with them so that a worker let go by stop() never touches
    // a destroyed pool.
    struct Shared {
        std::queue<std::function<void()>> tasks;
        std::mutex taskLock;
        std::condition_variable taskReady;
        std::atomic<bool> running{true};
        std::atomic<int32_t> idleCount{0};
    };

    static void workerLoop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::thread> workers_;
    mutable std::mutex growLock_;
};

// Called before the library starts a thread of its own; the static test library can make it
// fail as the system does when it runs out of threads.
void before_thread_start();

}  // namespace venlark

namespace venlark_testing {
// The next `allowed` thread starts succeed, the ones after throw std::system_error
// (resource_unavailable_try_again); a negative value lets every start succeed again.
void fail_thread_starts_after(int allowed);
}  // namespace venlark_testing
