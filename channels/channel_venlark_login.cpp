#include "channels/channel_venlark_login.h"

#include "account/Venlark_LoginAuth.h"
#include "channels/channel_publisher_common.h"
#include "channels/channel_sdk_singleton.h"
#include "channels/channel_shared_bodies.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "view/Venlark_User_Center.h"

namespace {

void log_refused(int line, const wchar_t* reason) {
    Log(kLogError, L"info", L"{} at line {},{}", L"channel_venlark_login::Channel_LoginEx", line,
        reason);
}

}  // namespace

channel_sdk_interface* channel_venlark_login::GetInstance() {
    return channel_sdk_singleton<channel_venlark_login>();
}

int channel_venlark_login::Channel_Login(int) {
    try {
        Json request = Json::object();
        request["usage"] = "ui_venlark_login";
        const std::wstring text = VenlarkJson::dump_wide(request);
        Log(kLogNormal, L"trace", L"{},调用游戏提供的界面,ui_params={}",
            L"channel_venlark_login::Channel_Login", DataHelper::MaskJsonForLog(text));
        callback_show_game_ui(text);
        return -2;
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_venlark_login::Channel_Login", __LINE__, e);
        return -1;
    }
}

int channel_venlark_login::Channel_LoginEx(const wchar_t* json_str) {
    try {
        Json parsed;
        if (!DataHelper::TryParseJson(json_str == nullptr ? std::wstring() : json_str, parsed)) {
            log_refused(__LINE__, L"参数[json_str]解析为json对象失败");
            return -1;
        }
        if (!parsed.is_object() || !parsed.contains("loginName") || !parsed.contains("userPwd")) {
            log_refused(__LINE__,
                        L"参数[json_str]必须包含正确的登陆用户名(loginName)和用户登陆密码"
                        L"(userPwd)字段");
            return -1;
        }
        std::wstring userName = VenlarkJson::strict_text(parsed["loginName"]);
        std::wstring userPwd = VenlarkJson::strict_text(parsed["userPwd"]);
        Venlark_LoginAuth::VenlarkLogin(std::move(userName), std::move(userPwd));
        return 0;
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_venlark_login::Channel_LoginEx", __LINE__, e);
        return -1;
    }
}

int channel_venlark_login::Channel_Logout(int) {
    try {
        Venlark_Statics::Logout();
        return 0;
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_venlark_login::Channel_Logout", __LINE__, e);
        return -1;
    }
}

void channel_venlark_login::Channel_GoCenter() {
    try {
        open_user_center_page();
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_venlark_login::Channel_GoCenter", __LINE__, e);
    }
}

void channel_venlark_login::Channel_SwitchAccount() {
    try {
        open_switch_account_page();
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_venlark_login::Channel_SwitchAccount", __LINE__, e);
    }
}

int channel_venlark_login::Channel_Pay(Venlark_Pay_Context* context) {
    try {
        const Json data = mSdkContext.mOrderInfo.getData();
        std::wstring url;
        if (const Json* driver = VenlarkJson::optional_member(data, "driver_url")) {
            url = VenlarkJson::strict_text(*driver);
        }
        Log(kLogNormal, L"VenlarkSDK", L"channel_venlark_login::Channel_Pay,url={}",
            DataHelper::MaskUrlForLog(url));
        publisher_open_pay_page(L"channel_venlark_login", url, context);
        return 0;
    } catch (const std::exception& e) {
        return publisher_pay_failed(L"channel_venlark_login::Channel_Pay", __LINE__, e, context);
    }
}

int channel_venlark_login::Venlark_Channel_Spreads(const wchar_t* key,
                                                   const wchar_t* jsonExtendParams) {
    try {
        return publisher_channel_spreads(L"channel_venlark_login", key, jsonExtendParams);
    } catch (const std::exception& e) {
        publisher_log_exception(L"channel_venlark_login::Venlark_Channel_Spreads", __LINE__, e);
        return -1;
    }
}

void channel_venlark_login::EnterServiceQuestion() {
    channel_shared_service_page();
}
