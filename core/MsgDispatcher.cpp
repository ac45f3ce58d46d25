#include "core/MsgDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <system_error>
#include <vector>

#include "core/StopSignal.h"
#include "core/Venlark_Guard.h"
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
    // Threads blocked in wait_threads -> the workers they wait for: a destructor on one of
    // those workers must not wait for a task of the blocked thread.
    std::multimap<uint32_t, std::thread::id> waitingFor;
    std::chrono::milliseconds ownerTaskWait{10000};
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

// Under the lock: a pending task that `serial` posted. After the id counter wrapped, an id a
// dispatcher remembers may have been handed to another dispatcher's task.
bool pending_of(DispatcherState& s, uint64_t id, uint64_t serial) {
    auto it = s.mPendingTasks.find(id);
    return it != s.mPendingTasks.end() && it->second.dispatcher == serial;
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
        LogHold logHold;
        std::unique_lock<CriticalSection> lock(s.mDispatcherLock);
        destroying_ = true;
        for (uint64_t id : postedIds) {
            if (!pending_of(s, id, serial_)) continue;
            auto it = s.mPendingTasks.find(id);
            dropped.push_back(std::move(it->second.task));
            s.mPendingTasks.erase(it);
        }
        postedIds.clear();
        // On the owner thread a running task of ours is the caller itself. Elsewhere it is
        // waited for, unless the owner thread is blocked waiting for this very thread (it would
        // never end), and at most ownerTaskWait (a task may wait on us in ways we cannot see).
        if (venlark_platform_current_thread_id() != ownerThreadId) {
            const auto self = std::this_thread::get_id();
            auto ownerWaitsForUs = [&] {
                auto [first, last] = s.waitingFor.equal_range(ownerThreadId);
                for (auto it = first; it != last; ++it) {
                    if (it->second == self) return true;
                }
                return false;
            };
            const bool ended = s.changed.wait_for(lock, s.ownerTaskWait, [&] {
                return s.runningTasks.count(serial_) == 0 || ownerWaitsForUs();
            });
            if (!ended) {
                const long long waited = s.ownerTaskWait.count();
                lock.unlock();
                LogErrorA("info",
                          "nrv::MsgDispatcher::~MsgDispatcher, task on the owner thread still "
                          "running after {} ms",
                          waited);
            }
        }
    }
    // Destroyed without the lock: a task's captures may post or log when they go.
    dropped.clear();
    run_guarded("info", "nrv::MsgDispatcher::~MsgDispatcher exception e = {}",
                [&] { wait_threads(); });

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
    postedIds.remove_if([&](uint64_t id) { return !pending_of(s, id, serial_); });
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
    run_guarded("info", "nrv::MsgDispatcher::run_task exception e = {}", [&] { pending.task(); });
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
    if (destroying_) {
        // As post does: a worker started now would outlive the wait for the workers.
        lock.release();
        worker.reset();  // the task goes unrun, destroyed without the lock
        return std::thread::id();
    }
    std::thread thread(&MsgDispatcher::thread_entry, worker);
    std::thread::id id = thread.get_id();
    workerThreads[id] = Worker{std::move(thread), std::move(worker)};
    return id;
}

uint32_t MsgDispatcher::thread_entry(const std::shared_ptr<WorkerState>& worker) {
    DispatcherState& s = state();
    std::function<void()> task;
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        task = std::move(worker->task);
    }
    run_guarded("info", "nrv::MsgDispatcher::thread_entry exception e = {}", [&] {
        if (task) task();
    });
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
    const uint32_t self = venlark_platform_current_thread_id();
    std::vector<Worker> workers;
    std::vector<std::thread::id> ids;
    {
        CriticalSectionLock lock(s.mDispatcherLock);
        // Our workers' stop_requested() is true from here on.
        stoppingWorkers_ = true;
        for (auto& [id, worker] : workerThreads) {
            // Released on one of its own workers: that thread cannot wait for itself.
            if (id == std::this_thread::get_id()) {
                worker.thread.detach();
            } else {
                s.waitingFor.emplace(self, id);
                ids.push_back(id);
                workers.push_back(std::move(worker));
            }
        }
        workerThreads.clear();
    }
    // A destructor on one of these workers that waits for our running task sees us waiting.
    s.changed.notify_all();
    auto finish = [&] {
        CriticalSectionLock lock(s.mDispatcherLock);
        for (const std::thread::id& id : ids) {
            auto [first, last] = s.waitingFor.equal_range(self);
            for (auto it = first; it != last; ++it) {
                if (it->second == id) {
                    s.waitingFor.erase(it);
                    break;
                }
            }
        }
        if (!destroying_) stoppingWorkers_ = false;
    };
    if (workers.empty()) {
        finish();
        return;
    }
    {
        LogHold logHold;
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
    finish();
}

bool MsgDispatcher::stop_requested() const {
    {
        CriticalSectionLock lock(state().mDispatcherLock);
        if (destroying_ || stoppingWorkers_) return true;
    }
    return StopSignal::instance().stop_requested();
}

}  // namespace nrv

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

void venlark_testing::set_dispatcher_owner_task_wait(std::chrono::milliseconds wait) {
    auto& s = nrv::state();
    nrv::CriticalSectionLock lock(s.mDispatcherLock);
    s.ownerTaskWait = wait;
}

VpWindow venlark_testing::dispatcher_thread_window(uint32_t threadId) {
    auto& s = nrv::state();
    nrv::CriticalSectionLock lock(s.mDispatcherLock);
    auto it = s.mThreadWindows.find(threadId);
    return it == s.mThreadWindows.end() ? 0 : it->second.window;
}
