#include "core/TaskSystem.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/StopSignal.h"
#include "core/ThreadPool.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "platform/Platform.h"

std::atomic<bool> mBackgroundStop{false};
std::atomic<bool> mTaskSystemReady{false};

namespace {

std::mutex mTaskMutex;
std::unique_ptr<venlark::threadpool> mThreadPool;
std::deque<std::unique_ptr<Runnable>> tasks_need_sdk_initialized;
std::deque<std::unique_ptr<Runnable>> tasks_need_user_login_success;
std::vector<std::unique_ptr<Runnable>> TaskFromDelayList;

// The background_update thread with a stop flag of its own: a scheduler told to stop never
// takes another task, even when a later start has already made its successor.
struct Scheduler {
    Scheduler() = default;
    Scheduler(std::thread t, std::shared_ptr<std::atomic<bool>> s)
        : thread(std::move(t)), stop(std::move(s)) {}
    Scheduler(Scheduler&&) = default;
    Scheduler& operator=(Scheduler&&) = default;
    // Only reached with a running scheduler when the process ends without any stop.
    ~Scheduler() {
        if (!thread.joinable()) return;
        stop->store(true);
        thread.detach();
    }

    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
};
Scheduler mScheduler;

// Threads that asked for the stop themselves (quit inside a callback) and so could not be
// waited for. They end on their own once their task returns; unload joins them, so that none
// runs library code after it. At process exit they are left to the system.
class ReleasedThreads {
  public:
    ~ReleasedThreads() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.detach();
        }
    }
    void add(std::thread thread) {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(std::move(thread));
    }
    // Joins every one but the calling thread.
    void join_all() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& thread : threads) {
            if (thread.get_id() == std::this_thread::get_id()) {
                add(std::move(thread));
            } else if (thread.joinable()) {
                thread.join();
            }
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};
ReleasedThreads mReleasedThreads;

bool heap_order(const std::unique_ptr<Runnable>& a, const std::unique_ptr<Runnable>& b) {
    return compare_due_time(a.get(), b.get());
}

// Under mTaskMutex, so that a stop raised after the check is seen by the next take.
std::unique_ptr<Runnable> take_front(std::deque<std::unique_ptr<Runnable>>& list,
                                     const std::atomic<bool>& stop) {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (stop.load() || list.empty()) return nullptr;
    std::unique_ptr<Runnable> task = std::move(list.front());
    list.pop_front();
    return task;
}

std::unique_ptr<Runnable> take_due(int64_t now, const std::atomic<bool>& stop) {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (stop.load() || TaskFromDelayList.empty() || TaskFromDelayList.front()->dueTime > now) {
        return nullptr;
    }
    std::pop_heap(TaskFromDelayList.begin(), TaskFromDelayList.end(), heap_order);
    std::unique_ptr<Runnable> task = std::move(TaskFromDelayList.back());
    TaskFromDelayList.pop_back();
    return task;
}

// Runs every task the list hands out; a failure is logged and the list is served on.
template <typename Take>
void serve_list(const char* name, Take take) {
    for (;;) {
        try {
            std::unique_ptr<Runnable> task = take();
            if (!task) return;
            Runnable::run_in_threadpool(*task);
        } catch (const std::exception& e) {
            LogTextA(kLogError, "background_update,{},msg={}", name, exception_message(e));
        } catch (...) {
            // Anything else has no message, and its line says so in its own word.
            LogTextA(kLogError, "background_update,{},msg=unknown", name);
        }
    }
}

void background_update(const std::shared_ptr<std::atomic<bool>>& stopFlag) {
    venlark::platform::set_current_thread_name("venlark-update");
    const std::atomic<bool>& stop = *stopFlag;
    UpdateSchedule schedule(std::chrono::steady_clock::now());
    while (!stop.load()) {
        try {
            std::this_thread::sleep_until(schedule.next());
            const int64_t now = current_time_millis();
            if (mSdkInitialized.load()) {
                serve_list("tasks_need_sdk_initialized",
                           [&] { return take_front(tasks_need_sdk_initialized, stop); });
            }
            if (mUserLoginSuccess.load()) {
                serve_list("tasks_need_user_login_success",
                           [&] { return take_front(tasks_need_user_login_success, stop); });
            }
            if (mTaskSystemReady.load()) {
                serve_list("TaskFromDelayList", [&] { return take_due(now, stop); });
            }
        } catch (const std::exception& e) {
            LogTextA(kLogError, "background_update,while,msg={}", e.what());
        } catch (...) {
        }
    }
}

template <typename Post>
void commit_to_pool(Post&& work) {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (!mThreadPool) throw std::runtime_error("commit on ThreadPool is stopped.");
    mThreadPool->commit(std::forward<Post>(work));
}

}  // namespace

UpdateSchedule::UpdateSchedule(std::chrono::steady_clock::time_point start) : next_(start) {}

std::chrono::steady_clock::time_point UpdateSchedule::next() {
    next_ += kUpdateCadence;
    return next_;
}

void init_task_system() {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (mTaskSystemReady.load()) return;
    StopSignal::instance().reset();
    mBackgroundStop.store(false);
    // Either both halves start or neither runs: a pool whose scheduler cannot start is
    // stopped again on its way out.
    auto pool = std::make_unique<venlark::threadpool>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    venlark::before_thread_start();
    std::thread thread(background_update, stop);
    mThreadPool = std::move(pool);
    mScheduler = Scheduler{std::move(thread), std::move(stop)};
    std::make_heap(TaskFromDelayList.begin(), TaskFromDelayList.end(), heap_order);
    mTaskSystemReady.store(true);
}

void stop_task_system() {
    std::unique_ptr<venlark::threadpool> pool;
    Scheduler scheduler;
    {
        std::lock_guard<std::mutex> lock(mTaskMutex);
        mBackgroundStop.store(true);
        pool = std::move(mThreadPool);
        scheduler = std::move(mScheduler);
        mScheduler = Scheduler{};
        // Under the lock: a scheduler pass takes no task after this.
        if (scheduler.stop) scheduler.stop->store(true);
    }
    // Close the pool before waking the waits, so that no worker picks up queued work.
    if (pool) pool->close();
    StopSignal::instance().request_stop();
    if (scheduler.thread.joinable()) {
        if (scheduler.thread.get_id() == std::this_thread::get_id()) {
            // Asked from inside a held-back task: this thread ends after its task.
            mReleasedThreads.add(std::move(scheduler.thread));
        } else {
            scheduler.thread.join();
        }
    }
    if (pool) {
        std::thread self;
        pool->stop(&self);
        if (self.joinable()) mReleasedThreads.add(std::move(self));
    }
    pool.reset();
    mTaskSystemReady.store(false);
}

void join_released_threads() {
    mReleasedThreads.join_all();
}

void drop_held_back_tasks() {
    std::deque<std::unique_ptr<Runnable>> initialized, login;
    std::vector<std::unique_ptr<Runnable>> delayed;
    {
        std::lock_guard<std::mutex> lock(mTaskMutex);
        initialized.swap(tasks_need_sdk_initialized);
        login.swap(tasks_need_user_login_success);
        delayed.swap(TaskFromDelayList);
    }
    // Destroyed without the lock: a task's captures may post or log as they go.
}

void post_runnable(std::unique_ptr<Runnable> task) {
    if (!task) return;
    std::shared_ptr<Runnable> shared(std::move(task));
    commit_to_pool([shared]() { Runnable::run_in_threadpool(*shared); });
}

void post_task(std::function<void()> task) {
    commit_to_pool(std::move(task));
}

void post_task_with_arg(std::function<void(void*)> task, void* arg) {
    commit_to_pool([task = std::move(task), arg]() { task(arg); });
}

void post_after_sdk_initialized(std::unique_ptr<Runnable> task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(mTaskMutex);
    tasks_need_sdk_initialized.push_back(std::move(task));
}

void post_after_user_login(std::unique_ptr<Runnable> task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(mTaskMutex);
    tasks_need_user_login_success.push_back(std::move(task));
}

void post_delayed(std::unique_ptr<Runnable> task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(mTaskMutex);
    TaskFromDelayList.push_back(std::move(task));
    std::push_heap(TaskFromDelayList.begin(), TaskFromDelayList.end(), heap_order);
}

bool try_post_task(std::function<void()> task) noexcept {
    try {
        post_task(std::move(task));
        return true;
    } catch (...) {
        return false;
    }
}

size_t task_system_worker_count() {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    return mThreadPool ? mThreadPool->threadCount() : 0;
}
