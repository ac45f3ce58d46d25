// The stand-in for the 360 game hall's engine (lib360GameEngine64.so, "360GameEngine64.dll"):
// what a test host sees of it. Besides the three engine exports the library exports the control
// functions below, which a host looks up with dlsym. A second build of it ("no_init_export"
// folder) lacks GameEngine_Init.
//
// GameEngine_Init is recorded, GameEngine_Release counted. The interface (or a null one, when
// scripted) answers the launch text and the named parameters in two steps from a script of ANSI
// bytes; the text and each parameter may report a length of their own (0, -1, INT_MAX) in the
// first step. The pay slot records its seven texts and the calling thread, and may be held
// inside until released (or, with a time limit, until it passed, as an engine that shows its
// pay window does). Calls of the interface after GameEngine_Release and before the next
// GameEngine_Init count as faults.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace engine360_standin {

struct InitRecord {
    std::string gkey;
    int mode = 0;
    uintptr_t window = 0;
};

struct PayRecord {
    std::string uid, skey, amount, rid, pid, extsCp, payKey;
    std::thread::id thread;
};

inline constexpr int kActualLength = -1000;

extern "C" {
using ResetFn = void (*)();
using SetNullInterfaceFn = void (*)(int null);
// The launch text's bytes (`length` of them).
using SetLaunchTextFn = void (*)(const char* bytes, int length);
// The length the launch text reports in the first step; kActualLength: its real length.
using SetLaunchTextLengthFn = void (*)(int reportedLength);
// A named parameter; `reportedLength` kActualLength answers the real length in the first step.
using SetParamFn = void (*)(const char* name, const char* value, int reportedLength);
using CountFn = int (*)();
using GetInitFn = int (*)(int index, InitRecord* out);
using GetPayFn = int (*)(int index, PayRecord* out);
// 1: the next pays stay inside the engine until ReleasePays (or reset); 0: they return at once.
using HoldPaysFn = void (*)(int hold);
using ReleasePaysFn = void (*)();
// The next pays stay inside the engine for `ms` each (or until ReleasePays).
using HoldPaysForFn = void (*)(int ms);
// Waits until `count` pays have returned from the engine; 0 on time-out.
using WaitPaysReturnedFn = int (*)(int count, int timeoutMs);
// Waits until `count` pays have entered the engine; 0 on time-out.
using WaitPaysFn = int (*)(int count, int timeoutMs);
}

inline constexpr const char* kReset = "engine360_standin_reset";
inline constexpr const char* kSetNullInterface = "engine360_standin_set_null_interface";
inline constexpr const char* kSetLaunchText = "engine360_standin_set_launch_text";
inline constexpr const char* kSetLaunchTextLength = "engine360_standin_set_launch_text_length";
inline constexpr const char* kSetParam = "engine360_standin_set_param";
inline constexpr const char* kInitCount = "engine360_standin_init_count";
inline constexpr const char* kGetInit = "engine360_standin_get_init";
inline constexpr const char* kReleaseCount = "engine360_standin_release_count";
inline constexpr const char* kPayCount = "engine360_standin_pay_count";
inline constexpr const char* kGetPay = "engine360_standin_get_pay";
inline constexpr const char* kHoldPays = "engine360_standin_hold_pays";
inline constexpr const char* kReleasePays = "engine360_standin_release_pays";
inline constexpr const char* kHoldPaysFor = "engine360_standin_hold_pays_for";
inline constexpr const char* kWaitPaysReturned = "engine360_standin_wait_pays_returned";
inline constexpr const char* kWaitPays = "engine360_standin_wait_pays";
inline constexpr const char* kLaunchTextReads = "engine360_standin_launch_text_reads";
inline constexpr const char* kParamReads = "engine360_standin_param_reads";
inline constexpr const char* kFaultCount = "engine360_standin_fault_count";

}  // namespace engine360_standin
