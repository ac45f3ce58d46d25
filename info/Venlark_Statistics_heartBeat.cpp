#include "info/Venlark_Statistics_heartBeat.h"

#include <memory>
#include <mutex>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsErrorText.h"
#include "info/StatisticsServerConfig.h"
#include "info/Venlark_Statistics_Mode.h"

namespace {

// Owned here, published whole through the atomic pointer; destroyed at unload, after the
// account heartbeat thread has been stopped.
std::unique_ptr<Venlark_Statistics_heartBeat> gHeartBeatOwner;
std::atomic<Venlark_Statistics_heartBeat*> statisticsHeartBeat{nullptr};

}  // namespace

Venlark_Statistics_heartBeat* Venlark_Statistics_heartBeat::instance() {
    // The acquire load pairs with the release store in createOnce, so a thread that sees the
    // pointer also sees the finished object.
    return statisticsHeartBeat.load(std::memory_order_acquire);
}

void Venlark_Statistics_heartBeat::createOnce() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    // Checked under the lock, so a second caller finds the first one's object and does not replace
    // it while the tick may be using it.
    if (statisticsHeartBeat.load() != nullptr) return;
    gHeartBeatOwner.reset(new Venlark_Statistics_heartBeat());
    statisticsHeartBeat.store(gHeartBeatOwner.get(), std::memory_order_release);
}

void Venlark_Statistics_heartBeat::Update_SendHeartBeatLog() {
    // fetch_sub returns the value before the subtraction. From 60, sixty ticks return early and
    // the next one, which reads 0, sends.
    const int32_t left = sleep_secs.fetch_sub(1);
    if (left > 0) return;
    const int32_t period = mStatisticsServerConfig.period.load();
    // Restarted before sending, so a failed send also waits a full period.
    sleep_secs.store(period);
    Log(kLogNormal, L"info",
        L"Venlark_Statistics_heartBeat::Update_SendHeartBeatLog,next sleep_secs={}", period);
    SendHeartBeatLog();
}

void Venlark_Statistics_heartBeat::SendHeartBeatLog() {
    const std::optional<std::string> failure = failure_of(
        [] {
            Log(kLogNormal, L"command", L"Venlark_Statistics_heartBeat, ping url == {}", L"");
            Json beat = Json::object();
            beat["test_switch"] = "0";
            Venlark_Statistics_Mode::sendHeartBeat(VenlarkJson::dump_wide(beat));
        },
        statistics_error_text);
    if (failure) {
        LogErrorA("info", "Venlark_Statistics_heartBeat::SendHeartBeatLog Exception ={}", *failure);
    }
}

void Venlark_Statistics_heartBeat::onDestroy() {
    Venlark_Statistics_heartBeat* beat = instance();
    if (beat == nullptr) return;
    Log(kLogNormal, L"info", L"Venlark_Statistics_heartBeat onDestroy... ");
    beat->running.store(false);
}

void statistics_heartbeat_tick() {
    if (Venlark_Statistics_heartBeat* beat = Venlark_Statistics_heartBeat::instance()) {
        beat->Update_SendHeartBeatLog();
    }
}

void venlark_testing::reset_statistics_heartbeat() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    statisticsHeartBeat.store(nullptr);
    gHeartBeatOwner.reset();
}
