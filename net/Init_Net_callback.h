// The two ends of an INIT run: what the library does and tells the game on success and on
// failure. Both run on the INIT task's pool worker, InitFail also on the game's thread when no
// init URL is configured. Neither throws past a game callback's own exception.
#pragma once

#include <string>

class Init_Net_callback {
  public:
    // Heartbeat start, launch event, then slot 4 and slot 2 with the success JSON. A throw
    // before slot 4 leaves; one from slot 4 on (the game's own included) is logged only.
    static void InitSuccess(int flag);
    // The "SdkNetInitFail" event (unless "sdk-act" events are off), then slot 5 and slot 2
    // with the failure JSON.
    static void InitFail(int flag);

    // The JSON the game receives: {"code","desc","protocolSwitch","success"}, keys in order.
    static std::wstring resultJson(bool success);
};
