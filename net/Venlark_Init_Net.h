// The INIT runner: asks the platform for its session and service addresses at start-up, up to
// five times with growing pauses, and reports the outcome to the game.
#pragma once

#include <atomic>
#include <cstdint>

class Venlark_Init_Net {
  public:
    // Game's thread, inside the start-up. Nothing while a run is under way. Without an init
    // URL the failure is reported at once on this thread (slot 5, then slot 2). Otherwise the
    // run is posted to the pool and this returns at once; the handlers run on that worker.
    // Throws when the pool refuses the task (no pool runs); mIsRunning is then false again.
    void start(int flag);

    // Why INIT runs (the start-up passes 0); the handlers log it and the failure event sends it.
    std::atomic<int32_t> mInitFlag{0};
    // True while an INIT run is under way; a start-up starts one only while it is false.
    std::atomic<bool> mIsRunning{false};

  private:
    // Pool worker: the tries, their pauses and the report.
    void run();
};
