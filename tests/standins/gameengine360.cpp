// The stand-in 360 game hall engine. See gameengine360_control.h for what it does and how a
// host drives it. Written from the calls the channel makes; it shows nothing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channels/channel_sdk_360game_engine.h"
#include "tests/standins/gameengine360_control.h"

// Two groups of functions meet in one process-wide State object: the engine calls reached through
// the interface table, and the exported control functions a host uses to script answers and read
// back what happened. Both sides take the State's mutex, so a host thread may script or inspect
// while another thread is inside the engine. A pay is recorded first and may then sleep on the
// condition variable, which lets the host wait for its arrival, look at it and let it go.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace es = engine360_standin;

namespace {

struct Param {
    std::string value;
    // The sentinel means "answer the size of `value`"; a different number is returned as it stands
    // in the length step, even when it contradicts `value`.
    int reportedLength = es::kActualLength;
};

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool nullInterface = false;
    std::string launchText;
    int launchTextLength = es::kActualLength;
    std::map<std::string, Param> params;
    std::vector<es::InitRecord> inits;
    int releases = 0;
    bool released = false;
    std::vector<es::PayRecord> pays;
    bool holdPays = false;
    int holdMs = 0;  // with holdPays: the time limit of each hold, 0 for none
    int paysReturned = 0;
    int launchTextReads = 0;
    int paramReads = 0;
    int faults = 0;

    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        nullInterface = false;
        launchText.clear();
        launchTextLength = es::kActualLength;
        params.clear();
        inits.clear();
        releases = 0;
        released = false;
        pays.clear();
        holdPays = false;
        holdMs = 0;
        paysReturned = 0;
        launchTextReads = paramReads = faults = 0;
        cv.notify_all();
    }

    // Under `mutex`.
    void checkLive() {
        if (released) ++faults;
    }
};

State& state() {
    static State s;
    return s;
}

// The two-step answer: the length for a null buffer, else up to `size` bytes copied.
int answer(const std::string& text, int reportedLength, char* buffer, int size) {
    // With "abc" and the sentinel the first step gives 3; with a reported length of -1 it gives
    // -1. The copy step ignores the reported length: size 2 copies "ab" and returns 2, size 10
    // copies 3 bytes. No terminating zero is written, and a negative size copies nothing.
    if (buffer == nullptr) {
        return reportedLength == es::kActualLength ? static_cast<int>(text.size()) : reportedLength;
    }
    const int n = std::max(0, std::min(size, static_cast<int>(text.size())));
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    return n;
}

std::string text_of(const char* text) {
    return text == nullptr ? std::string("<null>") : std::string(text);
}

// Counts a fault on each call, whether or not the engine has been released.
void unused_slot(GameEngineInterface*) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.faults;
}

int pay(GameEngineInterface*, const char* uid, const char* skey, const char* amount,
        const char* rid, const char* pid, const char* extsCp, const char* payKey) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.checkLive();
    s.pays.push_back({text_of(uid), text_of(skey), text_of(amount), text_of(rid), text_of(pid),
                      text_of(extsCp), text_of(payKey), std::this_thread::get_id()});
    s.cv.notify_all();
    if (s.holdPays && s.holdMs > 0) {
        s.cv.wait_for(lock, std::chrono::milliseconds(s.holdMs), [&] { return !s.holdPays; });
    } else {
        s.cv.wait(lock, [&] { return !s.holdPays; });
    }
    ++s.paysReturned;
    s.cv.notify_all();
    return 0;
}

int launch_text(GameEngineInterface*, char* buffer, int size) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.checkLive();
    ++s.launchTextReads;
    return answer(s.launchText, s.launchTextLength, buffer, size);
}

int launch_param(GameEngineInterface*, const char* name, char* buffer, int size) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.checkLive();
    // Both steps count, so one length query plus one copy adds 2.
    ++s.paramReads;
    auto it = s.params.find(text_of(name));
    // An unknown name looks like an empty parameter: length 0, then 0 bytes copied.
    if (it == s.params.end()) return answer(std::string(), es::kActualLength, buffer, size);
    return answer(it->second.value, it->second.reportedLength, buffer, size);
}

// The initialisers are positional, so their order must match the slot order of
// GameEngineInterfaceTable.
const GameEngineInterfaceTable kTable = {&unused_slot, &pay, &unused_slot, &launch_text,
                                         &launch_param};
GameEngineInterface g_interface{&kTable};

}  // namespace

#ifndef ENGINE360_STANDIN_NO_INIT_EXPORT
STANDIN_EXPORT int GameEngine_Init(const char* gkey, int mode, uintptr_t window) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.inits.push_back({text_of(gkey), mode, window});
    // Ends the faulty period begun by a release; earlier records and counts stay until a reset.
    s.released = false;
    return 0;
}
#endif

STANDIN_EXPORT int GameEngine_GetInterface(GameEngineInterface** out) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The same static object is handed out each time, so a pointer kept across a release still
    // reaches these slots and its use can be counted. The result is 0 even when the interface is
    // null.
    if (out != nullptr) *out = s.nullInterface ? nullptr : &g_interface;
    return 0;
}

STANDIN_EXPORT int GameEngine_Release() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.releases;
    s.released = true;
    return 0;
}

STANDIN_EXPORT void engine360_standin_reset() {
    state().reset();
}

STANDIN_EXPORT void engine360_standin_set_null_interface(int null) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().nullInterface = null != 0;
}

STANDIN_EXPORT void engine360_standin_set_launch_text(const char* bytes, int length) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // The explicit length keeps zero bytes inside the text; it is ignored for a null pointer.
    state().launchText =
        bytes == nullptr ? std::string() : std::string(bytes, static_cast<size_t>(length));
}

STANDIN_EXPORT void engine360_standin_set_launch_text_length(int reportedLength) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().launchTextLength = reportedLength;
}

STANDIN_EXPORT void engine360_standin_set_param(const char* name, const char* value,
                                                int reportedLength) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Setting a name again replaces both its value and its reported length.
    state().params[text_of(name)] = {value == nullptr ? std::string() : std::string(value),
                                     reportedLength};
}

STANDIN_EXPORT int engine360_standin_init_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().inits.size());
}

// Index 0 is the oldest init since the last reset; on a 0 result `out` is untouched. The copy
// assigns std::string members across the library boundary, so host and library need the same C++
// library layout.
STANDIN_EXPORT int engine360_standin_get_init(int index, es::InitRecord* out) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto& inits = state().inits;
    if (index < 0 || index >= static_cast<int>(inits.size()) || out == nullptr) return 0;
    *out = inits[index];
    return 1;
}

STANDIN_EXPORT int engine360_standin_release_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().releases;
}

STANDIN_EXPORT int engine360_standin_pay_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().pays.size());
}

STANDIN_EXPORT int engine360_standin_get_pay(int index, es::PayRecord* out) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto& pays = state().pays;
    if (index < 0 || index >= static_cast<int>(pays.size()) || out == nullptr) return 0;
    *out = pays[index];
    return 1;
}

STANDIN_EXPORT void engine360_standin_hold_pays(int hold) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holdPays = hold != 0;
    s.holdMs = 0;
    s.cv.notify_all();
}

STANDIN_EXPORT void engine360_standin_hold_pays_for(int ms) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holdPays = true;
    s.holdMs = ms;
}

STANDIN_EXPORT int engine360_standin_wait_pays_returned(int count, int timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return s.paysReturned >= count; })
               ? 1
               : 0;
}

STANDIN_EXPORT void engine360_standin_release_pays() {
    // Must not lock here: the called function takes the same non-recursive mutex.
    engine360_standin_hold_pays(0);
}

STANDIN_EXPORT int engine360_standin_wait_pays(int count, int timeoutMs) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // `count` is a total since the last reset, not a number of new pays: after two recorded pays,
    // pass 3 to wait for the next.
    return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return static_cast<int>(s.pays.size()) >= count; })
               ? 1
               : 0;
}

STANDIN_EXPORT int engine360_standin_launch_text_reads() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().launchTextReads;
}

STANDIN_EXPORT int engine360_standin_param_reads() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().paramReads;
}

STANDIN_EXPORT int engine360_standin_fault_count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().faults;
}
