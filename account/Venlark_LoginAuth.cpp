// The request object, the account-request mutex and where the callbacks lead.
#include "account/Venlark_LoginAuth.h"

#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"

// Has the same members as the success text GetPROTOCOLResult builds, with each version "0" and an
// empty url, so the game can read slot 19 the same way in both cases.
const wchar_t* const Venlark_LoginAuth::kProtocolPromptOffResult =
    L"{\"ConfirmPrivacyAgreementVer\":\"0\",\"ConfirmUserAgreementVer\":\"0\",\"code\":\"0\","
    L"\"data\":{\"privacyAgreementContentVersion\":\"0\",\"url\":\"\","
    L"\"userAgreementContentVersion\":\"0\"},\"desc\":\"\",\"success\":\"1\"}";

Venlark_LoginAuth::Venlark_LoginAuth(std::wstring platformCode, LoginAuthCallbacks callbacks)
    : callbacks(std::move(callbacks)) {
    dataRequest.userPlatformId = std::move(platformCode);
}

std::mutex& Venlark_LoginAuth::accountRequestMutex() {
    // A local static is created on the first call, and the language makes that thread-safe, so
    // each caller gets the same mutex whatever the start-up order.
    static std::mutex mutex;
    return mutex;
}

bool ends_with(const std::wstring& text, const std::wstring& suffix) {
    // The length test must come first, because the unsigned subtraction would wrap for a shorter
    // text: "ab" with suffix "abc" stops here and gives false.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void Venlark_LoginAuth::showRealTip(const std::wstring& limitCode, const std::wstring& limitDesc) {
    Json request = Json::object();
    request["limit_code"] = VenlarkJson::text(limitCode);
    request["limit_desc"] = VenlarkJson::text(limitDesc);
    request["usage"] = "ui_anti_addiction";
    const std::wstring json = VenlarkJson::dump_wide(request);
    Log(kLogNormal, L"trace", L"{},调用游戏提供的界面,ui_params={}",
        L"Venlark_LoginAuth::showRealTip", DataHelper::MaskJsonForLog(json));
    callback_show_game_ui(json);
}

void Venlark_LoginAuth::onVenlarkLoginSuccess(std::wstring sessionId) {
    Venlark_Statics::LoginSuccess(std::move(sessionId), std::wstring());
}

void Venlark_LoginAuth::onVenlarkLoginFail(int code, std::wstring text) {
    Venlark_Statics::LoginFail(code, std::move(text), std::wstring());
}

void Venlark_LoginAuth::onVenlarkRegisterResult(const std::wstring& json) {
    callback_register_result(json);
}

void Venlark_LoginAuth::onIdentityAuthenticationResult(std::wstring json) {
    invoke_game_slot(&VenlarkSDKInitStruct::onIdentityAuthResult, 0, std::move(json));
}

void Venlark_LoginAuth::onGetPROTOCOLResult(const std::wstring& json) {
    callback_protocol_result(json);
}
