// The Lenovo game center channel: the Lenovo game SDK started with a login callback, its login
// turned into the publisher's login check ("0202"), and pay through the Lenovo pay page opened
// in the system browser with a parameter list signed with the game's RSA key.
//
// Threads: Channel_Init on the thread of Venlark_Init, Channel_Login on background_update,
// Channel_SwitchAccount on the game's thread, Channel_Pay and Channel_SetSpecialAttributes on
// a pool worker, on_login_result on the Lenovo SDK's own thread. The configuration, the SDK's
// entry points and the tgt are process-wide, written and copied under one lock.
#pragma once

#include <cstdint>
#include <string>

#include "channels/channel_sdk_interface.h"

class channel_sdk_lecloud : public channel_sdk_interface {
  public:
    static channel_sdk_interface* GetInstance();

    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    // Reads the configuration, sets the signing key, starts the Lenovo SDK (loaded on the first
    // start); 0.
    int Channel_Init() override;
    // From now on the login callback only returns; waits briefly for one that is running. One
    // still running then keeps the library loaded, since it returns into it later.
    int Channel_Release() override;
    // What LGSDKLogin answers; -1, with the game told of the failure, without the SDK.
    int Channel_Login(int loginFlag) override;
    int Channel_LoginEx(const wchar_t*) override { return -1; }
    int Channel_Logout(int flag) override;
    int Channel_ExitGame() override { return -1; }
    void Channel_GoCenter() override {}
    // The switch notice (slot 7), then the same login.
    void Channel_SwitchAccount() override;
    int Channel_Pay_Prepare(Venlark_Pay_Context*, Json) override { return 0; }
    // Opens the signed pay page; 0, or -1 with pay result 106 when no page opened (a price
    // not above 0 and up to 10^9, an address the opener refuses, no signature).
    int Channel_Pay(Venlark_Pay_Context* context) override;
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    // True only for an order whose "lenovo_callback_url" is a non-empty text; a value of
    // another type throws.
    bool Channel_SetSpecialAttributes(Json orderData) override;
    int Venlark_Channel_Spreads(const wchar_t*, const wchar_t*) override { return -1; }
    void EnterServiceQuestion() override;

    // The Lenovo SDK's login callback, on its thread. Never throws; answers true.
    static bool on_login_result(const char16_t* json);

  protected:
    ~channel_sdk_lecloud() = default;
};

namespace venlark_testing {
// Lets the Lenovo SDK go and empties the channel's state, as at load (a test seam). No SDK thread
// may call back meanwhile.
void forget_lenovo_sdk();
}  // namespace venlark_testing
