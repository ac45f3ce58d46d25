// A unit of work of the task system: a due time and a body. The task system owns every
// Runnable handed to it and destroys it after it ran (or when it is refused or dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class Runnable {
  public:
    // The default body only logs that no body was set.
    Runnable();
    explicit Runnable(std::function<void()> body);

    // A held-back task that runs `callable` once; an exception out of it is swallowed here
    // (task bodies log their own failures).
    template <typename Callable>
    static std::unique_ptr<Runnable> CreateNew(int64_t dueTime, Callable&& callable) {
        auto shared = std::make_shared<std::decay_t<Callable>>(std::forward<Callable>(callable));
        auto runnable = std::make_unique<Runnable>([shared]() {
            try {
                (*shared)();
            } catch (...) {
            }
        });
        runnable->dueTime = dueTime;
        return runnable;
    }

    // Runs the body on the calling thread; a standard exception is logged, others propagate.
    // The owner destroys the Runnable afterwards, whether or not the body threw.
    static void run_in_threadpool(Runnable& task);

    // Milliseconds since 1970 on the system clock; only the delay list reads it.
    int64_t dueTime = 0;
    std::function<void()> runMethod;
};

// Heap order of the delay list: true when `a` is due later than `b` (strictly).
bool compare_due_time(const Runnable* a, const Runnable* b);
