// A channel adapter whose every operation does nothing and answers the inert value; tests
// derive from it and override only the operations they watch.
#pragma once

#include "channels/channel_sdk_interface.h"

// The methods keep no state, so they can be called in any order. Each is marked `override`, so a
// signature changed in the interface stops the build here instead of leaving an unrelated method
// behind.
class InertChannel : public channel_sdk_interface {
  public:
    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    int Channel_Init() override { return 0; }
    int Channel_Release() override { return 0; }
    int Channel_Login(int) override { return 0; }
    // Answers -1 where the other login call answers 0; a test that needs this one to give
    // something else must override it.
    int Channel_LoginEx(const wchar_t*) override { return -1; }
    int Channel_Logout(int) override { return 0; }
    int Channel_ExitGame() override { return 0; }
    void Channel_GoCenter() override {}
    void Channel_SwitchAccount() override {}
    int Channel_Pay_Prepare(Venlark_Pay_Context*, Json) override { return 0; }
    int Channel_Pay(Venlark_Pay_Context*) override { return 0; }
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    // An empty JSON object, so a caller that parses the text still gets valid JSON.
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    bool Channel_SetSpecialAttributes(Json) override { return true; }
    int Venlark_Channel_Spreads(const wchar_t*, const wchar_t*) override { return -1; }
    void EnterServiceQuestion() override {}

  protected:
    // Protected, so code outside the class cannot delete a derived object through an InertChannel
    // pointer.
    ~InertChannel() = default;
};
