// The 360 game hall channel: the hall's engine library started with the game's key and main
// window, the launch parameters the hall passed through it, the publisher's login check with
// them ("0535"), and pay orders handed to the engine.
//
// Threads: Channel_Init on the thread of Venlark_Init, Channel_Release on the thread of the
// quit, Channel_Login on background_update, Channel_Pay_Prepare on the game's thread,
// Channel_Pay on a pool worker, which hands the engine's pay call to a thread of its own. Every
// engine call holds the engine lock shared, but a pay only while it is counted in; Channel_Init
// and Channel_Release hold the lock exclusively, and the release also waits a bounded time for
// the pays counted inside, so no engine call runs while the engine is loaded, released or
// replaced. The texts are written and copied under a lock of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "channels/C360GameEngineHelper.h"
#include "channels/channel_sdk_360game_engine.h"
#include "channels/channel_sdk_360game_pays.h"
#include "channels/channel_sdk_interface.h"

class channel_sdk_360game : public channel_sdk_interface,
                            public GE::I360GameEngineClientGameCallBack {
  public:
    static channel_sdk_interface* GetInstance();

    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    // Loads and initialises the engine, reads the launch parameters; 0, or -1 with its line.
    int Channel_Init() override;
    // Releases the engine; 0, or -1 when it was never initialised (or is busy past the quit's
    // deadline: a pay still inside the engine then keeps the engine and this library loaded).
    int Channel_Release() override;
    // The launch parameters into thirdLoginParamMap, then the login check; 0.
    int Channel_Login(int loginFlag) override;
    int Channel_LoginEx(const wchar_t*) override { return -1; }
    int Channel_Logout(int flag) override;
    int Channel_ExitGame() override { return 0; }
    void Channel_GoCenter() override;
    void Channel_SwitchAccount() override;
    // 0 when the engine is ready, else -2 with its line.
    int Channel_Pay_Prepare(Venlark_Pay_Context* context, Json jsonParams) override;
    // The engine's pay call with the order's "amount", "rid", "pid", "exts_cp", copied here and
    // handed to the engine on a thread of its own; 0 once handed, or -1.
    int Channel_Pay(Venlark_Pay_Context* context) override;
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    bool Channel_SetSpecialAttributes(Json) override { return true; }
    // Claims no key: -1 for JSON; a null or malformed text is logged and answered 0.
    int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* jsonExtendParams) override;
    void EnterServiceQuestion() override;

    void OnGameEngineNotify() override {}
    void OnGameEnginePayResult() override {}
    void OnGameEngineExit() override {}

    // Under the engine lock (shared) with an interface: one launch parameter; empty when the
    // engine reports a length of 0, and for a negative length or one above 64 KiB (then with a
    // level-0 line).
    std::string ReadLaunchParam(const char* name);
    // Under the engine lock (shared) with an interface: the nine launch parameters.
    void ReadLaunchParams();

  protected:
    ~channel_sdk_360game() = default;

  private:
    struct LaunchParams {
        std::string uid, skey, time, is_adult, sign, setuser, browser, os_type, exts;
    };
    // One pay's texts, as the engine gets them.
    struct EnginePay {
        std::string uid, skey, amount, rid, pid, extsCp, payKey;
    };

    // Pool worker, with the engine lock held shared and the engine up: hands `pay` to the
    // engine on a thread of its own. 0.
    int start_engine_pay(const EnginePay& pay);
    // The engine lock is held exclusively by the caller.
    int initEngine();
    std::string readLaunchText();

    std::mutex textsMutex_;
    std::wstring gkey_, pkey_, skey_, unused_, pay_key_;
    std::string gkeyA_, skeyA_, pay_keyA_;
    std::wstring game_param_;
    LaunchParams launch_;
    uintptr_t mainWindow_ = 0;
    std::string enginePath_;

    std::shared_timed_mutex engineMutex_;
    DllBase::C360GameEngineHelper engine_;
    GameEngineInterface* interface_ = nullptr;
    void* interfaceWord_ = nullptr;
    // Set when a release starts: from then on no engine call begins until the next start.
    std::atomic<bool> closing_{false};
    // Last: its threads are let go before the engine holder is destroyed.
    channel_sdk_360game_pays pays_;
};
