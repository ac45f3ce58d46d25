// The stand-in UI library. See venlark_sdk_ui_control.h for what it does and how a host drives
// it. Written from what the SDK's side of the page records fixes; it draws nothing.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "account/sdk_ui_records.h"
#include "tests/standins/venlark_sdk_ui_control.h"

// Turns each accepted show_login_browser call into a Window with its own thread, window_main,
// which takes steps off a queue and runs them as calls into the SDK's object. Page steps go
// through call_page, which builds a guarded request and registers it by address; the SDK answers
// through request_reply, request_release and window_command, which find their record from the
// pointer handed back. One mutex and one condition variable cover the shared state, and the mutex
// is released around calls into the object because those may come straight back in. Control
// functions queue work, wait on the condition variable or copy records out.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace vs = venlark_ui_standin;

namespace {

constexpr uint64_t kFrontCanary = 0x5AFEC0DE1234ABCDull;
constexpr uint64_t kBackCanary = 0xC0FFEE0DDBA11FEDull;
constexpr uint8_t kPrivate0 = 0xA5;
constexpr uint8_t kPrivate1 = 0x5A;

// A request record with guards on both sides; the SDK sees only `request`.
struct GuardedRequest {
    uint64_t front = kFrontCanary;
    sdk_ui_request request{};
    // Two words behind the record, so an overrun of up to 16 bytes lands in memory that is owned
    // and checked here.
    uint64_t back[2] = {kBackCanary, kBackCanary};
};

// The memory the SDK sees; freed when the SDK releases the record.
struct LiveRequest {
    GuardedRequest guarded;
    // Owns the strings that argv points into, so it must not change once argv is filled.
    std::vector<std::u16string> argvText;
    std::vector<const char16_t*> argv;
    bool withReply = true;
};

// Split in two so that the memory the SDK sees can be freed at release while the record of what
// happened stays until reset.
struct Request {
    std::unique_ptr<LiveRequest> live;
    vs::RequestRecord record;
};

// Held by unique_ptr because its address goes out as ui_context and is used by its thread, so it
// must not move when the vector grows. The fields that change after opening are guarded by the
// State mutex.
struct Window {
    vs::OpenRecord record;
    std::deque<vs::Step> steps;
    // True while a step taken off the queue is still executing; an empty queue alone does not mean
    // the work is done.
    bool running = false;
    bool closeRequested = false;
    // Set under the mutex before slot 0 is called, so that only one of window_main and
    // window_command makes that call. The record's objectReleased follows once the call has
    // returned.
    bool releaseStarted = false;  // slot 0 is being or has been called
    std::thread thread;
};

void request_release(sdk_ui_request* request);
void request_reply(sdk_ui_request* request, int code, const char16_t** text);
void window_command(void* context, const char16_t* command, const char16_t* argument);

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool blocking = false;
    bool freeAtOnce = false;
    bool freeOnRelease = false;
    int releaseDelayMs = 0;
    bool resetting = false;  // cuts release delays short
    std::vector<vs::Step> nextScript;
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<Request>> requests;
    std::map<const sdk_ui_request*, Request*> byPointer;
    int unknownCalls = 0;
    // Callers waiting inside a blocking show_login_browser; reset may not destroy the windows
    // while this is above 0.
    int blockedCallers = 0;

    ~State() { reset(); }

    // Closes every window, waits for its thread and for blocked callers, forgets everything.
    void reset() {
        std::vector<Window*> open;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& window : windows) {
                window->closeRequested = true;
                open.push_back(window.get());
            }
            resetting = true;
            cv.notify_all();
        }
        for (Window* window : open) {
            if (window->thread.joinable()) window->thread.join();
        }
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return blockedCallers == 0; });
        windows.clear();
        requests.clear();
        byPointer.clear();
        nextScript.clear();
        blocking = false;
        freeAtOnce = false;
        freeOnRelease = false;
        releaseDelayMs = 0;
        resetting = false;
        unknownCalls = 0;
    }
};

State& state() {
    static State s;
    return s;
}

// Besides the canaries and the private bytes, this checks that argv, release and reply still hold
// what call_page stored: a request sent without a reply function must still have null there. The
// caller holds the mutex, and r must still be alive.
bool guards_hold(const LiveRequest& r) {
    const GuardedRequest& g = r.guarded;
    if (g.front != kFrontCanary || g.back[0] != kBackCanary || g.back[1] != kBackCanary) {
        return false;
    }
    for (uint8_t byte : g.request.ui_private0) {
        if (byte != kPrivate0) return false;
    }
    for (uint8_t byte : g.request.ui_private1) {
        if (byte != kPrivate1) return false;
    }
    return g.request.argv == r.argv.data() && g.request.release == &request_release &&
           g.request.reply == (r.withReply ? &request_reply : nullptr);
}

// Under the mutex: the record of a pointer the SDK handed back, or null (counted).
Request* find_request(State& st, const sdk_ui_request* request) {
    // Searches by address without reading through the pointer, so a request that has already been
    // freed can be looked up too.
    auto it = st.byPointer.find(request);
    if (it == st.byPointer.end()) {
        ++st.unknownCalls;
        return nullptr;
    }
    return it->second;
}

// The guards are checked first because the memory may be freed below. A second release is flagged
// on the record while the memory is kept; in free-on-release mode the address is gone from the
// map, so it counts as an unknown call instead.
void request_release(sdk_ui_request* request) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Request* r = find_request(st, request);
    if (r == nullptr) return;
    if (!guards_hold(*r->live)) r->record.canaryBroken = true;
    if (r->record.releases > 0) r->record.doubleRelease = true;
    ++r->record.releases;
    r->record.releaseThread = std::this_thread::get_id();
    if (st.freeOnRelease) {
        // The record's memory ends here; a later call on it is the SDK's use after release.
        st.byPointer.erase(request);
        r->live.reset();
    }
    st.cv.notify_all();
}

void request_reply(sdk_ui_request* request, int code, const char16_t** text) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    Request* r = find_request(st, request);
    if (r == nullptr) return;
    vs::RequestRecord& rec = r->record;
    if (!guards_hold(*r->live)) rec.canaryBroken = true;
    if (rec.releases > 0) rec.replyAfterRelease = true;
    if (rec.replies > 0) rec.secondReply = true;
    ++rec.replies;
    rec.replyThread = std::this_thread::get_id();
    rec.lastReplyCode = code;
    rec.lastReplyHadText = text != nullptr;
    // Cleared first so that a reply without text does not keep the text of an earlier one.
    rec.lastReplyText.clear();
    // Two forms are accepted: code 1 with a text, and code 0 with a null `text`. Code 1 with a
    // pointer to a null string is a bad reply although lastReplyHadText is true, and so is code 0
    // with any non-null `text`. The inner pointer is read only for code 1.
    if (code == 1 && text != nullptr && *text != nullptr) {
        rec.lastReplyText = *text;
    } else if (!(code == 0 && text == nullptr)) {
        rec.badReply = true;
    }
    st.cv.notify_all();
}

void window_command(void* context, const char16_t* command, const char16_t* argument) {
    State& st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    Window* window = nullptr;
    for (auto& w : st.windows) {
        // The context is only compared until it matches a known window, so a stale or foreign
        // pointer is counted and not followed.
        if (w.get() == context) window = w.get();
    }
    if (window == nullptr) {
        ++st.unknownCalls;
        return;
    }
    const std::u16string name = command != nullptr ? command : u"";
    window->record.commands.push_back(name);
    window->record.commandArguments.push_back(argument != nullptr ? argument : u"");
    if (name == u"close") window->closeRequested = true;
    st.cv.notify_all();
    // In deferred mode the work ends here, and window_main sees closeRequested and releases the
    // object later. The releaseStarted test keeps a "close" sent from within slot 0 from releasing
    // the object again.
    if (name != u"close" || !st.freeAtOnce || window->releaseStarted) return;
    // Free at once: the object ends inside the command, and no queued step runs.
    window->releaseStarted = true;
    // Emptying the queue lets window_main leave its loop, where releaseStarted tells it not to
    // call slot 0 a second time.
    window->steps.clear();
    window->record.closed = true;
    sdk_ui_callback* object = window->record.object;
    // Slot 0 runs SDK code that may call back into functions here that lock this mutex.
    lock.unlock();
    object->ops->release(object);
    lock.lock();
    window->record.objectReleased = true;
    st.cv.notify_all();
}

void call_page(Window* window, const vs::Step& step) {
    State& st = state();
    sdk_ui_callback* object = window->record.object;
    auto owned = std::make_unique<Request>();
    Request* r = owned.get();
    r->live = std::make_unique<LiveRequest>();
    LiveRequest& live = *r->live;
    live.argvText = step.args;
    // With 2 args and an override of 5, argc is 5 and argv gets 3 null entries after the 2 texts.
    // With an override of 1, argc is 1 but argv keeps both entries.
    const int argc =
        step.argcOverride >= 0 ? step.argcOverride : static_cast<int>(live.argvText.size());
    for (size_t i = 0; i < live.argvText.size(); ++i) {
        live.argv.push_back(static_cast<int>(i) == step.nullArg ? nullptr
                                                                : live.argvText[i].c_str());
    }
    while (static_cast<int>(live.argv.size()) < argc) live.argv.push_back(nullptr);
    live.withReply = step.withReply;
    sdk_ui_request& request = live.guarded.request;
    std::memset(request.ui_private0, kPrivate0, sizeof request.ui_private0);
    std::memset(request.ui_private1, kPrivate1, sizeof request.ui_private1);
    request.argc = argc;
    request.argv = live.argv.data();
    request.release = &request_release;
    request.reply = step.withReply ? &request_reply : nullptr;
    {
        // Registered before the call goes out, since the SDK may reply or release before it
        // returns. The id is the position in `requests`, which get_request relies on.
        std::lock_guard<std::mutex> lock(st.mutex);
        r->record.id = static_cast<int>(st.requests.size());
        r->record.window = window->record.index;
        r->record.slot = step.slot;
        r->record.callThread = std::this_thread::get_id();
        st.byPointer[&request] = r;
        st.requests.push_back(std::move(owned));
    }
    if (step.slot == 2) {
        object->ops->js_call_native(object, &request);
    } else {
        object->ops->js_send_native(object, &request);
    }
    std::lock_guard<std::mutex> lock(st.mutex);
    // The request's memory may be gone by now, so only the record is touched; it lives until
    // reset.
    r->record.callReturned = true;
    st.cv.notify_all();
}

// Runs without the mutex. Arguments missing from a log step become empty strings, the two null
// flags win over any text given, and a slot outside 1 to 3 does nothing. The log strings live only
// until the call returns.
void run_step(Window* window, const vs::Step& step) {
    sdk_ui_callback* object = window->record.object;
    if (step.slot == 1) {
        const std::u16string tag = step.args.size() > 0 ? step.args[0] : u"";
        const std::u16string text = step.args.size() > 1 ? step.args[1] : u"";
        object->ops->log(object, step.nullTag ? nullptr : tag.c_str(),
                         step.nullText ? nullptr : text.c_str());
    } else if (step.slot == 2 || step.slot == 3) {
        call_page(window, step);
    }
}

void window_main(Window* window) {
    State& st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    for (;;) {
        st.cv.wait(lock, [&] { return !window->steps.empty() || window->closeRequested; });
        if (window->steps.empty() || window->releaseStarted) break;
        vs::Step step = std::move(window->steps.front());
        window->steps.pop_front();
        window->running = true;
        lock.unlock();
        run_step(window, step);
        lock.lock();
        window->running = false;
        st.cv.notify_all();
    }
    window->record.closed = true;
    if (window->releaseStarted) return;
    if (st.releaseDelayMs < 0) {
        st.cv.wait(lock, [&] { return st.resetting; });
    } else if (st.releaseDelayMs > 0) {
        st.cv.wait_for(lock, std::chrono::milliseconds(st.releaseDelayMs),
                       [&] { return st.resetting; });
    }
    if (window->releaseStarted) return;
    window->releaseStarted = true;
    sdk_ui_callback* object = window->record.object;
    lock.unlock();
    object->ops->release(object);
    lock.lock();
    window->record.objectReleased = true;
    st.cv.notify_all();
}

// Windows may still be open when this holds, and it also holds when nothing was ever opened. A
// single request the SDK never releases keeps it false, so the wait then runs into its time-out.
bool settled(State& st) {
    for (const auto& window : st.windows) {
        if (!window->steps.empty() || window->running) return false;
    }
    for (const auto& request : st.requests) {
        if (!request->record.callReturned || request->record.releases == 0) return false;
    }
    return true;
}

}  // namespace

STANDIN_EXPORT void show_login_browser(sdk_ui_callback* callback, const char16_t* url,
                                       const char16_t* language) {
    State& st = state();
    // An object without a function table cannot be driven, so it counts as a fault and opens no
    // window.
    if (callback == nullptr || callback->ops == nullptr) {
        std::lock_guard<std::mutex> lock(st.mutex);
        ++st.unknownCalls;
        return;
    }
    auto owned = std::make_unique<Window>();
    Window* window = owned.get();
    // Filled without the mutex, since no other thread knows this window yet. Texts are copied
    // beside their pointers so that they can still be read after the SDK frees its own.
    vs::OpenRecord& rec = window->record;
    rec.thread = std::this_thread::get_id();
    rec.object = callback;
    rec.ops = callback->ops;
    rec.width = callback->width;
    rec.height = callback->height;
    rec.web_page = callback->web_page;
    rec.reserved1 = callback->reserved1;
    rec.reserved2 = callback->reserved2;
    std::memcpy(rec.padding, callback->padding, sizeof rec.padding);
    rec.parent_window = callback->parent_window;
    rec.extra_json = callback->extra_json;
    if (callback->extra_json != nullptr) rec.extraJsonText = callback->extra_json;
    rec.sub_process_path = callback->sub_process_path;
    if (callback->sub_process_path != nullptr) rec.subProcessPathText = callback->sub_process_path;
    rec.cleanup = callback->cleanup;
    // Taken before both fields are overwritten below, so the record shows what the SDK passed in.
    rec.ui_context = callback->ui_context;
    rec.ui_command = reinterpret_cast<void*>(callback->ui_command);
    rec.urlGiven = url != nullptr;
    if (url != nullptr) rec.url = url;
    rec.languageGiven = language != nullptr;
    if (language != nullptr) rec.language = language;

    std::unique_lock<std::mutex> lock(st.mutex);
    // The size is read under the same lock as the push_back below, so the index is the window's
    // position in the vector.
    rec.index = static_cast<int>(st.windows.size());
    window->steps.assign(st.nextScript.begin(), st.nextScript.end());
    st.nextScript.clear();
    // The object is the library's from here on.
    callback->ui_context = window;
    callback->ui_command = &window_command;
    st.windows.push_back(std::move(owned));
    // Started after ui_context and ui_command are set, so that a step which sends a command finds
    // them. The thread blocks on the mutex until this function releases it or waits.
    window->thread = std::thread(window_main, window);
    st.cv.notify_all();
    if (st.blocking) {
        ++st.blockedCallers;
        // The wait gives up the mutex, which lets the window's thread run; without that the object
        // could never end.
        st.cv.wait(lock, [&] { return window->record.objectReleased; });
        --st.blockedCallers;
        st.cv.notify_all();
    }
}

// Looked up when a "close" command arrives, so it also applies to windows that are already open.
STANDIN_EXPORT void venlark_ui_standin_set_close_mode(int freeAtOnce) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.freeAtOnce = freeAtOnce != 0;
}

STANDIN_EXPORT void venlark_ui_standin_set_release_delay(int delayMs) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.releaseDelayMs = delayMs;
}

// Applies at the moment of release, even to requests sent before the switch.
STANDIN_EXPORT void venlark_ui_standin_set_free_on_release(int freeOnRelease) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.freeOnRelease = freeOnRelease != 0;
}

STANDIN_EXPORT void venlark_ui_standin_reset() {
    state().reset();
}

// Read once as a window opens; turning it off later does not free a caller that is already
// waiting.
STANDIN_EXPORT void venlark_ui_standin_set_blocking(int blocking) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.blocking = blocking != 0;
}

STANDIN_EXPORT void venlark_ui_standin_set_next_script(const vs::Step* steps, int count) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Replaces a script that no window has taken yet; a count of 0 or less leaves the next window
    // without steps.
    st.nextScript.assign(steps, steps + (count > 0 ? count : 0));
}

STANDIN_EXPORT int venlark_ui_standin_run_script(int index, const vs::Step* steps, int count) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (index < 0 || index >= static_cast<int>(st.windows.size())) return 0;
    Window* window = st.windows[index].get();
    // Refused as soon as a close is requested, even while earlier steps are still running.
    if (window->closeRequested) return 0;
    for (int i = 0; i < count; ++i) window->steps.push_back(steps[i]);
    st.cv.notify_all();
    return 1;
}

STANDIN_EXPORT int venlark_ui_standin_close(int index) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (index < 0 || index >= static_cast<int>(st.windows.size())) return 0;
    st.windows[index]->closeRequested = true;
    st.cv.notify_all();
    return 1;
}

STANDIN_EXPORT int venlark_ui_standin_open_count() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    return static_cast<int>(st.windows.size());
}

STANDIN_EXPORT int venlark_ui_standin_wait_opens(int count, int timeoutMs) {
    State& st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    return st.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return static_cast<int>(st.windows.size()) >= count; })
               ? 1
               : 0;
}

STANDIN_EXPORT int venlark_ui_standin_wait_closed(int index, int timeoutMs) {
    State& st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    return st.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] {
                              // The index is tested on each wake-up, so a host can wait for a
                              // window that has not been opened yet.
                              return index >= 0 && index < static_cast<int>(st.windows.size()) &&
                                     st.windows[index]->record.objectReleased;
                          })
               ? 1
               : 0;
}

STANDIN_EXPORT int venlark_ui_standin_wait_settled(int timeoutMs) {
    State& st = state();
    std::unique_lock<std::mutex> lock(st.mutex);
    return st.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return settled(st); })
               ? 1
               : 0;
}

// Gives a snapshot. Its pointers are the ones that arrived and may point to memory that has since
// ended; the copied texts do not depend on them.
STANDIN_EXPORT int venlark_ui_standin_get_open(int index, vs::OpenRecord* out) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (out == nullptr || index < 0 || index >= static_cast<int>(st.windows.size())) return 0;
    *out = st.windows[index]->record;
    return 1;
}

STANDIN_EXPORT int venlark_ui_standin_request_count() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    return static_cast<int>(st.requests.size());
}

STANDIN_EXPORT int venlark_ui_standin_get_request(int id, vs::RequestRecord* out) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (out == nullptr || id < 0 || id >= static_cast<int>(st.requests.size())) return 0;
    *out = st.requests[id]->record;
    return 1;
}

STANDIN_EXPORT int venlark_ui_standin_fault_count() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    int faults = st.unknownCalls;
    for (const auto& request : st.requests) {
        const vs::RequestRecord& r = request->record;
        // Each flag adds at most 1 per request: three well-formed replies followed by two
        // releases, with the memory kept, give secondReply and doubleRelease, so 2 faults.
        faults +=
            r.secondReply + r.replyAfterRelease + r.doubleRelease + r.canaryBroken + r.badReply;
    }
    return faults;
}
