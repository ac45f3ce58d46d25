// The channel adapter interface. The slot order is part of the interface. Adapters are
// singletons that live as long as the library (channel_sdk_singleton) and are never destroyed
// through this interface.
#pragma once

#include <cstdint>
#include <string>

#include "core/Venlark_Json.h"

struct Venlark_Pay_Context;

class channel_sdk_interface {
  public:
    virtual const wchar_t* Channel_QueryData(const wchar_t* key, const wchar_t* param) = 0;
    virtual int Channel_OnTick(bool inCountdown, int64_t nowMillis) = 0;
    virtual int Channel_Init() = 0;
    virtual int Channel_Release() = 0;
    virtual int Channel_Login(int loginFlag) = 0;
    virtual int Channel_LoginEx(const wchar_t* json_str) = 0;
    virtual int Channel_Logout(int flag) = 0;
    virtual int Channel_ExitGame() = 0;
    virtual void Channel_GoCenter() = 0;
    virtual void Channel_SwitchAccount() = 0;
    virtual int Channel_Pay_Prepare(Venlark_Pay_Context* context, Json jsonParams) = 0;
    virtual int Channel_Pay(Venlark_Pay_Context* context) = 0;
    virtual void Channel_Reserved12() = 0;
    virtual void Channel_Reserved13() = 0;
    virtual void Channel_Reserved14() = 0;
    virtual void Channel_Reserved15() = 0;
    virtual std::wstring Channel_GetExtendInfo() = 0;
    virtual bool Channel_SetSpecialAttributes(Json orderData) = 0;
    virtual int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* jsonExtendParams) = 0;
    virtual void EnterServiceQuestion() = 0;

  protected:
    ~channel_sdk_interface() = default;
};
