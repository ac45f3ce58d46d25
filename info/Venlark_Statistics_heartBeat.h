// The statistics heartbeat: a heartbeat event (log id 1) sent at the period that the
// statistics server configures. It has no thread of its own: the first answered upload creates
// the one instance, and the account heartbeat thread counts it down once a second. It lives
// until the library is unloaded.
#pragma once

#include <atomic>
#include <cstdint>

class Venlark_Statistics_heartBeat {
  public:
    // The instance, or null before the first answered upload. Any thread.
    static Venlark_Statistics_heartBeat* instance();
    // Pool worker (the upload that got the first answer). Creates the instance once, under
    // mSdkMutex, so that overlapping uploads make only one.
    static void createOnce();
    // True while a statistics heartbeat exists.
    static bool exists() { return instance() != nullptr; }

    // Account heartbeat thread, once a second: counts down and sends when the time is up.
    void Update_SendHeartBeatLog();
    // Account heartbeat thread: builds and records one heartbeat event; never throws.
    void SendHeartBeatLog();
    // The event rules' thread (server type 9) or the game's thread at stop. Logs and clears
    // the running flag; the countdown goes on. Nothing when no heartbeat exists.
    static void onDestroy();

    int32_t sleepSecs() const { return sleep_secs.load(); }

  private:
    Venlark_Statistics_heartBeat() = default;

    std::atomic<bool> running{false};
    std::atomic<int32_t> sleep_secs{60};
};

// Account heartbeat thread: the countdown step; nothing while no heartbeat exists.
void statistics_heartbeat_tick();

namespace venlark_testing {
void reset_statistics_heartbeat();
}  // namespace venlark_testing
