// The publisher's login with a screen drawn by the game: Login asks the game for its login
// screen (slot 21 "ui_venlark_login"), and the game hands the name and password back through
// LoginEx, which starts the account login. Account pages and pay pages as the default channel,
// the pay page always in the system browser.
//
// Threads: Channel_Login and Channel_Logout on background_update, Channel_Pay on the pool
// worker of the pay flow, the rest on the game's calling thread. No state of its own.
#pragma once

#include <map>
#include <string>

#include "channels/channel_sdk_interface.h"

class channel_venlark_login : public channel_sdk_interface {
  public:
    // The one instance, built at load.
    static channel_sdk_interface* GetInstance();

    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    int Channel_Init() override { return 0; }
    int Channel_Release() override { return 0; }
    // Asks the game for its login screen; -2 (the login goes on in LoginEx), or -1.
    int Channel_Login(int loginFlag) override;
    // {"loginName","userPwd"} texts start the account login: 0; anything else -1.
    int Channel_LoginEx(const wchar_t* json_str) override;
    int Channel_Logout(int flag) override;
    int Channel_ExitGame() override { return -1; }
    void Channel_GoCenter() override;
    void Channel_SwitchAccount() override;
    int Channel_Pay_Prepare(Venlark_Pay_Context*, Json) override { return 0; }
    // The order's "driver_url" in the system browser; 0, or -1.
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
    ~channel_venlark_login() = default;

  private:
    std::wstring unusedText_;
    std::map<std::wstring, std::wstring> unusedMap_;
};
