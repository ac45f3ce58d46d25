// The login, payment, logout and exit reports to the game.
#include <map>
#include <mutex>
#include <string>

#include "core/TaskSystem.h"
#include "core/Venlark_Core_Hooks.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "info/Venlark_Pay_Handlers.h"
#include "info/Venlark_Statics.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

// One stage of a report; a failure is logged with this file and the handler's
// line.
template <typename Body>
void report_stage(int line, Body&& body) noexcept {
    if (const std::optional<std::string> failure = failure_of(std::forward<Body>(body))) {
        LogA(kLogError, "Log", "file={},line={},e={}", __FILE__, line, *failure);
    }
}

// "sdk-act" event with the given parameters (all texts).
void send_sdk_act(const wchar_t* eventKey, const Json& params) {
    send_game_info_log(L"118", L"sdk-act",
                       {{L"eventKey", eventKey}, {L"eventParams", VenlarkJson::dump_wide(params)}});
}

std::wstring current_user_id() {
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    return mSdkContext.mUserInfo().getUserId();
}

}  // namespace

void Venlark_Statics::LoginSuccess(std::wstring token, const std::wstring&) {
    report_stage(__LINE__, [] {
        Json params = Json::object();
        params["loginUUID"] = VenlarkJson::text(current_login_uuid());
        params["message"] = "BASE登录成功";
        send_sdk_act(L"BaseSdkLoginSuccess", params);
    });
    {
        // The game reports its role again after every login.
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mRoleInfo.clear();
    }
    report_stage(__LINE__, [&] {
        const std::wstring userId = current_user_id();
        invoke_game_slot(&VenlarkSDKInitStruct::onLoginSuccess, token, userId);
        const InitInfo& init = mSdkContext.mInitInfo();
        Json result = Json::object();
        result["code"] = "0";
        result["desc"] = "success";
        result["forceIdentityAuthBindSwitch"] = init.getPayIdentityAuth();
        result["identityAuth"] = init.getIdentityAuth();
        result["success"] = "1";
        result["token"] = VenlarkJson::text(init.getSessionId());
        result["userinfo"] = VenlarkJson::text(userId);
        invoke_game_slot(&VenlarkSDKInitStruct::onLoginResult, 0, VenlarkJson::dump_wide(result));
    });
}

void Venlark_Statics::LoginFail(int code, std::wstring message, std::wstring desc) {
    report_stage(__LINE__, [&] {
        Json params = Json::object();
        params["loginUUID"] = VenlarkJson::text(current_login_uuid());
        params["message"] = "BASE登录失败";
        send_sdk_act(L"BaseSdkLoginFail", params);
        Json failure = Json::object();
        // Inside the JSON the code is text, while the callback gets the number: -4 arrives as "-4"
        // in the JSON and as -4 in the argument.
        failure["code"] = std::to_string(code);
        failure["desc"] = VenlarkJson::text(desc);
        failure["message"] = VenlarkJson::text(message);
        invoke_game_slot(&VenlarkSDKInitStruct::onLoginFail, code, VenlarkJson::dump_wide(failure));
    });
}

void Venlark_Statics::SwitchAccountFail() {
    report_stage(__LINE__, [] { callback_switch_account(false, std::wstring(), std::wstring()); });
}

void Venlark_Statics::PaymentFail() {
    Log(kLogNormal, L"info", L"Venlark_Statics >> PaymentFail, code == {}", -4);
    run_guarded("Log", "PaymentFail,exception={}", [] {
        Json params = Json::object();
        params["loginUUID"] = VenlarkJson::text(current_login_uuid());
        params["message"] = "支付失败";
        params["payUUID"] = VenlarkJson::text(current_pay_uuid());
        send_sdk_act(L"BaseSdkPayFail", params);
    });
    if (mPayFailCallback.load() == nullptr) return;
    report_stage(__LINE__, [] {
        std::wstring orderId;
        std::wstring propId;
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            orderId = mSdkContext.mOrderInfo().getOrderId();
            propId = mSdkContext.mOrderInfo().getPropId();
        }
        if (propId.empty()) {
            callback_pay_result(-4, orderId, propId);
        } else {
            callback_pay_result(-4, std::wstring(), std::wstring());
        }
    });
}

void Venlark_Statics::Logout() {
    {
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo().update([](UserInfo::Fields& user) {
            user.userId.clear();
            user.tokenId.clear();
            user.accountPlatformId.clear();
            user.userName.clear();
            user.nickName.clear();
            user.email.clear();
            user.phone.clear();
            user.loginType.clear();
            user.binddingInfo = Json("");
        });
        mSdkContext.mRoleInfo.clear();
    }
    report_stage(__LINE__, [] { invoke_game_slot(&VenlarkSDKInitStruct::onLogout); });
}

void Venlark_Statics::exitGame(int code, std::wstring reason, std::wstring message) {
    // The due time is absolute: called at 1000 ms, the notice is due at 1010. The texts are
    // captured by value because the parameters are gone by then.
    post_delayed(Runnable::CreateNew(current_time_millis() + 10, [code, reason, message]() {
        report_stage(__LINE__, [&] {
            // Tested when the task runs, not when it is posted, since the callbacks may change
            // during the delay.
            if (mGameCallbacks.load() == nullptr) return;
            Json notice = Json::object();
            notice["code"] = code;
            notice["message"] = VenlarkJson::text(message);
            notice["reason"] = VenlarkJson::text(reason);
            invoke_game_slot(&VenlarkSDKInitStruct::onExitNotice, code,
                             VenlarkJson::dump_wide(notice));
        });
    }));
}
