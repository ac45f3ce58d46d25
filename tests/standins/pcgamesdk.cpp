// The stand-in Lenovo game SDK. See pcgamesdk_control.h for what it does and how a host drives
// it. Written from the calls the channel makes; it shows nothing.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_sdk_lecloud_pcgamesdk.h"
#include "tests/standins/pcgamesdk_control.h"

// One process-wide State sits behind one mutex, which the SDK entry points, the control functions
// and the delivery threads share. LGSDKInit stores the callback; LGSDKLogin takes the oldest
// queued reply and hands it to deliver, which starts a thread for it. That thread waits out the
// delay, may stop at the hold gate, calls the callback with the mutex released and then records
// the outcome. Waiters share a single condition variable, so changes they test for are followed by
// notify_all. Reset ends a scenario by cancelling and joining before it clears the fields.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace ls = lenovo_standin;

namespace {

struct Reply {
    bool null = false;
    std::u16string text;
    int delayMs = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    LGSDKLoginCallback callback = nullptr;
    int initResult = 0;
    int loginResult = 0;
    int inits = 0;
    std::vector<std::u16string> logins;
    std::deque<Reply> replies;
    std::vector<ls::CallbackRecord> callbacks;
    std::vector<std::thread> threads;
    bool cancel = false;
    bool holdNext = false;
    bool held = false;
    bool releaseHeld = false;

    // Joins what is still running at process exit; destroying a joinable std::thread would call
    // std::terminate.
    ~State() { reset(); }

    // The joins happen without the mutex because a delivery thread needs it to finish. The flags
    // are cleared only afterwards, or a thread waking late would find cancel false and deliver
    // anyway. Must not be called from inside the callback, whose thread would then join itself.
    void reset() {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancel = true;
            releaseHeld = true;
            running.swap(threads);
            cv.notify_all();
        }
        for (auto& thread : running) thread.join();
        std::lock_guard<std::mutex> lock(mutex);
        callback = nullptr;
        initResult = loginResult = inits = 0;
        logins.clear();
        replies.clear();
        callbacks.clear();
        cancel = holdNext = held = releaseHeld = false;
    }

    // Under `mutex`: a thread that delivers `reply` through the kept callback.
    void deliver(Reply reply) {
        // The caller still holds the mutex, so the new thread cannot get past its first lock until
        // LGSDKLogin has worked out its result. Finished threads stay in the vector until reset
        // joins them.
        threads.emplace_back([this, reply = std::move(reply)] {
            LGSDKLoginCallback target = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                const auto due =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
                // Only cancel ends this wait early; other notifications wake it and the predicate
                // sends it back to sleep.
                cv.wait_until(lock, due, [&] { return cancel; });
                if (cancel) return;
                // The hold takes one thread, the first whose delay ends rather than the first
                // queued: of two replies started together with 200 and 50 ms, the second is held.
                if (holdNext) {
                    holdNext = false;
                    held = true;
                    cv.notify_all();
                    cv.wait(lock, [&] { return releaseHeld; });
                    held = false;
                    releaseHeld = false;
                    // Reset sets releaseHeld together with cancel, so a held thread wakes up and
                    // leaves here without calling.
                    if (cancel) return;
                }
                // Read after the waits, so a callback registered during the delay is the one
                // called.
                target = callback;
            }
            if (target == nullptr) return;
            // The mutex is free here because the callback may call LGSDKLogin, which locks it.
            const bool result = target(reply.null ? nullptr : reply.text.c_str());
            std::lock_guard<std::mutex> lock(mutex);
            // A null reply is recorded with an empty text, just like an empty one.
            callbacks.push_back({std::this_thread::get_id(), result, reply.text});
            cv.notify_all();
        });
    }
};

State& state() {
    static State s;
    return s;
}

}  // namespace

STANDIN_EXPORT int LGSDKInit(LGSDKLoginCallback callback) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.callback = callback;
    ++s.inits;
    return s.initResult;
}

#ifndef LENOVO_STANDIN_NO_LOGIN_EXPORT
STANDIN_EXPORT int LGSDKLogin(const char16_t* json) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null text is logged as an empty string, so the login still counts.
    s.logins.push_back(json == nullptr ? std::u16string() : std::u16string(json));
    // The reply is used up whatever loginResult says; with an empty queue no callback follows.
    if (!s.replies.empty()) {
        Reply reply = std::move(s.replies.front());
        s.replies.pop_front();
        s.deliver(std::move(reply));
    }
    return s.loginResult;
}
#endif

STANDIN_EXPORT void lenovo_standin_reset() {
    state().reset();
}

STANDIN_EXPORT void lenovo_standin_set_login_result(int result) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().loginResult = result;
}

STANDIN_EXPORT void lenovo_standin_set_init_result(int result) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().initResult = result;
}

STANDIN_EXPORT void lenovo_standin_push_reply(const char16_t* text, int delayMs) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().replies.push_back(
        {text == nullptr, text == nullptr ? std::u16string() : std::u16string(text), delayMs});
}

STANDIN_EXPORT int lenovo_standin_call_back(const char16_t* text, int delayMs) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.callback == nullptr) return 0;
    s.deliver(
        {text == nullptr, text == nullptr ? std::u16string() : std::u16string(text), delayMs});
    return 1;
}

STANDIN_EXPORT int lenovo_standin_init_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().inits;
}

STANDIN_EXPORT int lenovo_standin_login_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().logins.size());
}

STANDIN_EXPORT int lenovo_standin_get_login_text(int index, std::u16string* out) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto& logins = state().logins;
    if (index < 0 || index >= static_cast<int>(logins.size()) || out == nullptr) return 0;
    *out = logins[index];
    return 1;
}

STANDIN_EXPORT int lenovo_standin_callback_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().callbacks.size());
}

STANDIN_EXPORT int lenovo_standin_get_callback(int index, ls::CallbackRecord* out) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto& callbacks = state().callbacks;
    if (index < 0 || index >= static_cast<int>(callbacks.size()) || out == nullptr) return 0;
    *out = callbacks[index];
    return 1;
}

// Counts from the last reset, not from this call: with 2 callbacks recorded, waiting for one more
// needs a count of 3.
STANDIN_EXPORT int lenovo_standin_wait_callbacks(int count, int timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return static_cast<int>(s.callbacks.size()) >= count; })
               ? 1
               : 0;
}

STANDIN_EXPORT void lenovo_standin_hold_next() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().holdNext = true;
}

STANDIN_EXPORT int lenovo_standin_wait_held(int timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.held; }) ? 1
                                                                                             : 0;
}

// Call this after wait_held has answered 1: the flag stays set until a held thread consumes it.
STANDIN_EXPORT void lenovo_standin_release_held() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.releaseHeld = true;
    s.cv.notify_all();
}
