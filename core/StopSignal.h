// The library's one stop signal. Quit raises it before the threads are joined; every wait of
// the library's own (retry pauses, transfers in flight, heartbeats) ends early on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class StopSignal {
  public:
    static StopSignal& instance();

    // Game's thread (quit): wakes every waiter; waits end at once until reset().
    void request_stop();
    // Game's thread (start of the task system).
    void reset();
    bool stop_requested() const;

    // Any thread: sleeps up to `duration`; true when it ended because a stop was requested.
    bool wait_for(std::chrono::milliseconds duration);

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};
