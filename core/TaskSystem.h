// The task system: the worker pool and the background_update scheduler with its three
// held-back lists. Posting never blocks on the work. Every posted task is owned by the task
// system from then on and destroyed after it ran, or when it is refused or dropped at stop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "core/Runnable.h"

extern std::atomic<bool> mBackgroundStop;
extern std::atomic<bool> mTaskSystemReady;

// Game's thread (Venlark_Init). Starts the pool and the scheduler unless already started.
void init_task_system();
// Game's thread (quit) or unload. Raises the stop signal, stops the scheduler and the pool;
// queued pool work that has not started is dropped and, once the stop is raised, no held-back
// task starts. The held-back lists keep their entries. Run on one of the library's own
// threads (quit inside a callback), it cannot wait for that thread: the thread is released
// and ends once its task returns.
void stop_task_system();

// Unload. Waits for the threads released by a stop asked on them, so that none runs library
// code once the library is unmapped. Not for process exit, where the code stays mapped.
void join_released_threads();

// Quit. Destroys every held-back task unrun.
void drop_held_back_tasks();

// The scheduler's clock: each deadline kUpdateCadence after the previous one, never reset, so
// that a pass that overran is followed by passes back to back until the schedule caught up.
constexpr std::chrono::milliseconds kUpdateCadence{5};
class UpdateSchedule {
  public:
    explicit UpdateSchedule(std::chrono::steady_clock::time_point start);
    // The deadline of the next pass.
    std::chrono::steady_clock::time_point next();

  private:
    std::chrono::steady_clock::time_point next_;
};

// Any thread. The pool posts throw std::runtime_error("commit on ThreadPool is stopped.")
// when no pool runs; the task is then destroyed unrun.
void post_runnable(std::unique_ptr<Runnable> task);
void post_task(std::function<void()> task);
void post_task_with_arg(std::function<void(void*)> task, void* arg);

// Any thread. Held back until INIT succeeded, a user is logged in, or the due time came.
void post_after_sdk_initialized(std::unique_ptr<Runnable> task);
void post_after_user_login(std::unique_ptr<Runnable> task);
void post_delayed(std::unique_ptr<Runnable> task);

// For threads that are not an API entry (heartbeats, platform callbacks): false, with the
// task destroyed, when the pool refused it.
bool try_post_task(std::function<void()> task) noexcept;

// Number of pool workers, 0 when no pool runs.
size_t task_system_worker_count();
