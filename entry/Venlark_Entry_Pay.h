// The payment flow behind the queued Pay task: checks, the charge-order request and the hand-over
// of the created order to the channel.
#pragma once

#include <memory>

#include "account/Venlark_Charge_GetChargeInfo.h"

struct Venlark_Pay_Context;

class Venlark_Entry_Pay {
  public:
    // background_update thread (the queued Pay task), once a user is logged in. Records
    // "BaseSdkPayStart", checks the order and starts the charge request; refusals reach slot 3
    // with 100 on this thread. Nothing escapes.
    static void Venlark_Pay_FormSdk(std::shared_ptr<Venlark_Pay_Context> context);

    // The pay listener: on the charge request's pool worker, stores the created order and
    // hands it to the channel, or reports 102 / 106 through mPayResultCallback.
    class PayChargeInfo_Listener : public GetChargeInfo_Listener {
      public:
        explicit PayChargeInfo_Listener(std::shared_ptr<Venlark_Pay_Context> context);
        void onResult(int status, int reset, std::wstring desc, Json data) override;

      private:
        void handOver(const std::wstring& chargeType, const Json& orderData);
        void reportOrderRefused();
    };
};
