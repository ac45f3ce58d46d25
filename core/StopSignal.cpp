#include "core/StopSignal.h"

#include <utility>

namespace {
// The innermost scope the thread carries; each one links to the scope it was opened in.
thread_local const StopSignal::ThreadScope* tls_scope = nullptr;
}  // namespace

StopSignal::ThreadScope::ThreadScope(std::shared_ptr<Source> source)
    : source_(std::move(source)), outer_(tls_scope) {
    tls_scope = this;
}

StopSignal::ThreadScope::~ThreadScope() {
    tls_scope = outer_;
}

StopSignal& StopSignal::instance() {
    static StopSignal signal;
    return signal;
}

bool StopSignal::carried_stop_requested() {
    for (const ThreadScope* scope = tls_scope; scope != nullptr; scope = scope->outer_) {
        if (scope->source_ && scope->source_->requested()) return true;
    }
    return false;
}

void StopSignal::request_stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void StopSignal::request_stop(Source& source) {
    {
        // Under the mutex, so that a waiter between its check and its sleep does not miss it.
        std::lock_guard<std::mutex> lock(mutex_);
        source.raised_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
}

void StopSignal::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
}

bool StopSignal::stop_requested() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return true;
    }
    return carried_stop_requested();
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, duration, [this] { return stopped_ || carried_stop_requested(); });
}
