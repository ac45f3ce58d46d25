// The library's one stop signal. Quit raises it before the threads are joined; every wait of
// the library's own (retry pauses, transfers in flight, heartbeats) ends early on it.
//
// A part that must be stopped on its own, before or without the quit (the heartbeat thread, a
// web-authorisation poll that a newer one replaces), raises its own Source through it as well: a
// thread that carries the Source (a ThreadScope) sees it in stop_requested() and wait_for(), so
// the same waits and transfers end on either stop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class StopSignal {
  public:
    // One part's own stop: raised once, through StopSignal::request_stop(Source&), and never
    // lowered. Shared between the part that raises it and the threads that carry it.
    class Source {
      public:
        bool requested() const { return raised_.load(std::memory_order_acquire); }

      private:
        friend class StopSignal;
        std::atomic<bool> raised_{false};
    };

    // While it lives, the calling thread carries `source`: its stop_requested() and wait_for()
    // answer to it too. Scopes nest; each ends on the thread that opened it, inner first.
    class ThreadScope {
      public:
        explicit ThreadScope(std::shared_ptr<Source> source);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

      private:
        friend class StopSignal;
        std::shared_ptr<Source> source_;
        const ThreadScope* outer_;
    };

    static StopSignal& instance();

    // Game's thread (quit): wakes every waiter; waits end at once until reset().
    void request_stop();
    // Any thread: raises `source` and wakes the waits of the threads that carry it.
    void request_stop(Source& source);
    // Game's thread (start of the task system). Sources stay as they are.
    void reset();
    // The library's stop, or a Source the calling thread carries.
    bool stop_requested() const;

    // Any thread: sleeps up to `duration`; true when it ended because a stop was requested
    // (the library's, or one the calling thread carries).
    bool wait_for(std::chrono::milliseconds duration);

  private:
    static bool carried_stop_requested();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};
