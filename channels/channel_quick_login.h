// The default channel: the publisher's quick login, which binds the player to this device
// without any screen, the publisher's account pages, and pay pages in the game's own web view
// (the system browser when the game has none).
//
// Threads: Channel_Login and Channel_Logout on background_update, Channel_Pay on the pool
// worker of the pay flow, the rest on the game's calling thread. The adapter keeps no state of
// its own, so it needs no lock.
#pragma once

#include <map>
#include <string>

#include "channels/channel_sdk_interface.h"

class channel_quick_login : public channel_sdk_interface {
  public:
    // The one instance, built at load.
    static channel_sdk_interface* GetInstance();

    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    int Channel_Init() override { return 0; }
    int Channel_Release() override { return 0; }
    // mLoginType 10, then the quick-login task for "0001" on the pool; 0, or -1.
    int Channel_Login(int loginFlag) override;
    int Channel_LoginEx(const wchar_t*) override { return -1; }
    // The logout report (slot 9); 0, or -1.
    int Channel_Logout(int flag) override;
    int Channel_ExitGame() override { return -1; }
    void Channel_GoCenter() override;
    void Channel_SwitchAccount() override;
    int Channel_Pay_Prepare(Venlark_Pay_Context*, Json) override { return 0; }
    // Slot 21 {"url","usage":"webview_pay"} with "pay_url" (else "driver_url"); the browser
    // only when the game has no slot 21. 0, or -1.
    int Channel_Pay(Venlark_Pay_Context* context) override;
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    bool Channel_SetSpecialAttributes(Json) override { return true; }
    int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* jsonExtendParams) override;
    void EnterServiceQuestion() override;

  protected:
    ~channel_quick_login() = default;

  private:
    std::wstring unusedText_;
    std::map<std::wstring, std::wstring> unusedMap_;
};
