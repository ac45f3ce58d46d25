// The bodies of the requests addressed by an interface number ("interfaceId"), and the QQ game
// hall's login check. Each builder runs on the thread that called Venlark_GetData::getdata.
// A later write of a key replaces an earlier one, so the order of the writes decides which
// value is sent: the builder's own members, then the request's JSON and text parameters.
#include <map>
#include <string>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "net/GetHttpData.h"
#include "net/RequestBodyFrame.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

using VenlarkJson::text;

// Both orders write the same members and values; they differ in which of localeId and
// deviceGroupId is set first.
enum class ConfigOrder { LocaleThenGroup, GroupThenLocale };

// Reads one copy of the init configuration, so the four ids belong together. Builders that take
// request parameters call this first, which lets a request entry named channelId, for example,
// replace the configured one.
void configuration(Json& o, ConfigOrder order) {
    const Venlark_Init_Config config = current_init_config();
    o["serviceId"] = text(config.serviceId);
    o["channelId"] = text(config.channelId);
    if (order == ConfigOrder::LocaleThenGroup) {
        o["localeId"] = text(config.localeId);
        o["deviceGroupId"] = text(config.deviceGroupId);
    } else {
        o["deviceGroupId"] = text(config.deviceGroupId);
        o["localeId"] = text(config.localeId);
    }
}

std::wstring macValue() {
    return getDeviceInfoValue(L"p_info_mac");
}

// The request's own parameters, strongest last: its JSON values, then its texts.
void requestParameters(Json& o, const GetDataRequest* request, bool withUserPlatformId) {
    // Without a request the body keeps just the builder's own members.
    if (request == nullptr) return;
    // Written ahead of both maps, so an entry named userPlatformId in either of them wins over the
    // field.
    if (withUserPlatformId) o["userPlatformId"] = text(request->userPlatformId);
    // These values keep their JSON type, while params become text. With n = 5 here and n = "6" in
    // params, the body carries the text "6".
    for (const auto& [key, value] : request->jsonParams) o[DataHelper::WideToUtf8(key)] = value;
    for (const auto& [key, value] : request->params) o[DataHelper::WideToUtf8(key)] = text(value);
}

// The four e-mail bodies share their members but for the interface number.
std::wstring emailBody(const char* interfaceId, const GetDataRequest* request) {
    return composeBody([interfaceId, request](Json& o) {
        o["interfaceId"] = interfaceId;
        configuration(o, ConfigOrder::LocaleThenGroup);
        o["tokenId"] = text(mSdkContext.mUserInfo().getTokenId());
        o["mac"] = text(macValue());
        o["IDFA"] = "";
        o["deviceUniqueID"] = text(mSdkContext.mUserInfo().getDeviceUniqueId());
        requestParameters(o, request, false);
    });
}

}  // namespace

std::wstring GetHttpData::ReqData_userRoleInfo_0020() {
    return composeBody([](Json& o) {
        o["interfaceId"] = "0020";
        configuration(o, ConfigOrder::LocaleThenGroup);
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        o["userId"] = text(mSdkContext.mUserInfo().getUserId());
        o["roleId"] = text(role.roleId);
        o["roleName"] = text(role.roleName);
        o["serverId"] = text(role.serverId);
    });
}

std::wstring GetHttpData::ReqData_heartbeat_v1() {
    return composeBody([](Json& o) { o["tokenId"] = text(mSdkContext.mUserInfo().getTokenId()); });
}

// Shares the whole body with the quick login, so a change there reaches both requests.
std::wstring GetHttpData::ReqData_speedyLogin_0003(const GetDataRequest* request) {
    return ReqData_quickLogin_0003(request);
}

// Members written before requestParameters act as defaults: a request with a loginFlag entry sends
// its own value, one without it sends "10".
std::wstring GetHttpData::ReqData_quickLogin_0003(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0003";
        o["loginFlag"] = "10";
        o["tokenId"] = "";
        o["gameKey"] = "";
        configuration(o, ConfigOrder::LocaleThenGroup);
        requestParameters(o, request, false);
    });
}

// The current user's ids go in under the "original" names, leaving userPlatformId free for the
// request's own. Later writers win: fixed members, thirdLoginParamMap, bindJsonParamMap, the
// request's userPlatformId, its JSON values, its texts.
std::wstring GetHttpData::ReqData_quickLoginBind(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        const UserIds user = current_user_ids();
        o["interfaceId"] = "0049";
        o["pCode"] = text(pCode());
        o["tokenId"] = text(user.tokenId);
        o["originalUserId"] = text(user.userId);
        o["originalUserPlatformId"] = text(user.userPlatformId);
        // The channel's login parameters go in last of the fixed members: a channel entry of
        // the same name replaces it, as the bind service expects.
        for (const auto& [key, value] : thirdLoginParamMap.snapshot()) {
            o[DataHelper::WideToUtf8(key)] = text(value);
        }
        // Assigned as JSON, where the loop above converts wide text; an object stays an object
        // here.
        for (const auto& [key, value] : bindJsonParamMap.snapshot()) {
            o[DataHelper::WideToUtf8(key)] = value;
        }
        // Given a request, its userPlatformId replaces a channel or bind entry of that name even
        // when the request's maps lack the key.
        requestParameters(o, request, true);
    });
}

// The device address goes under deviceMac here, not mac as in the e-mail bodies, so a request that
// overrides it must use that key.
std::wstring GetHttpData::ReqData_quickLoginByOpenId(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0050";
        o["tokenId"] = "";
        o["gameKey"] = "";
        o["deviceMac"] = text(macValue());
        o["IDFA"] = "";
        o["deviceUniqueID"] = "";
        configuration(o, ConfigOrder::LocaleThenGroup);
        requestParameters(o, request, true);
    });
}

std::wstring GetHttpData::ReqData_getDeviceUniqueId() {
    return composeBody([](Json& o) { o["interfaceId"] = "0052"; });
}

std::wstring GetHttpData::ReqData_0064(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0064";
        configuration(o, ConfigOrder::GroupThenLocale);
        requestParameters(o, request, false);
    });
}

// The current id goes under userId, where the bind body uses originalUserId. This builder adds no
// platform id, though the request's maps may.
std::wstring GetHttpData::ReqData_quickLoginUnbind(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        const UserIds user = current_user_ids();
        o["interfaceId"] = "0067";
        o["pCode"] = text(pCode());
        o["tokenId"] = text(user.tokenId);
        o["userId"] = text(user.userId);
        requestParameters(o, request, false);
    });
}

std::wstring GetHttpData::ReqData_emailSendVerifyCode(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0073";
        configuration(o, ConfigOrder::GroupThenLocale);
        o["tokenId"] = text(mSdkContext.mUserInfo().getTokenId());
        requestParameters(o, request, false);
    });
}

std::wstring GetHttpData::ReqData_quickLoginEmailBind(const GetDataRequest* request) {
    return emailBody("0074", request);
}

std::wstring GetHttpData::ReqData_quickLoginEmailUnbind(const GetDataRequest* request) {
    return emailBody("0075", request);
}

std::wstring GetHttpData::ReqData_quickLoginByEmailAccount(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0076";
        configuration(o, ConfigOrder::LocaleThenGroup);
        o["mac"] = text(macValue());
        o["IDFA"] = "";
        o["deviceUniqueID"] = text(mSdkContext.mUserInfo().getDeviceUniqueId());
        requestParameters(o, request, false);
    });
}

std::wstring GetHttpData::ReqData_emailModifyPassword(const GetDataRequest* request) {
    return emailBody("0077", request);
}

std::wstring GetHttpData::ReqData_requestWebAuthUrl(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0078";
        o["pCode"] = text(pCode());
        requestParameters(o, request, false);
    });
}

std::wstring GetHttpData::ReqData_startRequestWebAuth(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["interfaceId"] = "0079";
        requestParameters(o, request, false);
    });
}

// Addressed by a service name instead of an interface number. This builder adds no sessionId,
// though the request's maps may.
std::wstring GetHttpData::ReqData_qqgameLoginCheck(const GetDataRequest* request) {
    return composeBody([request](Json& o) {
        o["service"] = "kest.platform.ucenter.init";
        o["pCode"] = text(pCode());
        requestParameters(o, request, false);
    });
}
