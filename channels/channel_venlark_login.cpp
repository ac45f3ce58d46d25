#include "channels/channel_venlark_login.h"

#include "account/Venlark_LoginAuth.h"
#include "channels/channel_sdk_singleton.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/OrderInfo.h"
#include "view/Venlark_User_Center.h"

namespace {

// The line comes in as an argument because __LINE__ written here would name this helper instead of
// the check that refused the input.
void log_refused(int line, const wchar_t* reason) {
    Log(kLogError, L"info", L"{} at line {},{}", L"channel_venlark_login::Channel_LoginEx", line,
        reason);
}

}  // namespace

channel_sdk_interface* channel_venlark_login::GetInstance() {
    return channel_sdk_singleton<channel_venlark_login>();
}

int channel_venlark_login::Channel_Login(int) {
    const bool asked = guarded(L"Channel_Login", __LINE__, [] {
        Json request = Json::object();
        request["usage"] = "ui_venlark_login";
        const std::wstring text = VenlarkJson::dump_wide(request);
        Log(kLogNormal, L"trace", L"{},调用游戏提供的界面,ui_params={}",
            L"channel_venlark_login::Channel_Login", DataHelper::MaskJsonForLog(text));
        callback_show_game_ui(text);
    });
    return asked ? -2 : -1;
}

int channel_venlark_login::Channel_LoginEx(const wchar_t* json_str) {
    int result = -1;
    guarded(L"Channel_LoginEx", __LINE__, [&] {
        Json parsed;
        if (!DataHelper::TryParseJson(json_str == nullptr ? std::wstring() : json_str, parsed)) {
            log_refused(__LINE__, L"参数[json_str]解析为json对象失败");
            return;
        }
        if (!parsed.is_object() || !parsed.contains("loginName") || !parsed.contains("userPwd")) {
            log_refused(__LINE__,
                        L"参数[json_str]必须包含正确的登陆用户名(loginName)和用户登陆密码"
                        L"(userPwd)字段");
            return;
        }
        std::wstring userName = VenlarkJson::strict_text(parsed["loginName"]);
        std::wstring userPwd = VenlarkJson::strict_text(parsed["userPwd"]);
        Venlark_LoginAuth::VenlarkLogin(std::move(userName), std::move(userPwd));
        result = 0;
    });
    return result;
}

int channel_venlark_login::Channel_Pay(Venlark_Pay_Context* context) {
    return guarded_pay(__LINE__, context, [&] {
        const Json data = mSdkContext.mOrderInfo().getData();
        std::wstring url;
        if (const Json* driver = VenlarkJson::optional_member(data, "driver_url")) {
            url = VenlarkJson::strict_text(*driver);
        }
        Log(kLogNormal, L"VenlarkSDK", L"channel_venlark_login::Channel_Pay,url={}",
            DataHelper::MaskUrlForLog(url));
        open_pay_page(url, context);
    });
}
