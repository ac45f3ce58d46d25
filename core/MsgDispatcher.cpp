#include "core/MsgDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <system_error>
#include <vector>

#include "core/StopSignal.h"
#include "core/Venlark_Log.h"

namespace nrv {

namespace {

struct ThreadWindow {
    uint32_t refCount = 0;
    VpWindow window = 0;
};

struct PendingTask {
    std::function<void()> task;
    uint64_t dispatcher = 0;
};

constexpr uint64_t kTaskIdWrap = 2000000000ull;
constexpr std::chrono::milliseconds kWorkerWait{10000};

// All dispatcher state. Allocated once and never destroyed, so a dispatcher released while
// the process exits still finds its tables.
struct DispatcherState {
    CriticalSection mDispatcherLock{4000};
    std::condition_variable_any changed;  // a task or a worker ended
    std::map<uint32_t, ThreadWindow> mThreadWindows;
    std::map<uint64_t, PendingTask> mPendingTasks;
    uint64_t mTaskIdCounter = 1000;
    std::map<uint64_t, int> runningTasks;  // dispatcher serial -> its tasks running now
    uint64_t lastSerial = 0;
};

DispatcherState& state() {
    static DispatcherState* s = new DispatcherState;
    return *s;
}

// Under the lock.
uint64_t next_task_id(DispatcherState& s) {
    do {
        if (++s.mTaskIdCounter > kTaskIdWrap) s.mTaskIdCounter = 1000;
    } while (s.mPendingTasks.count(s.mTaskIdCounter) != 0);
    return s.mTaskIdCounter;
}

const char* message_of(const std::exception& e) {
    const char* what = e.what();
    return (what != nullptr && *what != '\0') ? what : "Unknown exception";
}

}  // namespace

struct MsgDispatcher::WorkerState {
    std::function<void()> task;
    bool done = false;  // under the lock
};

CriticalSection::CriticalSection(uint32_t) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::lock() {
    mutex_.lock();
}
void CriticalSection::unlock() {
    mutex_.unlock();
}

CriticalSectionLock::CriticalSectionLock(CriticalSection& section) : section_(&section) {
    section_->lock();
}
CriticalSectionLock::~CriticalSectionLock() {
    release();
}
void CriticalSectionLock::release() {
    if (section_ == nullptr) return;
    section_->unlock();
    section_ = nullptr;
}

MsgDispatcher::MsgDispatcher() : ownerThreadId(venlark_platform_current_thread_id()) {
    DispatcherState& s = state();
    CriticalSectionLock lock(s.mDispatcherLock);
    auto it = s.mThreadWindows.find(ownerThreadId);
    // A window left by an ended thread whose id came round again is not shared.
    if (it != s.mThreadWindows.end() && venlark_platform_get_window_thread_process_id(
                                            it->second.window, nullptr) == ownerThreadId) {
        window_ = it->second.window;
    } else {
        window_ = venlark_platform_create_message_window(&MsgDispatcher::WndProc);
        if (window_ == 0) {
            throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                                    "nrv::MsgDispatcher: no message window");
        }
    }
    ThreadWindow& entry = s.mThreadWindows[ownerThreadId];
    ++entry.refCount;
    entry.window = window_;
    serial_ = ++s.lastSerial;
}

MsgDispatcher::~MsgDispatcher() {
    DispatcherState& s = state();
    std::vector<std::function<void()>> dropped;
    {
        std::unique_lock<CriticalSection> lock(s.mDispatcherLock);
        destroying_ = true;
        for (uint64_t id : postedIds) {
            auto it = s.mPendingTasks.find(id);
            if (it == s.mPendingTasks.end()) continue;
            dropped.push_back(std::move(it->second.task));
            s.mPendingTasks.erase(it);
        }
        postedIds.clear();
        // On the owner thread a running task of ours is the caller itself.
        if (venlark_platform_current_thread_id() != ownerThreadId) {
            s.changed.wait(lock, [&] { return s.runningTasks.count(serial_) == 0; });
        }
    }
    // Destroyed without the lock: a task's captures may post or log when they go.
    dropped.clear();
    try {
        wait_threads();
    } catch (const std::exception& e) {
        LogErrorA("info", "nrv::MsgDispatcher::~MsgDispatcher exception e = {}", message_of(e));
    }

    CriticalSectionLock lock(s.mDispatcherLock);
    s.runningTasks.erase(serial_);
    auto it = s.mThreadWindows.find(ownerThreadId);
    if (it == s.mThreadWindows.end() || --it->second.refCount != 0) return;
    VpWindow window = it->second.window;
    s.mThreadWindows.erase(it);
    if (venlark_platform_current_thread_id() == ownerThreadId) {
        venlark_platform_destroy_window(window);
    } else {
        venlark_platform_post_message(window, kDestroyWindowMessage, 0, 0);
    }
}

bool MsgDispatcher::post(std::function<void()> task) {
    return post(0, std::move(task));
}

bool MsgDispatcher::post(uint32_t delayMs, std::function<void()> task) {
    DispatcherState& s = state();
    std::function<void()> refused;  // destroyed after the lock is left
    CriticalSectionLock lock(s.mDispatcherLock);
    if (destroying_) {
        refused = std::move(task);
        return false;
    }
    postedIds.remove_if([&](uint64_t id) { return s.mPendingTasks.count(id) == 0; });
    uint64_t id = next_task_id(s);
    s.mPendingTasks[id] = PendingTask{std::move(task), serial_};
    int posted = delayMs == 0 ? venlark_platform_post_message(window_, kRunTaskMessage, id, 0)
                              : venlark_platform_set_timer(window_, id, delayMs);
    if (posted != 0) {
        postedIds.push_back(id);
        return true;
    }
    refused = std::move(s.mPendingTasks[id].task);
    s.mPendingTasks.erase(id);
    return false;
}

void MsgDispatcher::run_task(uint64_t id) {
    DispatcherState& s = state();
    PendingTask pending;
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        auto it = s.mPendingTasks.find(id);
        if (it == s.mPendingTasks.end()) return;
        pending = std::move(it->second);
        s.mPendingTasks.erase(it);
        ++s.runningTasks[pending.dispatcher];
    }
    try {
        pending.task();
    } catch (const std::exception& e) {
        LogErrorA("info", "nrv::MsgDispatcher::run_task exception e = {}", message_of(e));
    } catch (...) {
        LogErrorA("info", "nrv::MsgDispatcher::run_task exception e = {}", "Unknown exception");
    }
    pending.task = nullptr;
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        // Gone when the task destroyed its own dispatcher.
        auto it = s.runningTasks.find(pending.dispatcher);
        if (it != s.runningTasks.end() && --it->second == 0) s.runningTasks.erase(it);
    }
    s.changed.notify_all();
}

intptr_t MsgDispatcher::WndProc(VpWindow window, uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
        case kRunTaskMessage:
            run_task(wParam);
            return 0;
        case VP_MESSAGE_TIMER:
            // A delayed task fires once.
            venlark_platform_kill_timer(window, wParam);
            run_task(wParam);
            return 0;
        case kDestroyWindowMessage:
            venlark_platform_destroy_window(window);
            return 0;
        default:
            return 0;
    }
}

std::thread::id MsgDispatcher::start_thread(std::function<void()> task) {
    DispatcherState& s = state();
    auto worker = std::make_shared<WorkerState>();
    worker->task = std::move(task);
    CriticalSectionLock lock(s.mDispatcherLock);
    std::thread thread(&MsgDispatcher::thread_entry, worker);
    std::thread::id id = thread.get_id();
    workerThreads[id] = Worker{std::move(thread), std::move(worker)};
    return id;
}

uint32_t MsgDispatcher::thread_entry(std::shared_ptr<WorkerState> worker) {
    DispatcherState& s = state();
    std::function<void()> task;
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        task = std::move(worker->task);
    }
    try {
        if (task) task();
    } catch (const std::exception& e) {
        LogErrorA("info", "nrv::MsgDispatcher::thread_entry exception e = {}", message_of(e));
    } catch (...) {
        LogErrorA("info", "nrv::MsgDispatcher::thread_entry exception e = {}", "Unknown exception");
    }
    task = nullptr;
    // The dispatcher may be gone by now: only the shared state is touched.
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        worker->done = true;
    }
    s.changed.notify_all();
    return 0;
}

void MsgDispatcher::wait_threads() {
    DispatcherState& s = state();
    std::vector<Worker> workers;
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        for (auto& [id, worker] : workerThreads) {
            // Released on one of its own workers: that thread cannot wait for itself.
            if (id == std::this_thread::get_id()) {
                worker.thread.detach();
            } else {
                workers.push_back(std::move(worker));
            }
        }
        workerThreads.clear();
    }
    if (workers.empty()) return;
    {
        std::unique_lock<CriticalSection> lock(s.mDispatcherLock);
        auto all_done = [&] {
            for (const Worker& w : workers) {
                if (!w.state->done) return false;
            }
            return true;
        };
        if (!s.changed.wait_for(lock, kWorkerWait, all_done)) {
            lock.unlock();
            LogErrorA("info", "nrv::MsgDispatcher::wait_threads, worker still running after {} ms",
                      kWorkerWait.count());
        }
    }
    // Never terminated: a worker that overstays is still joined.
    for (Worker& w : workers) {
        if (w.thread.joinable()) w.thread.join();
    }
}

bool MsgDispatcher::stop_requested() const {
    {
        CriticalSectionLock lock(state().mDispatcherLock);
        if (destroying_) return true;
    }
    return StopSignal::instance().stop_requested();
}

}  // namespace nrv

#ifdef VENLARK_STATIC_TESTING
void venlark_testing::set_dispatcher_task_id_counter(uint64_t value) {
    auto& s = nrv::state();
    nrv::CriticalSectionLock lock(s.mDispatcherLock);
    s.mTaskIdCounter = value;
}

size_t venlark_testing::dispatcher_pending_task_count() {
    auto& s = nrv::state();
    nrv::CriticalSectionLock lock(s.mDispatcherLock);
    return s.mPendingTasks.size();
}

VpWindow venlark_testing::dispatcher_thread_window(uint32_t threadId) {
    auto& s = nrv::state();
    nrv::CriticalSectionLock lock(s.mDispatcherLock);
    auto it = s.mThreadWindows.find(threadId);
    return it == s.mThreadWindows.end() ? 0 : it->second.window;
}
#endif
