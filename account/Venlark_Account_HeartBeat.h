// The account heartbeat: one thread that beats once a second while the SDK runs. Each second
// it gives the channel its tick and counts down the statistics heartbeat; 60 seconds after the
// thread's start, then every heartBeatInterval minutes, it sends request 1009 and applies the
// account limits of the reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Venlark_Account_HeartBeat {
  public:
    Venlark_Account_HeartBeat() = default;
    // Unload: raises the stop and joins a thread still held (from any other thread).
    ~Venlark_Account_HeartBeat();
    Venlark_Account_HeartBeat(const Venlark_Account_HeartBeat&) = delete;
    Venlark_Account_HeartBeat& operator=(const Venlark_Account_HeartBeat&) = delete;

    // Pool workers (INIT success, login results). Sets the run flag; the first call after
    // load or after joinHeartbeat starts the thread with InitInfo's interval and the countdown
    // at 60. Refused between stopHeartbeat and joinHeartbeat, so a start that lands during quit
    // starts nothing.
    void startHeartbeat();
    // Game's thread (quit), or any thread. Raises the thread's own stop, which ends its
    // one-second wait and the thread's requests in flight (a check in the tick, 1009) at once,
    // and waits for a tick in progress to return (unless called from inside that tick), so no
    // tick runs once this returns.
    void stopHeartbeat();
    // Game's thread, after the stop signal (Venlark_Shutdown). Joins the stopped thread (not
    // from the thread itself) and lets startHeartbeat start a new one again.
    void joinHeartbeat();

    bool isRunning() const { return running_.load(); }
    int32_t count() const { return count_.load(); }

    // A log line only.
    static void showLimitTip(const std::wstring& limitDesc);
    // Slot 11 with -1 and {"code":-1,"message":limit_desc,"reason":limit_code}.
    static void showRealTip(const std::wstring& limitCode, const std::wstring& limitDesc);

    struct Beat;  // one thread's stop token and tick guard

  private:
    void run(const std::shared_ptr<Beat>& beat, const std::wstring& interval);
    // One pass: the countdown, the extra tick and the request. True when the reply was
    // handled (count goes up); false when the stop ended it. Throws on a failed tick or a
    // reply that is not JSON.
    bool pass(Beat& beat, int64_t intervalMinutes);
    // Threads stopped earlier, joined here unless one of them is the calling thread.
    std::vector<std::thread> takeRetired();
    static void joinAll(std::vector<std::thread> threads);

    std::mutex lifecycleMutex_;  // serialises starts and joins (never taken by the thread)
    std::mutex mutex_;           // guards the fields below; never held across a join
    std::thread thread_;
    std::shared_ptr<Beat> beat_;
    std::vector<std::thread> retired_;
    bool closed_ = false;

    std::atomic<bool> running_{false};
    std::atomic<int32_t> count_{0};
};

// Seconds until the next account heartbeat request: 60 at each thread's start, interval x 60
// after each request.
inline constexpr int64_t kFirstCountdownSeconds = 60;
extern std::atomic<int64_t> mHeartBeatCountdown;

namespace venlark_testing {
// The length of the heartbeat's second (1 s unless set); a zero duration restores it.
void set_heartbeat_second(std::chrono::milliseconds second);
}  // namespace venlark_testing
