// Start and stop of the library as a whole.
#pragma once

#include <atomic>

// Set once Venlark_Init started the task system, cleared by Venlark_OnApplicationQuit.
extern std::atomic<bool> mTaskSystemStarted;

// The SDK stop: heartbeats, scheduler and pool. Game's thread (quit) or unload; does nothing
// when the task system is not running.
void Venlark_Shutdown();
