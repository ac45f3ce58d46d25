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
#include "core/Venlark_Log.h"
#include "platform/Platform.h"

std::atomic<bool> mBackgroundStop{false};
std::atomic<bool> mTaskSystemReady{false};

namespace {

std::mutex mTaskMutex;
std::unique_ptr<venlark::threadpool> mThreadPool;
std::thread mBackgroundThread;
std::deque<std::unique_ptr<Runnable>> tasks_need_sdk_initialized;
std::deque<std::unique_ptr<Runnable>> tasks_need_user_login_success;
std::vector<std::unique_ptr<Runnable>> TaskFromDelayList;

bool heap_order(const std::unique_ptr<Runnable>& a, const std::unique_ptr<Runnable>& b) {
    return compare_due_time(a.get(), b.get());
}

std::unique_ptr<Runnable> take_front(std::deque<std::unique_ptr<Runnable>>& list) {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (list.empty()) return nullptr;
    std::unique_ptr<Runnable> task = std::move(list.front());
    list.pop_front();
    return task;
}

std::unique_ptr<Runnable> take_due(int64_t now) {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (TaskFromDelayList.empty() || TaskFromDelayList.front()->dueTime > now) return nullptr;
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
            const char* what = e.what();
            LogTextA(kLogError, "background_update,{},msg={}", name,
                     (what != nullptr && *what != '\0') ? what : "Unknown exception");
        } catch (...) {
            LogTextA(kLogError, "background_update,{},msg=unknown", name);
        }
    }
}

void background_update() {
    venlark::platform::set_current_thread_name("venlark-update");
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!mBackgroundStop.load()) {
        try {
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
            const int64_t now = current_time_millis();
            if (mSdkInitialized.load()) {
                serve_list("tasks_need_sdk_initialized",
                           [] { return take_front(tasks_need_sdk_initialized); });
            }
            if (mUserLoginSuccess.load()) {
                serve_list("tasks_need_user_login_success",
                           [] { return take_front(tasks_need_user_login_success); });
            }
            if (mTaskSystemReady.load()) {
                serve_list("TaskFromDelayList", [now] { return take_due(now); });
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

void init_task_system() {
    std::lock_guard<std::mutex> lock(mTaskMutex);
    if (mTaskSystemReady.load()) return;
    StopSignal::instance().reset();
    mBackgroundStop.store(false);
    mThreadPool = std::make_unique<venlark::threadpool>();
    mBackgroundThread = std::thread(background_update);
    std::make_heap(TaskFromDelayList.begin(), TaskFromDelayList.end(), heap_order);
    mTaskSystemReady.store(true);
}

void stop_task_system() {
    mBackgroundStop.store(true);
    std::unique_ptr<venlark::threadpool> pool;
    {
        std::lock_guard<std::mutex> lock(mTaskMutex);
        pool = std::move(mThreadPool);
    }
    // Close the pool before waking the waits, so that no worker picks up queued work.
    if (pool) pool->close();
    StopSignal::instance().request_stop();
    if (mBackgroundThread.joinable()) {
        if (mBackgroundThread.get_id() == std::this_thread::get_id()) {
            // Asked from inside a held-back task: this thread ends after its pass.
            mBackgroundThread.detach();
        } else {
            mBackgroundThread.join();
        }
    }
    if (pool) pool->stop();
    pool.reset();
    mTaskSystemReady.store(false);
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
