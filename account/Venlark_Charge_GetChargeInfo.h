// The billing requests (charge order, gift code) and the listener that receives their answers.
#pragma once

#include <memory>
#include <string>

#include "core/Venlark_Json.h"

struct Venlark_Pay_Context;

// The listener of the charge and gift requests, held by shared pointer. onResult runs on the
// pool worker of the request: status and reset are -1 when the platform gave no reply; status
// 0 with reset 21000 is success, and data then holds the reply's data.
class GetChargeInfo_Listener {
  public:
    virtual ~GetChargeInfo_Listener() = default;
    virtual void onResult(int status, int reset, std::wstring desc, Json data) = 0;

    std::shared_ptr<Venlark_Pay_Context> mPayContext;  // the pay listener's; empty otherwise
    std::wstring mText1;                               // the gift listener's extendParams
    std::wstring mText2;
};

class Venlark_Charge_GetChargeInfo {
  public:
    // background_update thread (the gift task). Starts the gift request; the listener hears
    // of its result. Stub: the request arrives with the billing flows.
    static void start_GiftExchange(std::shared_ptr<GetChargeInfo_Listener> listener,
                                   std::wstring GiftCode, std::wstring URL,
                                   std::wstring extendParams);
};

#ifdef VENLARK_STATIC_TESTING
#include <functional>
namespace venlark_testing {
// Receives every start_GiftExchange call (only the static library has this).
using GiftExchangeStarter = std::function<void(std::shared_ptr<GetChargeInfo_Listener>,
                                               std::wstring, std::wstring, std::wstring)>;
void set_gift_exchange_starter(GiftExchangeStarter starter);
}  // namespace venlark_testing
#endif
