#include "channels/channel_quick_login.h"

#include <memory>

#include "account/QuickLoginRequestContext.h"
#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "channels/channel_sdk_singleton.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/OrderInfo.h"
#include "net/RequestParamMaps.h"

namespace {

// The user platform id of the device-bound quick login.
const wchar_t kQuickLoginPlatformId[] = L"0001";

}  // namespace

channel_sdk_interface* channel_quick_login::GetInstance() {
    return channel_sdk_singleton<channel_quick_login>();
}

int channel_quick_login::Channel_Login(int) {
    const bool posted = guarded(L"Channel_Login", __LINE__, [] {
        mLoginType.store(10);
        Venlark_LoginAuth_QuickLogin::postTask(
            &Venlark_LoginAuth_QuickLogin::QuickLoginByDevice,
            std::make_unique<QuickLoginRequestContext>(kQuickLoginPlatformId,
                                                       empty_quick_login_callbacks()));
    });
    return posted ? 0 : -1;
}

int channel_quick_login::Channel_Pay(Venlark_Pay_Context* context) {
    return guarded_pay(__LINE__, context, [&] {
        const Json data = mSdkContext.mOrderInfo().getData();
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
        if (!callback_show_game_ui(text)) open_pay_page(url, context);
    });
}
