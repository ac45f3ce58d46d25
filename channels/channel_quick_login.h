// The default channel: the publisher's quick login, which binds the player to this device
// without any screen, the publisher's account pages, and pay pages in the game's own web view
// (the system browser when the game has none).
//
// Threads: Channel_Login and Channel_Logout on background_update, Channel_Pay on the pool
// worker of the pay flow, the rest on the game's calling thread. The adapter keeps no state of
// its own, so it needs no lock.
#pragma once

#include "channels/channel_publisher_base.h"

class channel_quick_login : public channel_publisher_base {
  public:
    // The one instance, built at load.
    static channel_sdk_interface* GetInstance();

    // mLoginType 10, then the quick-login task for "0001" on the pool; 0, or -1.
    int Channel_Login(int loginFlag) override;
    int Channel_LoginEx(const wchar_t*) override { return -1; }
    // Slot 21 {"url","usage":"webview_pay"} with "pay_url" (else "driver_url"); the browser
    // only when the game has no slot 21. 0, or -1.
    int Channel_Pay(Venlark_Pay_Context* context) override;

  protected:
    channel_quick_login() : channel_publisher_base(L"channel_quick_login") {}
    ~channel_quick_login() = default;
};
