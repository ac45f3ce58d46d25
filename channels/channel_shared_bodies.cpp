#include "channels/channel_shared_bodies.h"

#include <mutex>
#include <string>

#include "account/Venlark_Pay_Context.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Pay_Handlers.h"
#include "info/Venlark_Statics.h"
#include "net/ServiceUtilities.h"
#include "view/Venlark_User_Center.h"

int channel_shared_logout_notice() {
    invoke_game_slot(&VenlarkSDKInitStruct::onLogout);
    return 0;
}

void channel_shared_log_no_user_center() {
    Log(kLogNormal, L"trace", L"Channel_GoCenter,此渠道不支持用户中心");
}

void channel_shared_log_no_account_switch() {
    Log(kLogNormal, L"trace", L"Channel_SwitchAccount,此渠道不支持切换账号");
}

bool channel_shared_callback_address_test(const Json& orderData) {
    const Json* url = VenlarkJson::optional_member(orderData, "lenovo_callback_url");
    // A missing member answers false here, and an empty text does so below.
    if (url == nullptr) return false;
    return !VenlarkJson::strict_text(*url).empty();
}

void channel_report_pay_not_opened(const Venlark_Pay_Context* context) {
    if (PayResultHandler handler = mPayResultCallback.load()) {
        handler(106, std::wstring(), context == nullptr ? std::wstring() : context->propId);
    }
}

void channel_shared_service_page() {
    std::wstring url;
    {
        // The address is one process-wide text that each call rebuilds; two game threads
        // asking at once must not interleave its write and read.
        static std::mutex serviceUrlMutex;
        std::lock_guard<std::mutex> lock(serviceUrlMutex);
        build_customer_service_url();
        url = customerServiceUrl;
    }
    open_sdk_web_page(url, Venlark_Statics::getClientInfoHeaders());
}
