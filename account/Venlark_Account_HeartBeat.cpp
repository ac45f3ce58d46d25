#include "account/Venlark_Account_HeartBeat.h"

#include <condition_variable>
#include <cstdlib>
#include <cwctype>
#include <limits>

#include "account/Venlark_Account_Hooks.h"
#include "account/Venlark_LoginAuth_Reply.h"
#include "core/DataHelper.h"
#include "core/StopSignal.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statistics_heartBeat.h"
#include "net/InitInfo.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "net/Venlark_GetData.h"
#include "platform/Platform.h"

std::atomic<int64_t> mHeartBeatCountdown{kFirstCountdownSeconds};

namespace {

std::atomic<int64_t> g_secondMillis{1000};

// Set on heartbeat threads: they never wait for a heartbeat thread themselves.
thread_local bool tls_onHeartbeatThread = false;

// The interval in minutes when the text begins with a decimal integer of at least 1 (leading
// blanks and a plus sign allowed, as the standard conversion takes them); 0 otherwise. Very
// long numbers saturate, so interval x 60 never overflows.
int64_t interval_minutes(const std::wstring& text) {
    size_t pos = 0;
    while (pos < text.size() && std::iswspace(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == L'+') ++pos;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 60;
    int64_t value = 0;
    bool digits = false;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        digits = true;
        value = value > (kMax - 9) / 10 ? kMax : value * 10 + (text[pos] - L'0');
    }
    return digits && value >= 1 ? value : 0;
}

}  // namespace

struct Venlark_Account_HeartBeat::Beat {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    // Held across each tick; the stop takes it once, so no tick runs after the stop returns.
    std::mutex tickMutex;
    // Carried by the thread: the requests it makes itself (the channel's checks in the tick,
    // 1009, the statistics heartbeat) end on the heartbeat's stop, before quit's stop signal.
    std::shared_ptr<StopSignal::Source> requests = std::make_shared<StopSignal::Source>();

    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex);
        return stop;
    }
    void raise() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        cv.notify_all();
        StopSignal::instance().request_stop(*requests);
    }
    // One heartbeat second; false when the stop ended it.
    bool sleepSecond() {
        std::unique_lock<std::mutex> lock(mutex);
        return !cv.wait_for(lock, std::chrono::milliseconds(g_secondMillis.load()),
                            [this] { return stop; });
    }
};

void venlark_testing::set_heartbeat_second(std::chrono::milliseconds second) {
    g_secondMillis.store(second.count() > 0 ? second.count() : 1000);
}

Venlark_Account_HeartBeat::~Venlark_Account_HeartBeat() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (beat_) beat_->raise();
        beat_.reset();
        if (thread_.joinable()) retired_.push_back(std::move(thread_));
        threads.swap(retired_);
    }
    for (std::thread& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

std::vector<std::thread> Venlark_Account_HeartBeat::takeRetired() {
    std::vector<std::thread> threads;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (it->get_id() == std::this_thread::get_id()) {
            ++it;
        } else {
            threads.push_back(std::move(*it));
            it = retired_.erase(it);
        }
    }
    return threads;
}

void Venlark_Account_HeartBeat::joinAll(std::vector<std::thread> threads) {
    for (std::thread& thread : threads) thread.join();
}

void Venlark_Account_HeartBeat::startHeartbeat() {
    running_.store(true);
    LogHold logHold;
    std::unique_lock<std::mutex> lifecycle(lifecycleMutex_, std::defer_lock);
    if (!tls_onHeartbeatThread) {
        lifecycle.lock();
        // A stopped thread ends at its next check; it is gone before a new one starts.
        joinAll(takeRetired());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        Log(kLogNormal, L"info",
            L"Venlark_Account_HeartBeat startHeartbeat, stopping, not started");
        return;
    }
    // A thread held (running, or ended by itself) is not started again.
    if (beat_) return;
    try {
        auto beat = std::make_shared<Beat>();
        const std::wstring interval = mSdkContext.mInitInfo().getHeartBeatInterval();
        // Each new thread waits its first minute: an earlier thread's countdown is not carried
        // over a stop and a start. The threads before this one have ended (joined above).
        mHeartBeatCountdown.store(kFirstCountdownSeconds);
        thread_ = std::thread([this, beat, interval] { run(beat, interval); });
        beat_ = std::move(beat);
        Log(kLogNormal, L"info", L"Venlark_Account_HeartBeat startHeartbeat...");
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "Venlark_Account_HeartBeat.startHeartbeat exception e = {}",
             exception_message(e));
    }
}

void Venlark_Account_HeartBeat::stopHeartbeat() {
    Log(kLogNormal, L"info", L"Venlark_Account_HeartBeat stopHeartbeat...");
    running_.store(false);
    std::shared_ptr<Beat> beat;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        beat = std::move(beat_);
        if (thread_.joinable()) retired_.push_back(std::move(thread_));
    }
    if (!beat) return;
    beat->raise();
    // Inside a tick (quit from the channel's tick) the tick is this very call's caller.
    if (!tls_onHeartbeatThread) {
        std::lock_guard<std::mutex> tickDone(beat->tickMutex);
    }
}

void Venlark_Account_HeartBeat::joinHeartbeat() {
    std::unique_lock<std::mutex> lifecycle(lifecycleMutex_, std::defer_lock);
    if (!tls_onHeartbeatThread) lifecycle.lock();
    {
        // Whatever runs now is stopped too: no thread of the heartbeat outlives this call.
        std::lock_guard<std::mutex> lock(mutex_);
        if (beat_) beat_->raise();
        beat_.reset();
        if (thread_.joinable()) retired_.push_back(std::move(thread_));
    }
    // A heartbeat thread that asked for this (quit inside one of its callbacks) is left to the
    // next start or to unload; it ends as soon as it returns from the callback.
    if (!tls_onHeartbeatThread) joinAll(takeRetired());
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
}

void Venlark_Account_HeartBeat::run(const std::shared_ptr<Beat>& beat,
                                    const std::wstring& interval) {
    tls_onHeartbeatThread = true;
    venlark::platform::set_current_thread_name("venlark-heartbt");
    const StopSignal::ThreadScope carried(beat->requests);
    while (running_.load() && !beat->stopped()) {
        Log(kLogNormal, L"info", L"Venlark_Account_HeartBeat run...count == {}", count_.load());
        const int64_t minutes = interval_minutes(interval);
        if (minutes == 0) {
            Log(kLogNormal, L"info", L"Venlark_Account_HeartBeat stopHeartbeat, time is 0");
            running_.store(false);
            return;
        }
        run_guarded("info", "Venlark_Account_HeartBeat is error, e = {}", [&] {
            if (pass(*beat, minutes)) count_.fetch_add(1);
        });
    }
}

namespace {

// The channel's tick and the statistics heartbeat's second, under the tick guard; false when
// the stop came first.
bool tick(Venlark_Account_HeartBeat::Beat& beat);

// The account limits of a version 2 reply. Throws on a member of the wrong type; what was
// set before stays set.
void apply_reply(const Json& reply) {
    const Json& data = VenlarkJson::required_member(reply, "data");
    if (const Json* limit = VenlarkJson::optional_member(data, "limit")) {
        const std::wstring isLimit =
            VenlarkJson::strict_text(VenlarkJson::required_member(*limit, "isLimit"));
        const std::wstring limitDesc =
            VenlarkJson::strict_text(VenlarkJson::required_member(*limit, "limitDesc"));
        if (isLimit == L"1") Venlark_Account_HeartBeat::showLimitTip(limitDesc);
    }
    const Json* realname = VenlarkJson::optional_member(data, "realnameLimit");
    if (realname == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        const UserInfo::Fields user = mSdkContext.mUserInfo().get();
        if (!user.loginType.empty() && !user.userId.empty()) {
            mSdkContext.mUserInfo().setRealnameLimit(*realname);
        }
    }
    if (std::optional<RealnameLimitTip> tip = apply_realname_limit(data)) {
        Venlark_Account_HeartBeat::showRealTip(tip->limitCode, tip->limitDesc);
    }
}

}  // namespace

bool Venlark_Account_HeartBeat::pass(Beat& beat, int64_t intervalMinutes) {
    while (running_.load() && !beat.stopped() && mHeartBeatCountdown.fetch_sub(1) > 0) {
        if (!beat.sleepSecond()) return false;
        if (!tick(beat)) return false;
    }
    if (!running_.load() || beat.stopped()) return false;
    // Reset first: a tick or request that throws never makes the next pass skip its wait.
    mHeartBeatCountdown.store(intervalMinutes * 60);
    if (!tick(beat)) return false;
    const std::wstring reply = Venlark_GetData::getdata(HEARTBEAT, nullptr);
    // Quit during the request: the reply is not read.
    if (beat.stopped() || StopSignal::instance().stop_requested()) return false;
    if (PlatformInterfaceVersion.get() != 2 || reply.empty()) return true;
    const Json parsed = VenlarkJson::parse(reply);
    try {
        apply_reply(parsed);
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "Venlark_Account_HeartBeat is error, e = {}", exception_message(e));
    }
    return true;
}

namespace {

bool tick(Venlark_Account_HeartBeat::Beat& beat) {
    LogHold logHold;
    std::lock_guard<std::mutex> lock(beat.tickMutex);
    if (beat.stopped()) return false;
    run_channel_tick_hook();
    statistics_heartbeat_tick();
    return true;
}

}  // namespace

void Venlark_Account_HeartBeat::showLimitTip(const std::wstring&) {
    Log(kLogError, L"info", L"Venlark_Account_HeartBeat::showLimitTip... not implement");
}

void Venlark_Account_HeartBeat::showRealTip(const std::wstring& limitCode,
                                            const std::wstring& limitDesc) {
    Log(kLogError, L"info", L"Venlark_Account_HeartBeat::showRealTip... not implement");
    Json notice = Json::object();
    notice["code"] = -1;
    notice["message"] = VenlarkJson::text(limitDesc);
    notice["reason"] = VenlarkJson::text(limitCode);
    invoke_game_slot(&VenlarkSDKInitStruct::onExitNotice, -1, VenlarkJson::dump_wide(notice));
}
