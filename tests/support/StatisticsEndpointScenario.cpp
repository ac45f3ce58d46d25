#include "tests/support/StatisticsEndpointScenario.h"

#include <map>
#include <nlohmann/json.hpp>

#include "core/DataHelper.h"
#include "entry/Venlark_Entry.h"

namespace venlark_test {

DeliveryFigures countDelivered(const StatisticsEndpoint& endpoint, const std::string& run,
                               size_t sent) {
    std::map<std::string, size_t> arrivals;
    for (const std::string& value : endpoint.acceptedValues()) {
        const nlohmann::json event = nlohmann::json::parse(value, nullptr, false);
        if (!event.is_object() || event.value("run", "") != run) continue;
        ++arrivals[event.value("n", "")];
    }
    DeliveryFigures figures;
    figures.sent = sent;
    for (const auto& [n, count] : arrivals) {
        ++figures.received;
        figures.twice += count - 1;
    }
    figures.lost = sent > figures.received ? sent - figures.received : 0;
    return figures;
}

DeliveryFigures sendStatisticsEvents(StatisticsEndpoint& endpoint, const std::string& run,
                                     size_t events, std::chrono::milliseconds interval,
                                     const std::function<void(size_t)>& before,
                                     std::chrono::milliseconds settle) {
    for (size_t i = 0; i < events; ++i) {
        if (before) before(i);
        Venlark_Entry::Venlark_SendGameInfoLog(
            L"110", L"game", {{L"n", std::to_wstring(i)}, {L"run", DataHelper::Utf8ToWide(run)}});
        if (i + 1 < events) std::this_thread::sleep_for(interval);
    }
    const auto deadline = std::chrono::steady_clock::now() + settle;
    for (;;) {
        DeliveryFigures figures = countDelivered(endpoint, run, events);
        if (figures.received == events || std::chrono::steady_clock::now() >= deadline) {
            return figures;
        }
        endpoint.waitPages(endpoint.count() + 1, std::chrono::milliseconds(50));
    }
}

DatabaseHolder::DatabaseHolder(const std::string& path, std::chrono::milliseconds hold,
                               const char* begin) {
    thread_ = std::thread([this, path, hold, begin] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        const bool took = sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = took;
        done_ = !took;
        changed_.notify_all();
        if (took) {
            changed_.wait_for(lock, hold, [this] { return released_; });
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            held_ = false;
            done_ = true;
        }
        lock.unlock();
        sqlite3_close(db);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_ || done_; });
}

void DatabaseHolder::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

DatabaseHolder::~DatabaseHolder() {
    release();
}

}  // namespace venlark_test
