// A game's stream of statistics events sent through the real entry while another program
// disturbs the database file, and what of it reached the statistics endpoint: sent, received
// once, received more than once, lost. Shared by the tests and the database benchmark.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/StatisticsEndpoint.h"

namespace venlark_test {

struct DeliveryFigures {
    size_t sent = 0;
    size_t received = 0;  // distinct events that arrived
    size_t twice = 0;     // arrivals beyond the first of an event
    size_t lost = 0;      // sent, never arrived
};

// Game's thread: sends `events` game events of log id 110 through
// Venlark_Entry::Venlark_SendGameInfoLog, `interval` apart (the game's own pace), each with its
// number in "n" and `run` in "run"; `before(i)` runs ahead of event i. Then waits up to
// `settle` for every event to arrive and counts what did.
DeliveryFigures sendStatisticsEvents(StatisticsEndpoint& endpoint, const std::string& run,
                                     size_t events, std::chrono::milliseconds interval,
                                     const std::function<void(size_t)>& before,
                                     std::chrono::milliseconds settle);

// The counts of `run`'s events among what the endpoint accepted so far.
DeliveryFigures countDelivered(const StatisticsEndpoint& endpoint, const std::string& run,
                               size_t sent);

// Another program holding the database file: a connection of its own that takes `begin`
// ("BEGIN EXCLUSIVE" by default) on its own thread and keeps it for `hold`, or until
// release(). The constructor returns once the lock is held; the destructor lets go.
class DatabaseHolder {
  public:
    DatabaseHolder(const std::string& path, std::chrono::milliseconds hold,
                   const char* begin = "BEGIN EXCLUSIVE");
    ~DatabaseHolder();
    DatabaseHolder(const DatabaseHolder&) = delete;
    DatabaseHolder& operator=(const DatabaseHolder&) = delete;

    bool held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void release();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace venlark_test
