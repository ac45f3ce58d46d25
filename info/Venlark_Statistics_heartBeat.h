// The statistics heartbeat.
#pragma once

class Venlark_Statistics_heartBeat {
  public:
    // True while a statistics heartbeat exists.
    static bool exists();
    // Game's thread (quit) or unload: ends the heartbeat; nothing when none exists.
    static void onDestroy();
};
