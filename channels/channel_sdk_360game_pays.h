// The 360 engine's pay calls, each on a thread of its own: the engine may hold a pay for as long
// as its pay window is up, and neither the charge lock, nor a pool worker, nor the quit waits for
// it. The channel counts the calls inside the engine so that its release waits for them, a
// bounded time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class channel_sdk_360game_pays {
  public:
    channel_sdk_360game_pays() = default;
    channel_sdk_360game_pays(const channel_sdk_360game_pays&) = delete;
    channel_sdk_360game_pays& operator=(const channel_sdk_360game_pays&) = delete;
    // Joins the threads whose call returned; one still inside the engine is let go.
    ~channel_sdk_360game_pays();

    // Pool worker (the channel's pay). Runs `call` on a new thread and returns at once; false,
    // with nothing run, when no thread could start. Threads of calls that returned are joined
    // here on the way.
    bool start(std::function<void()> call);
    // Quit's thread: waits until no call is inside the engine or `deadline` passed; then joins
    // every thread whose call returned. Returns how many calls are still inside.
    int wait_returned(std::chrono::steady_clock::time_point deadline);

  private:
    // Shared with the threads: a thread that outlives this object still finds it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        int nextId = 0;
        // The threads not yet joined, and whether each one's call returned.
        std::map<int, std::pair<std::thread, bool>> threads;

        // Under `mutex`: joins the threads whose call returned.
        void join_returned();
    };

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
