// The publisher's login with a screen drawn by the game: Login asks the game for its login
// screen (slot 21 "ui_venlark_login"), and the game hands the name and password back through
// LoginEx, which starts the account login. Account pages and pay pages as the default channel,
// the pay page always in the system browser.
//
// Threads: Channel_Login and Channel_Logout on background_update, Channel_Pay on the pool
// worker of the pay flow, the rest on the game's calling thread. No state of its own.
#pragma once

#include "channels/channel_publisher_base.h"

class channel_venlark_login : public channel_publisher_base {
  public:
    // The one instance, built at load.
    static channel_sdk_interface* GetInstance();

    // Asks the game for its login screen; -2 (the login goes on in LoginEx), or -1.
    int Channel_Login(int loginFlag) override;
    // {"loginName","userPwd"} texts start the account login: 0; anything else -1.
    int Channel_LoginEx(const wchar_t* json_str) override;
    // The order's "driver_url" in the system browser; 0, or -1.
    int Channel_Pay(Venlark_Pay_Context* context) override;

  protected:
    channel_venlark_login() : channel_publisher_base(L"channel_venlark_login") {}
    ~channel_venlark_login() = default;
};
