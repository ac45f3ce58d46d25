// The bodies of the user-center requests that name their service. Each builder runs on the
// thread that called Venlark_GetData::getdata and reads the shared models through their
// guarded accessors and the parameter maps under the maps' own locks.
#include <map>
#include <optional>
#include <string>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/RequestBodyFrame.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"

namespace {

using VenlarkJson::text;

const char* const kServicePrefix = "kest.platform.ucenter.";

void head(Json& object, const char* service) {
    object["service"] = std::string(kServicePrefix) + service;
    object["sessionId"] = text(mSdkContext.mInitInfo().getSessionId());
}

// Looks a value up in the shared map without taking it out, unlike takePassword, so a later body
// can read it again.
Json param(const wchar_t* key) {
    return text(requestParamMap.get(key));
}

// The builders of the account bodies that are not built yet on the platform side say so.
void notImplemented(Json& object) {
    LogTextA(kLogNotice, "notimplement");
    object["activateTokenId"] = "";
}

// A password is read once: it leaves the shared map as its body is built.
std::wstring takePassword(const wchar_t* key) {
    // Finding and removing happen under one hold of the lock, so two builders running at once
    // cannot both get the password.
    return requestParamMap.withLock([key](std::map<std::wstring, std::wstring>& map) {
        auto it = map.find(key);
        // A missing key gives an empty string, which is also what a second build gets unless the
        // password is stored again.
        if (it == map.end()) return std::wstring();
        // Moved out first, because erase destroys the node that holds the string.
        std::wstring value = std::move(it->second);
        map.erase(it);
        return value;
    });
}

}  // namespace

// Joins the four ids without separators, the device group before the locale: 11, 22, 33 and 44
// give 11223344. One copy of the configuration feeds all parts, so they cannot come from two
// different settings.
std::wstring GetHttpData::pCode() {
    const Venlark_Init_Config config = current_init_config();
    return config.serviceId + config.channelId + config.deviceGroupId + config.localeId;
}

std::wstring GetHttpData::ReqData_sdkUpgrade() {
    return composeBody([](Json& o) {
        head(o, "sdkUpgrade");
        o["gameVersion"] = text(mSdkContext.mRoleInfo.get().mGameVersion);
    });
}

std::wstring GetHttpData::ReqData_userRoleInfo() {
    return composeBody([](Json& o) {
        head(o, "userRoleInfo");
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        o["userId"] = text(mSdkContext.mUserInfo().getUserId());
        o["roleId"] = text(role.roleId);
        o["roleName"] = text(role.roleName);
        o["serverId"] = text(role.serverId);
        o["pCode"] = text(pCode());
    });
}

std::wstring GetHttpData::ReqData_agreementVersion() {
    return composeBody([](Json& o) { head(o, "agreementVersion"); });
}

std::wstring GetHttpData::ReqData_thirdCheckRealnameLimit() {
    return composeBody([](Json& o) {
        head(o, "core.server.thirdCheckRealnameLimit");
        // The lookups below share this one copy, so a change to the map meanwhile cannot mix old
        // and new values in the body.
        const std::map<std::wstring, std::wstring> values = realnameParamMap.snapshot();
        // A missing key yields empty text, so the four members below are present whatever the map
        // holds.
        auto value = [&values](const wchar_t* key) {
            auto it = values.find(key);
            return text(it == values.end() ? std::wstring() : it->second);
        };
        o["isRealnameAuthed"] = value(L"isRealnameAuthed");
        o["platformId"] = value(L"platformId");
        o["isAdult"] = value(L"isAdult");
        o["age"] = value(L"age");
        auto extend = values.find(L"extendInfo");
        // Checked before parsing, since an empty text is not valid JSON; the member is then left
        // out altogether.
        if (extend != values.end() && !extend->second.empty()) {
            // The stored text is parsed so that it goes in as nested JSON: {"a":1} becomes an
            // object, not a quoted string.
            o["extendInfo"] = VenlarkJson::parse(extend->second);
        }
    });
}

std::wstring GetHttpData::ReqData_thirdHiddenLogin() {
    return composeBody([](Json& o) {
        head(o, "thirdHiddenLogin");
        o["userPlatformId"] = text(loginUserPlatformId);
        const std::map<std::wstring, std::wstring> login = thirdLoginParamMap.snapshot();
        // Keeps sdkParams present in both cases: JSON null without channel parameters, otherwise
        // the map converted to JSON.
        if (login.empty()) {
            o["sdkParams"] = nullptr;
        } else {
            o["sdkParams"] = DataHelper::MapToJson(login);
        }
        notImplemented(o);
    });
}

std::wstring GetHttpData::ReqData_heartbeat(const std::wstring& heartbeatType) {
    return composeBody([&heartbeatType](Json& o) {
        head(o, "heartbeat");
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        o["roleId"] = text(role.roleId);
        o["roleName"] = text(role.roleName);
        o["roleLevel"] = text(role.rolelv);
        o["roleVipLevel"] = text(role.roleviplv);
        o["serverId"] = text(role.serverId);
        o["userId"] = text(mSdkContext.mUserInfo().getUserId());
        o["heartbeatType"] = text(heartbeatType);
    });
}

std::wstring GetHttpData::ReqData_createRandomDeviceId() {
    return composeBody([](Json& o) { head(o, "createRandomDeviceId"); });
}

std::wstring GetHttpData::ReqData_login() {
    return composeBody([](Json& o) {
        head(o, "login");
        // Taking the password removes its entry, so building this body again needs the password
        // stored anew.
        o["userPwd"] = text(takePassword(L"userPwd"));
        o["loginName"] = param(L"userName");
        notImplemented(o);
    });
}

std::wstring GetHttpData::ReqData_phoneOneClickLogin() {
    return composeBody([](Json& o) {
        head(o, "phoneOneClickLogin");
        o["thirdId"] = "2701";
        o["type"] = "0";
        // The entry has to hold valid JSON, because it is parsed into a nested value and not sent
        // as text.
        o["thirdParams"] = VenlarkJson::parse(requestParamMap.get(L"dahanjson"));
        notImplemented(o);
    });
}

std::wstring GetHttpData::ReqData_tokenLogin() {
    return composeBody([](Json& o) {
        head(o, "tokenLogin");
        o["loginToken"] = param(L"phonetoken");
    });
}

std::wstring GetHttpData::ReqData_speedyLogin() {
    return composeBody([](Json& o) {
        head(o, "speedyLogin");
        notImplemented(o);
        o["deviceId"] = param(L"mDeviceId");
    });
}

std::wstring GetHttpData::ReqData_userNameRegister() {
    return composeBody([](Json& o) {
        head(o, "userNameRegister");
        o["userPwd"] = text(takePassword(L"userPwd"));
        o["userName"] = param(L"userName");
        notImplemented(o);
    });
}

std::wstring GetHttpData::ReqData_sendLoginVerifyCode() {
    return composeBody([](Json& o) {
        head(o, "sendCommonPhoneVerifyCode");
        o["phone"] = param(L"userPhone");
        // The service name is shared with the password-reset code, so orderService tells the two
        // apart. It is written in full because head adds its prefix to service alone.
        o["orderService"] = "kest.platform.ucenter.verifyCodeLogin";
    });
}

std::wstring GetHttpData::ReqData_verifyCodeLogin() {
    return composeBody([](Json& o) {
        head(o, "verifyCodeLogin");
        // The phone number serves as the login name here, where the password login takes userName.
        o["loginName"] = param(L"userPhone");
        o["verifyCode"] = param(L"verifyCode");
        notImplemented(o);
    });
}

std::wstring GetHttpData::ReqData_forgetPwdGetUserInfo() {
    return composeBody([](Json& o) {
        head(o, "forgetPwd.getUserInfo");
        o["userName"] = param(L"userName");
    });
}

std::wstring GetHttpData::ReqData_sendResetPwdVerifyCode() {
    return composeBody([](Json& o) {
        head(o, "sendCommonPhoneVerifyCode");
        o["phone"] = param(L"userPhone");
        o["orderService"] = "kest.platform.ucenter.forgetPwd.validatePhoneVerifyCode";
    });
}

std::wstring GetHttpData::ReqData_forgetPwdResetPwd() {
    return composeBody([](Json& o) {
        head(o, "forgetPwd.resetPwd");
        // Removed from the map like the login password. The tokenId below comes from the request
        // parameters, not from the logged-in user.
        o["newPwd"] = text(takePassword(L"newPwd"));
        o["tokenId"] = param(L"tokenId");
    });
}

std::wstring GetHttpData::ReqData_forgetPwdValidateVerifyCode() {
    return composeBody([](Json& o) {
        head(o, "forgetPwd.validatePhoneVerifyCode");
        o["phoneVerifyCode"] = param(L"phoneVerifyCode");
    });
}

std::wstring GetHttpData::ReqData_identityAuth(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        head(o, "identityAuth");
        // Leaves the lambda only; a body with the service and the session id is still produced.
        if (request == nullptr) return;
        // Reads the request's own params instead of the shared requestParamMap; a missing key
        // yields empty text.
        auto value = [request](const wchar_t* key) {
            auto it = request->params.find(key);
            return text(it == request->params.end() ? std::wstring() : it->second);
        };
        o["realName"] = value(L"realName");
        o["idNum"] = value(L"idNum");
    });
}

std::wstring GetHttpData::ReqData_activateUser() {
    return composeBody([](Json& o) {
        head(o, "activateUserV2");
        o["activateCode"] = param(L"activateCode");
        o["activateTokenId"] = param(L"activateTokenId");
        o["gameVersion"] = text(mSdkContext.mRoleInfo.get().mGameVersion);
    });
}

// A form body, not JSON, so composeBody is bypassed. The value is joined as it is, which requires
// ids that need no percent-encoding.
std::wstring GetHttpData::ReqData_agreementVersionForm() {
    return L"pCode=" + pCode();
}
