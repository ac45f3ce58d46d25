// The billing requests (charge order, gift code) and the listener that receives their answers.
#pragma once

#include <functional>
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
    // Which request a reply answers.
    enum class Request { Charge, Gift };

    // background_update thread (the pay task). Builds the charge parameters from the
    // listener's pay context and posts request 1002 to the pool; the listener hears once.
    // Throws when the pool has stopped.
    static void start_getChargeInfo_new(std::shared_ptr<GetChargeInfo_Listener> listener);
    // background_update thread (the gift task). Posts request 1003 to the pool; the listener
    // hears once. Throws when the pool has stopped.
    static void start_GiftExchange(std::shared_ptr<GetChargeInfo_Listener> listener,
                                   std::wstring GiftCode, std::wstring URL,
                                   std::wstring extendParams);

    // Pool worker: reads one reply ("" when none came) and hands it to the listener of the
    // request it answers. A charge reply of status 1 with reset 26000 goes to
    // Venlark_Statics::PaymentFail instead; a gift reply of that kind reaches its listener.
    // The request task calls it under the charge lock and holds back the game calls the
    // listener makes until it has released the lock.
    static void onChargeInfoResponse(const std::wstring& reply,
                                     const std::shared_ptr<GetChargeInfo_Listener>& listener,
                                     Request request);

    // Any thread: keeps the latest listener alive; the reply handler never reads it.
    static void setListener(std::shared_ptr<GetChargeInfo_Listener> listener);
    // A log line only.
    static void showPayPreparingTip();
};

namespace venlark_testing {
// Receives every start_GiftExchange call in place of the request (a test seam).
using GiftExchangeStarter = std::function<void(std::shared_ptr<GetChargeInfo_Listener>,
                                               std::wstring, std::wstring, std::wstring)>;
void set_gift_exchange_starter(GiftExchangeStarter starter);
}  // namespace venlark_testing
