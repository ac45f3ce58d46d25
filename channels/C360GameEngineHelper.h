// The holder of the 360 engine library: its module and its three entry points. Not locked:
// its owner (channel_sdk_360game) calls it under the owner's engine lock.
#pragma once

#include <string>

#include "channels/channel_sdk_360game_engine.h"

namespace DllBase {

class C360GameEngineHelper {
  public:
    C360GameEngineHelper() = default;
    C360GameEngineHelper(const C360GameEngineHelper&) = delete;
    C360GameEngineHelper& operator=(const C360GameEngineHelper&) = delete;
    virtual ~C360GameEngineHelper();

    // Loads the file that the Windows path names and looks up the three entry points; a module
    // loaded before is let go once the new one holds (the same file then stays loaded). False
    // when nothing loaded; the platform's last error then says why.
    bool Load(const std::string& windowsPath);
    // GameEngine_Release when known, then clears the entry points and frees the module.
    // `initialised` stays as it was.
    void Release();
    // Keeps the loaded engine mapped for the rest of the process: a call of it is still out.
    // False when nothing is loaded or it could not be kept.
    bool KeepLoaded();

    void* module = nullptr;
    GameEngineInitFn GameEngine_Init = nullptr;
    GameEngineGetInterfaceFn GameEngine_GetInterface = nullptr;
    GameEngineReleaseFn GameEngine_Release = nullptr;
    bool initialised = false;
};

}  // namespace DllBase
