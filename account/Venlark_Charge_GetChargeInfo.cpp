#include "account/Venlark_Charge_GetChargeInfo.h"

#include "core/Venlark_Log.h"

#ifdef VENLARK_STATIC_TESTING
namespace {
venlark_testing::GiftExchangeStarter g_giftStarter;
}
void venlark_testing::set_gift_exchange_starter(GiftExchangeStarter starter) {
    g_giftStarter = std::move(starter);
}
#endif

void Venlark_Charge_GetChargeInfo::start_GiftExchange(
    std::shared_ptr<GetChargeInfo_Listener> listener, std::wstring GiftCode, std::wstring URL,
    std::wstring extendParams) {
#ifdef VENLARK_STATIC_TESTING
    if (g_giftStarter) {
        g_giftStarter(std::move(listener), std::move(GiftCode), std::move(URL),
                      std::move(extendParams));
        return;
    }
#endif
    // Stub until the gift request is built: the listener is released unanswered.
    (void)listener;
    (void)GiftCode;
    (void)URL;
    (void)extendParams;
    Log(kLogNotice, L"info", L"Venlark_Charge_GetChargeInfo::start_GiftExchange not implemented");
}
