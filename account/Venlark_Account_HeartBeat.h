// The account heartbeat. Its thread arrives with the account flows; until then nothing runs.
#pragma once

#include <atomic>

class Venlark_Account_HeartBeat {
  public:
    // Pool worker (INIT success, login results). Stub until the heartbeat thread lands: sets
    // the running flag only.
    void startHeartbeat();
    // Game's thread (quit). Clears the running flag.
    void stopHeartbeat();
    bool isRunning() const { return running_.load(); }

  private:
    std::atomic<bool> running_{false};
};
