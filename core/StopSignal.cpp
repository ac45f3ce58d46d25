/*
 * Keeps a flag under a mutex, with a condition variable to end waits early.
 */
#include "core/StopSignal.h"

StopSignal& StopSignal::instance() {
    static StopSignal signal;
    return signal;
}

void StopSignal::request_stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void StopSignal::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
}

bool StopSignal::stop_requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is checked before sleeping and after each wakeup, so a spurious one just waits on.
    return cv_.wait_for(lock, duration, [this] { return stopped_; });
}
