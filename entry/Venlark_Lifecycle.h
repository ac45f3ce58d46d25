// Start and stop of the library as a whole.
#pragma once

#include <atomic>
#include <cstdint>

// Set once Venlark_Init started the task system, cleared by Venlark_OnApplicationQuit.
extern std::atomic<bool> mTaskSystemStarted;

// The cookie of the library folder in the DLL search path, 0 while it is not added. Added
// once by the start-up, removed by Venlark_OnApplicationQuit.
extern std::atomic<uint64_t> mDllDirectoryCookie;

// Counts the calls of Venlark_OnApplicationQuit: a start-up that sees it change (quit inside
// one of its callbacks) goes no further.
extern std::atomic<uint64_t> mQuitCount;

// The SDK stop: heartbeats, scheduler and pool. Game's thread (quit), unload or process exit;
// does nothing when the task system is not running.
void Venlark_Shutdown();
