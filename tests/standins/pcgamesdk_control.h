// The stand-in for the Lenovo game SDK (libPCGameSDK.so, "PCGameSDK.dll"): what a test host sees
// of it. Besides LGSDKInit and LGSDKLogin the library exports the control functions below,
// which a host looks up with dlsym. A second build of it ("no_login_export" folder) lacks
// LGSDKLogin.
//
// LGSDKInit keeps the callback and counts; LGSDKLogin records its text and answers the scripted
// result. Each LGSDKLogin takes the next scripted reply, if any, and a thread of the stand-in
// calls the callback with its text after the reply's delay. The stand-in records every callback
// call, its thread and whether it answered true.
#pragma once

#include <string>
#include <thread>

namespace lenovo_standin {

struct CallbackRecord {
    std::thread::id thread;
    bool result = false;
    std::u16string text;
};

extern "C" {
// Cancels replies not yet delivered, waits for the stand-in's threads, forgets everything.
using ResetFn = void (*)();
using SetLoginResultFn = void (*)(int result);
using SetInitResultFn = void (*)(int result);
// Queues a reply for the next LGSDKLogin; a null text is delivered as a null pointer.
using PushReplyFn = void (*)(const char16_t* text, int delayMs);
// Delivers a text through the kept callback after `delayMs`, with no login; 0 without callback.
using CallBackFn = int (*)(const char16_t* text, int delayMs);
using CountFn = int (*)();
// Copies the index-th LGSDKLogin text; 0 when there is none.
using GetLoginTextFn = int (*)(int index, std::u16string* out);
using GetCallbackFn = int (*)(int index, CallbackRecord* out);
// Waits until `count` callbacks returned; 0 on time-out.
using WaitCallbacksFn = int (*)(int count, int timeoutMs);
// Waits until a delivery thread is about to call the callback (its delay has passed) and holds
// it there until ReleaseHeld; 0 on time-out. HoldNext arms it for the next delivery.
using HoldNextFn = void (*)();
using WaitHeldFn = int (*)(int timeoutMs);
using ReleaseHeldFn = void (*)();
}

inline constexpr const char* kReset = "lenovo_standin_reset";
inline constexpr const char* kSetLoginResult = "lenovo_standin_set_login_result";
inline constexpr const char* kSetInitResult = "lenovo_standin_set_init_result";
inline constexpr const char* kPushReply = "lenovo_standin_push_reply";
inline constexpr const char* kCallBack = "lenovo_standin_call_back";
inline constexpr const char* kInitCount = "lenovo_standin_init_count";
inline constexpr const char* kLoginCount = "lenovo_standin_login_count";
inline constexpr const char* kGetLoginText = "lenovo_standin_get_login_text";
inline constexpr const char* kCallbackCount = "lenovo_standin_callback_count";
inline constexpr const char* kGetCallback = "lenovo_standin_get_callback";
inline constexpr const char* kWaitCallbacks = "lenovo_standin_wait_callbacks";
inline constexpr const char* kHoldNext = "lenovo_standin_hold_next";
inline constexpr const char* kWaitHeld = "lenovo_standin_wait_held";
inline constexpr const char* kReleaseHeld = "lenovo_standin_release_held";

}  // namespace lenovo_standin
