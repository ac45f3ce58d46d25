/*
 * Emulates window handles, per-thread message queues and timers with in-memory tables under one
 * mutex. Posting a message or setting a timer finds the window's owner thread, changes that
 * thread's queue and wakes it; the window procedure runs later, when the owner pumps. Host windows
 * share the handle table but have no queue, only a place in the enumeration order and two state
 * flags. Callbacks are made with the mutex released, so they can call back into these functions,
 * and whatever was looked up before a callback must be looked up again after it.
 */
#include "platform/PlatformWindows.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The creating functions fill the first four fields by position, so their order matters. A host
// window has message false and a null proc, which is why posting and timers check message first.
struct WindowRecord {
    bool message = false;
    uint32_t threadId = 0;
    uint32_t processId = 0;
    VpWindowProc proc = nullptr;
    bool visible = true;
    bool topmost = false;
};

struct PostedMessage {
    VpWindow window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// due is the next moment to fire; elapse is kept so that the pump can work out the one after.
struct Timer {
    std::chrono::milliseconds elapse;
    Clock::time_point due;
};

// Held by shared_ptr so that a poster can still notify wake after releasing g_mutex, even if the
// owner thread has ended and its entry in g_queues is gone.
struct ThreadQueue {
    std::condition_variable wake;
    std::deque<PostedMessage> posted;
    std::map<std::pair<VpWindow, uintptr_t>, Timer> timers;
};

// One lock for every table: the stand-in is small and contention is negligible.
std::mutex g_mutex;
std::map<VpWindow, WindowRecord> g_windows;
// Holds host windows only; message windows are left out, which keeps them out of the enumeration.
std::vector<VpWindow> g_hostOrder;  // topmost first
std::map<uint32_t, std::shared_ptr<ThreadQueue>> g_queues;
VpWindow g_lastHandle = 0x100;

// Under g_mutex.
VpWindow next_handle() {
    // The counter wraps after 32 bits, so 0 and handles still in use are skipped. The first handle
    // issued is 0x101.
    do {
        ++g_lastHandle;
    } while (g_lastHandle == 0 || g_windows.count(g_lastHandle) != 0);
    return g_lastHandle;
}

// Under g_mutex.
std::shared_ptr<ThreadQueue>& queue_of(uint32_t threadId) {
    // operator[] inserts a null pointer for a new thread, which the next line fills in. Callers
    // that must not create a queue use find instead.
    auto& queue = g_queues[threadId];
    if (!queue) queue = std::make_shared<ThreadQueue>();
    return queue;
}

// Under g_mutex: forgets a window with everything queued for it.
void erase_window(VpWindow window, const WindowRecord& record) {
    if (record.message) {
        auto it = g_queues.find(record.threadId);
        if (it != g_queues.end()) {
            auto& posted = it->second->posted;
            posted.erase(std::remove_if(posted.begin(), posted.end(),
                                        [&](const PostedMessage& m) { return m.window == window; }),
                         posted.end());
            auto& timers = it->second->timers;
            for (auto t = timers.begin(); t != timers.end();) {
                t = t->first.first == window ? timers.erase(t) : std::next(t);
            }
        }
    } else {
        g_hostOrder.erase(std::remove(g_hostOrder.begin(), g_hostOrder.end(), window),
                          g_hostOrder.end());
    }
    // This must come last: ThreadCleanup passes a record that lives inside g_windows, and the
    // erase destroys it.
    g_windows.erase(window);
}

// As on Windows, a thread's message windows and its queue end with the thread.
struct ThreadCleanup {
    // Runs as the thread exits, if that thread ever created a message window or pumped. Host
    // windows registered by the thread stay.
    ~ThreadCleanup() {
        uint32_t self = venlark_platform_current_thread_id();
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto it = g_windows.begin(); it != g_windows.end();) {
            // Taken before the erase, which invalidates only the iterator of the removed entry.
            auto next = std::next(it);
            if (it->second.message && it->second.threadId == self)
                erase_window(it->first, it->second);
            it = next;
        }
        g_queues.erase(self);
    }
};

void touch_thread_cleanup() {
    // The object is constructed the first time a thread passes here, and that registers its
    // destructor for thread exit. Later calls on the same thread do nothing more.
    thread_local ThreadCleanup cleanup;
    (void)cleanup;
}

// Under g_mutex: the earliest due time of the queue's timers, or max when it has none.
Clock::time_point earliest_timer(const ThreadQueue& queue) {
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [key, timer] : queue.timers) earliest = std::min(earliest, timer.due);
    return earliest;
}

}  // namespace

extern "C" {

uint32_t venlark_platform_current_thread_id(void) {
    return static_cast<uint32_t>(gettid());
}

uint32_t venlark_platform_current_process_id(void) {
    return static_cast<uint32_t>(getpid());
}

VpWindow venlark_platform_create_message_window(VpWindowProc proc) {
    if (proc == nullptr) return 0;
    touch_thread_cleanup();
    uint32_t self = venlark_platform_current_thread_id();
    std::lock_guard<std::mutex> lock(g_mutex);
    VpWindow window = next_handle();
    g_windows[window] = WindowRecord{true, self, venlark_platform_current_process_id(), proc};
    // Called for its side effect: the thread has a queue from now on, even before anything is
    // posted.
    queue_of(self);
    return window;
}

int venlark_platform_destroy_window(VpWindow window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end()) return 0;
    if (it->second.message && it->second.threadId != venlark_platform_current_thread_id()) {
        return 0;
    }
    WindowRecord record = it->second;
    erase_window(window, record);
    return 1;
}

int venlark_platform_post_message(VpWindow window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_windows.find(window);
        if (it == g_windows.end() || !it->second.message) return 0;
        queue = queue_of(it->second.threadId);
        queue->posted.push_back(PostedMessage{window, message, wParam, lParam});
    }
    queue->wake.notify_all();
    return 1;
}

int venlark_platform_set_timer(VpWindow window, uintptr_t id, uint32_t elapse_ms) {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_windows.find(window);
        if (it == g_windows.end() || !it->second.message) return 0;
        // With an elapse of 0 the timer would be due again at once, and a pump would never wait.
        std::chrono::milliseconds elapse(std::max<uint32_t>(elapse_ms, 1));
        queue = queue_of(it->second.threadId);
        // Assigning to an existing key replaces both the interval and the due time, which restarts
        // the timer.
        queue->timers[{window, id}] = Timer{elapse, Clock::now() + elapse};
    }
    // The owner may be asleep until a later time, so it has to wake and work out its wait again.
    queue->wake.notify_all();
    return 1;
}

int venlark_platform_kill_timer(VpWindow window, uintptr_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end() || !it->second.message) return 0;
    auto queue = g_queues.find(it->second.threadId);
    if (queue == g_queues.end()) return 0;
    return queue->second->timers.erase({window, id}) != 0 ? 1 : 0;
}

int venlark_platform_pump_messages(uint32_t wait_ms) {
    touch_thread_cleanup();
    uint32_t self = venlark_platform_current_thread_id();
    std::unique_lock<std::mutex> lock(g_mutex);
    std::shared_ptr<ThreadQueue> queue = queue_of(self);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        Clock::time_point now = Clock::now();
        // Checked before the deadline, so a wait_ms of 0 still runs whatever is ready. Without
        // timers the earliest time is the maximum and never counts as due.
        if (!queue->posted.empty() || earliest_timer(*queue) <= now) break;
        if (now >= deadline) return 0;
        // Releases the lock while asleep. With a wait of 100 ms and a timer due in 30 ms it sleeps
        // about 30 ms; after any wake, spurious ones included, the loop tests the conditions
        // again.
        queue->wake.wait_until(lock, std::min(deadline, earliest_timer(*queue)));
    }

    int dispatched = 0;
    // Only what was queued when the pump began, so a procedure that posts to itself cannot
    // keep one pump call busy for ever.
    size_t count = queue->posted.size();
    // The empty test is needed because a procedure may pump again: with three messages counted, a
    // nested pump in the first can take the other two.
    for (size_t i = 0; i < count && !queue->posted.empty(); ++i) {
        PostedMessage m = queue->posted.front();
        queue->posted.pop_front();
        auto it = g_windows.find(m.window);
        if (it == g_windows.end()) continue;
        // Copied while locked, since the procedure may destroy its own window and so invalidate
        // the iterator. Calling it under the lock would deadlock as soon as it posted a message.
        VpWindowProc proc = it->second.proc;
        lock.unlock();
        proc(m.window, m.message, m.wParam, m.lParam);
        lock.lock();
        ++dispatched;
    }

    // Read again so that timers which came due while the messages ran are included.
    Clock::time_point now = Clock::now();
    // Keys are collected first because procedures may add or remove timers during the calls. They
    // run in order of window and id, not of due time.
    std::vector<std::pair<VpWindow, uintptr_t>> due;
    for (const auto& [key, timer] : queue->timers) {
        if (timer.due <= now) due.push_back(key);
    }
    for (const auto& key : due) {
        auto timer = queue->timers.find(key);
        auto window = g_windows.find(key.first);
        // An earlier procedure in this loop may have killed the timer or destroyed its window.
        if (timer == queue->timers.end() || window == g_windows.end()) continue;
        // Counted from now, so missed ticks are not made up: a 10 ms timer due at 10 but pumped at
        // 35 fires once and is next due at 45. Setting it before the call keeps a nested pump from
        // firing it again at once.
        timer->second.due = now + timer->second.elapse;
        VpWindowProc proc = window->second.proc;
        lock.unlock();
        proc(key.first, VP_MESSAGE_TIMER, key.second, 0);
        lock.lock();
        ++dispatched;
    }
    return dispatched;
}

VpWindow venlark_platform_register_window(uint32_t process_id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    VpWindow window = next_handle();
    g_windows[window] =
        WindowRecord{false, venlark_platform_current_thread_id(),
                     process_id != 0 ? process_id : venlark_platform_current_process_id(), nullptr};
    g_hostOrder.push_back(window);
    return window;
}

int venlark_platform_enum_windows(VpEnumWindowsProc proc, intptr_t lParam) {
    if (proc == nullptr) return 0;
    std::vector<VpWindow> order;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The copy does not follow later changes, so a window destroyed during the walk is still
        // passed to proc.
        order = g_hostOrder;
    }
    for (VpWindow window : order) {
        if (proc(window, lParam) == 0) return 0;
    }
    return 1;
}

uint32_t venlark_platform_get_window_thread_process_id(VpWindow window, uint32_t* process_id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end()) {
        if (process_id != nullptr) *process_id = 0;
        return 0;
    }
    if (process_id != nullptr) *process_id = it->second.processId;
    return it->second.threadId;
}

int venlark_platform_show_window(VpWindow window, int command) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end()) return 0;
    const bool was = it->second.visible;
    // Other commands change nothing, yet the previous visibility is still returned.
    if (command == VP_SW_HIDE) it->second.visible = false;
    if (command == VP_SW_SHOW) it->second.visible = true;
    return was ? 1 : 0;
}

int venlark_platform_set_window_pos(VpWindow window, intptr_t insert_after, int, int, int, int,
                                    uint32_t) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    if (it == g_windows.end()) return 0;
    // Only the flag changes; g_hostOrder is untouched, so the enumeration keeps the order of
    // registration. Other values of insert_after are accepted without effect.
    if (insert_after == VP_HWND_TOPMOST) it->second.topmost = true;
    if (insert_after == VP_HWND_NOTOPMOST) it->second.topmost = false;
    return 1;
}

int venlark_platform_window_visible(VpWindow window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    return it == g_windows.end() ? -1 : (it->second.visible ? 1 : 0);
}

int venlark_platform_window_topmost(VpWindow window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(window);
    return it == g_windows.end() ? -1 : (it->second.topmost ? 1 : 0);
}

}  // extern "C"
