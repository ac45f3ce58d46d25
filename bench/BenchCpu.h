// CPU figures the benchmarks print: the process's CPU time, and what a bare thread on the
// library's 5 ms cadence costs over the same time, as the baseline for an idle library.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace venlark_bench {

// User plus system time of the whole process, in seconds.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds that one thread waking every 5 ms (each deadline 5 ms after the last) uses over
// `seconds`, measured after a short settling time.
inline double bare_thread_cpu(double seconds) {
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpu_seconds() - before;
    stop = true;
    ticker.join();
    return used;
}

}  // namespace venlark_bench
