// Hands work from any thread to one chosen thread, the one that created the dispatcher,
// through that thread's message queue: a task runs when the owner thread pumps its messages
// (venlark_platform_pump_messages, as a Windows message loop would). Each owner thread has one
// hidden message window, shared by all of its dispatchers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/PlatformWindows.h"

namespace nrv {

// The lock of all dispatcher state.
class CriticalSection {
  public:
    // The spin count is a Windows tuning knob; a plain mutex serves here.
    explicit CriticalSection(uint32_t spinCount = 4000);
    virtual ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock();
    void unlock();

  private:
    std::mutex mutex_;
};

// Enters on construction; release() (or destruction) leaves and forgets the section.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CriticalSection& section);
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
    void release();

  private:
    CriticalSection* section_;
};

class MsgDispatcher {
  public:
    static constexpr uint32_t kRunTaskMessage = VP_MESSAGE_USER + 100;
    static constexpr uint32_t kDestroyWindowMessage = VP_MESSAGE_USER + 104;

    // Binds the dispatcher to the calling thread. Throws std::system_error when the thread's
    // window cannot be made.
    MsgDispatcher();
    // Any thread. Tasks this dispatcher posted that have not run are dropped (destroyed unrun);
    // off the owner thread, a task of it running there is waited for, but not when the owner
    // thread is blocked in wait_threads for the calling thread, and at most 10 s (then logged);
    // its worker threads are asked to stop and joined, except the calling thread itself.
    ~MsgDispatcher();
    MsgDispatcher(const MsgDispatcher&) = delete;
    MsgDispatcher& operator=(const MsgDispatcher&) = delete;

    // Any thread: queues `task` to run once on the owner thread, after `delayMs` when that is
    // not 0 (a timer). False, with the task destroyed unrun, when the owner's window is gone or
    // the dispatcher is being destroyed.
    bool post(std::function<void()> task);
    bool post(uint32_t delayMs, std::function<void()> task);

    // Any thread: runs `task` on a new thread registered with the dispatcher. The task should
    // return once stop_requested() is true. Throws std::system_error when no thread starts.
    // Once destruction began it is refused, as post is: the task is destroyed unrun and the
    // answer is the empty id.
    std::thread::id start_thread(std::function<void()> task);

    // Raises the stop for the worker threads (stop_requested() turns true) and joins them, all
    // but the calling thread. Waits for them; one that overstays 10 s is logged, still joined.
    void wait_threads();

    // Any thread: true once destruction began, while wait_threads runs, or when the library
    // is stopping.
    bool stop_requested() const;

    // Owner thread: runs the pending task `id` once; nothing when it is no longer pending.
    static void run_task(uint64_t id);
    // Owner thread, from the message pump.
    static intptr_t WndProc(VpWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  private:
    struct WorkerState;
    struct Worker {
        std::thread thread;
        std::shared_ptr<WorkerState> state;
    };

    static uint32_t thread_entry(const std::shared_ptr<WorkerState>& state);

    uint32_t ownerThreadId;
    VpWindow window_ = 0;  // the owner thread's window when this dispatcher was made
    std::list<uint64_t> postedIds;
    std::map<std::thread::id, Worker> workerThreads;
    // Never reused, unlike addresses: tells a running task's dispatcher apart after it is gone.
    uint64_t serial_;
    bool destroying_ = false;
    bool stoppingWorkers_ = false;
};

}  // namespace nrv

namespace venlark_testing {
// Sets the last task id handed out.
void set_dispatcher_task_id_counter(uint64_t value);
// Number of posted tasks not yet run, over all dispatchers.
size_t dispatcher_pending_task_count();
// The longest an off-owner destructor waits for a task running on the owner thread.
void set_dispatcher_owner_task_wait(std::chrono::milliseconds wait);
// The hidden window of `threadId`, 0 when it has none.
VpWindow dispatcher_thread_window(uint32_t threadId);
}  // namespace venlark_testing
