// What the 360 game hall's engine library ("360GameEngine64.dll") offers, as far as the channel
// uses it: three exports and an interface object whose function table has five slots. Texts
// are narrow, in the system's ANSI code page.
#pragma once

#include <cstdint>

extern "C" {

struct GameEngineInterface;

// Slot 1: hands a pay order to the engine; the result is not used.
using GameEnginePayFn = int (*)(GameEngineInterface* self, const char* uid, const char* skey,
                                const char* amount, const char* rid, const char* pid,
                                const char* exts_cp, const char* pay_key);
// Slot 3: with a null buffer, the length of the launch-parameter text; with a buffer of `size`
// bytes, fills it (no terminator promised) and answers the bytes written.
using GameEngineLaunchTextFn = int (*)(GameEngineInterface* self, char* buffer, int size);
// Slot 4: the same two steps for one named launch parameter.
using GameEngineLaunchParamFn = int (*)(GameEngineInterface* self, const char* name, char* buffer,
                                        int size);
using GameEngineUnusedFn = void (*)(GameEngineInterface* self);

struct GameEngineInterfaceTable {
    GameEngineUnusedFn slot0;
    GameEnginePayFn pay;
    GameEngineUnusedFn slot2;
    GameEngineLaunchTextFn launchText;
    GameEngineLaunchParamFn launchParam;
};

// The interface object: its first word points at the table.
struct GameEngineInterface {
    const GameEngineInterfaceTable* table;
};

// GameEngine_Init(gkey, 2, the game's main window).
using GameEngineInitFn = int (*)(const char* gkey, int mode, uintptr_t window);
using GameEngineGetInterfaceFn = int (*)(GameEngineInterface** out);
using GameEngineReleaseFn = int (*)();
}

inline constexpr const char* kGameEngineLibrary = "360GameEngine64.dll";
inline constexpr const char* kGameEngineInitName = "GameEngine_Init";
inline constexpr const char* kGameEngineGetInterfaceName = "GameEngine_GetInterface";
inline constexpr const char* kGameEngineReleaseName = "GameEngine_Release";

namespace GE {
// The engine's callback interface for games. The channel derives from it as the engine's
// headers have games do, but never hands itself to the engine; its operations do nothing.
class I360GameEngineClientGameCallBack {
  public:
    virtual void OnGameEngineNotify() = 0;
    virtual void OnGameEnginePayResult() = 0;
    virtual void OnGameEngineExit() = 0;

  protected:
    ~I360GameEngineClientGameCallBack() = default;
};
}  // namespace GE
