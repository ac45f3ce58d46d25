#include "channels/channel_quick_login.h"

#include <memory>

#include "account/QuickLoginRequestContext.h"
#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "channels/channel_publisher_common.h"
#include "channels/channel_sdk_singleton.h"
#include "channels/channel_shared_bodies.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/RequestParamMaps.h"
#include "view/Venlark_User_Center.h"

namespace {

// The user platform id of the device-bound quick login.
const wchar_t kQuickLoginPlatformId[] = L"0001";

}  // namespace

channel_sdk_interface* channel_quick_login::GetInstance() {
    return channel_sdk_singleton<channel_quick_login>();
}

int channel_quick_login::Channel_Login(int) {
    try {
        mLoginType.store(10);
        Venlark_LoginAuth_QuickLogin::postTask(
            &Venlark_LoginAuth_QuickLogin::QuickLoginByDevice,
            std::make_unique<QuickLoginRequestContext>(kQuickLoginPlatformId,
                                                       empty_quick_login_callbacks()));
        return 0;
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_quick_login::Channel_Login", __LINE__, e);
        return -1;
    }
}

int channel_quick_login::Channel_Logout(int) {
    try {
        Venlark_Statics::Logout();
        return 0;
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_quick_login::Channel_Logout", __LINE__, e);
        return -1;
    }
}

void channel_quick_login::Channel_GoCenter() {
    try {
        open_user_center_page();
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_quick_login::Channel_GoCenter", __LINE__, e);
    }
}

void channel_quick_login::Channel_SwitchAccount() {
    try {
        open_switch_account_page();
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_quick_login::Channel_SwitchAccount", __LINE__, e);
    }
}

int channel_quick_login::Channel_Pay(Venlark_Pay_Context* context) {
    try {
        const Json data = mSdkContext.mOrderInfo.getData();
        std::wstring url;
        if (const Json* pay = VenlarkJson::optional_member(data, "pay_url")) {
            url = VenlarkJson::strict_text(*pay);
        } else if (const Json* driver = VenlarkJson::optional_member(data, "driver_url")) {
            url = VenlarkJson::strict_text(*driver);
        }
        Log(kLogNormal, L"VenlarkSDK", L"channel_quick_login::Channel_Pay,url={}",
            DataHelper::MaskUrlForLog(url));

        Json request = Json::object();
        request["usage"] = "webview_pay";
        request["url"] = VenlarkJson::text(url);
        const std::wstring text = VenlarkJson::dump_wide(request);
        Log(kLogNormal, L"trace", L"{},调用游戏提供的界面,ui_params={}",
            L"channel_quick_login::Channel_Pay", DataHelper::MaskJsonForLog(text));
        if (!callback_show_game_ui(text)) {
            publisher_open_pay_page(L"channel_quick_login", url, context);
        }
        return 0;
    } catch (const std::exception& e) {
        return publisher_pay_failed(L"channel_quick_login::Channel_Pay", __LINE__, e, context);
    }
}

int channel_quick_login::Venlark_Channel_Spreads(const wchar_t* key,
                                                 const wchar_t* jsonExtendParams) {
    try {
        return publisher_channel_spreads(L"channel_quick_login", key, jsonExtendParams);
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_quick_login::Venlark_Channel_Spreads", __LINE__, e);
        return -1;
    }
}

void channel_quick_login::EnterServiceQuestion() {
    channel_shared_service_page();
}
