// The stand-in for the publisher's UI library (libvenlark_sdk_ui.so, "venlark_sdk_ui.dll"):
// what a test host sees of it. Besides show_login_browser the library exports the control
// functions below, which a host looks up with dlsym.
//
// Each show_login_browser call opens a "window": the stand-in records every field of the object
// and the texts as they arrived, then takes the object over as the real library does (it sets
// ui_context and ui_command). Every window has a thread of its own that runs the window's script
// (calls of slots 1 to 3) and, once the window is closed (by the host or by the SDK's "close"
// command), ends the object through its slot 0. show_login_browser returns at once or, in
// blocking mode, only when its window has been closed and its object ended.
//
// Page calls go out as request records with canaries around them and in their private bytes.
// A record's memory lives at least until the SDK releases it, on whatever thread that happens.
// By default it is kept until reset, so that a reply after release, a second reply, a second
// release or a changed byte is flagged instead of touching freed memory; in the free-on-release
// mode it is freed at the release (so that the address sanitizer sees any later use), and what
// the SDK did with it is still kept until reset. A call on a record the stand-in does not know
// is counted as a fault.
//
// Close modes: by default a window closed by the SDK's "close" command still runs its queued
// steps and ends its object afterwards, on its own thread (deferred). In the free-at-once mode
// the "close" command ends the object inside the command call, and no queued step runs, so
// any use of the object after "close" touches freed memory. A release delay makes a closed
// window wait that long (or, when negative, until reset or the library's own teardown at process
// exit) before it ends its object, as a UI library busy with its window does.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "account/sdk_ui_records.h"

namespace venlark_ui_standin {

// One show_login_browser call, as it arrived.
struct OpenRecord {
    int index = -1;
    std::thread::id thread;  // the caller's
    sdk_ui_callback* object = nullptr;
    // Every field of the object.
    const sdk_ui_callback_ops* ops = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t web_page = 0;
    uint8_t reserved1 = 0;
    uint8_t reserved2 = 0;
    uint8_t padding[5] = {};
    void* parent_window = nullptr;
    const char16_t* extra_json = nullptr;  // the pointer; its text below
    std::u16string extraJsonText;
    const char16_t* sub_process_path = nullptr;
    std::u16string subProcessPathText;
    void (*cleanup)(sdk_ui_callback*) = nullptr;
    void* ui_context = nullptr;
    void* ui_command = nullptr;
    // The texts; null arguments are recorded as not given.
    bool urlGiven = false;
    std::u16string url;
    bool languageGiven = false;
    std::u16string language;
    // Since: the commands the SDK sent through ui_command, with their arguments, and the
    // window's end.
    std::vector<std::u16string> commands;
    std::vector<std::u16string> commandArguments;
    bool closed = false;          // no more steps will run
    bool objectReleased = false;  // slot 0 has been called
};

// One call a window's thread makes into the object.
struct Step {
    int slot = 0;  // 1 log, 2 js_call_native, 3 js_send_native
    // Slot 1: {tag, text}; slots 2 and 3: the request's argv.
    std::vector<std::u16string> args;
    // Slot 1: pass null in place of the tag or the text.
    bool nullTag = false;
    bool nullText = false;
    // Slots 2 and 3: whether the request carries a reply function.
    bool withReply = true;
    // Slots 2 and 3: the argc the record claims, when not -1. argv always holds at least that
    // many entries (the missing ones null), so that a reader within argc stays in bounds.
    int argcOverride = -1;
    // Slots 2 and 3: this entry of argv is null, when not -1.
    int nullArg = -1;
};

// One page call and what the SDK did with it.
struct RequestRecord {
    int id = -1;
    int window = -1;
    int slot = 0;
    std::thread::id callThread;
    bool callReturned = false;
    int replies = 0;
    int releases = 0;
    int lastReplyCode = 0;
    bool lastReplyHadText = false;
    std::u16string lastReplyText;
    std::thread::id replyThread;
    std::thread::id releaseThread;
    // Faults.
    bool secondReply = false;
    bool replyAfterRelease = false;
    bool doubleRelease = false;
    bool canaryBroken = false;  // a byte the SDK must leave alone changed
    bool badReply = false;      // a code other than 1 with text or 0 without
};

// Control exports (C linkage, looked up by name).
extern "C" {
// Closes every window, waits for its thread, forgets every record; non-blocking mode.
using ResetFn = void (*)();
// 1: show_login_browser returns only when its window has been closed; 0: at once.
using SetBlockingFn = void (*)(int blocking);
// 1: the "close" command frees the object at once; 0: deferred (the default, restored by reset).
using SetCloseModeFn = void (*)(int freeAtOnce);
// Milliseconds a closed window waits before it ends its object; negative: until reset (which
// also runs when the stand-in is torn down at exit). 0, the default, restored by reset.
using SetReleaseDelayFn = void (*)(int delayMs);
// 1: a request record's memory is freed when the SDK releases it; 0: kept until reset (the
// default, restored by reset).
using SetFreeOnReleaseFn = void (*)(int freeOnRelease);
// The script the next opened window runs first.
using SetNextScriptFn = void (*)(const Step* steps, int count);
// Queues steps on an open window; 0 when there is no such window or it was closed.
using RunScriptFn = int (*)(int window, const Step* steps, int count);
// Closes a window as its user would: queued steps still run, then the object ends.
using CloseFn = int (*)(int window);
using OpenCountFn = int (*)();
// Waits until `count` windows were opened; 0 on time-out.
using WaitOpensFn = int (*)(int count, int timeoutMs);
// Waits until the window's object ended; 0 on time-out.
using WaitClosedFn = int (*)(int window, int timeoutMs);
// Waits until every queued step ran and every request was released; 0 on time-out.
using WaitSettledFn = int (*)(int timeoutMs);
using GetOpenFn = int (*)(int window, OpenRecord* out);
using RequestCountFn = int (*)();
using GetRequestFn = int (*)(int id, RequestRecord* out);
// The number of faults seen so far, over every request, plus calls with unknown records.
using FaultCountFn = int (*)();
}

inline constexpr const char* kReset = "venlark_ui_standin_reset";
inline constexpr const char* kSetBlocking = "venlark_ui_standin_set_blocking";
inline constexpr const char* kSetCloseMode = "venlark_ui_standin_set_close_mode";
inline constexpr const char* kSetFreeOnRelease = "venlark_ui_standin_set_free_on_release";
inline constexpr const char* kSetReleaseDelay = "venlark_ui_standin_set_release_delay";
inline constexpr const char* kSetNextScript = "venlark_ui_standin_set_next_script";
inline constexpr const char* kRunScript = "venlark_ui_standin_run_script";
inline constexpr const char* kClose = "venlark_ui_standin_close";
inline constexpr const char* kOpenCount = "venlark_ui_standin_open_count";
inline constexpr const char* kWaitOpens = "venlark_ui_standin_wait_opens";
inline constexpr const char* kWaitClosed = "venlark_ui_standin_wait_closed";
inline constexpr const char* kWaitSettled = "venlark_ui_standin_wait_settled";
inline constexpr const char* kGetOpen = "venlark_ui_standin_get_open";
inline constexpr const char* kRequestCount = "venlark_ui_standin_request_count";
inline constexpr const char* kGetRequest = "venlark_ui_standin_get_request";
inline constexpr const char* kFaultCount = "venlark_ui_standin_fault_count";

}  // namespace venlark_ui_standin
