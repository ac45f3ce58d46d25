// The bodies of the billing centre's requests: charge, gift code and order query. Each is
// {"common": ..., "options": ...} with text values only. The parameter maps are read whole
// under their lock, so a body never mixes the values of two charge or gift requests.
#include <map>
#include <string>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/RequestBodyFrame.h"
#include "net/RequestParamMaps.h"
#include "net/Venlark_Account_State.h"

namespace {

using VenlarkJson::text;
using ParamMap = std::map<std::wstring, std::wstring>;

// A missing key reads as empty, just like a key stored with an empty value; where that difference
// matters, the callers ask has() first. The lookup uses find because operator[] would insert the
// key and cannot be called on a const map.
std::wstring valueOf(const ParamMap& map, const wchar_t* key) {
    auto it = map.find(key);
    return it == map.end() ? std::wstring() : it->second;
}

bool has(const ParamMap& map, const wchar_t* key) {
    return map.find(key) != map.end();
}

std::wstring device(const wchar_t* name) {
    return getDeviceInfoValue(std::wstring(L"p_info_") + name);
}

}  // namespace

std::wstring GetHttpData::valueOrMinusOne(const std::wstring& value) {
    return value.empty() ? std::wstring(L"-1") : value;
}

// The by-value parameter is moved into the return value, so a caller that passes a temporary or a
// moved string pays for no copy.
std::wstring GetHttpData::moveOut(std::wstring value) {
    return value;
}

Json GetHttpData::ReqData_head(int kind, const std::wstring& tokenId) {
    Json common = Json::object();
    try {
        const Venlark_Init_Config config = current_init_config();
        if (kind == 1) common["interfaceId"] = "0002";
        if (kind == 2) common["interfaceId"] = "0008";
        common["tokenId"] = text(tokenId);
        common["sessionId"] = text(mSdkContext.mInitInfo().getSessionId());
        common["serviceId"] = text(config.serviceId);
        common["channelId"] = text(config.channelId);
        common["deviceGroupId"] = text(config.deviceGroupId);
        common["localeId"] = text(config.localeId);
        Json deviceObject = Json::object();
        deviceObject["mac"] = text(device(L"mac"));
        deviceObject["idfa"] = "";
        deviceObject["deviceUniqueId"] = "";
        deviceObject["phoneNum"] = text(device(L"number"));
        common["device"] = std::move(deviceObject);
    } catch (const std::exception& e) {
        logBodyBuilderFailure(e);
    }
    return common;
}

std::wstring GetHttpData::ReqData_charge(const GetDataRequest* /*request: not read*/) {
    return composeBody([](Json& o) {
        const ParamMap charge = chargeParamMap.snapshot();
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        const UserIds user = current_user_ids();
        Json& options = o["options"];
        options = Json::object();
        auto put = [&options](const char* key, std::wstring value) {
            options[key] = text(moveOut(std::move(value)));
        };
        const std::wstring count = valueOf(charge, L"propcount");
        const std::wstring name = valueOf(charge, L"propname");
        put("chargeCash", valueOf(charge, L"chargeCash"));
        put("currencyType", valueOf(charge, L"currencyType"));
        put("propId", valueOf(charge, L"propid"));
        put("virtualCoinUnit", valueOrMinusOne(valueOf(charge, L"virtualCoinUnit")));
        put("virtualCoin", valueOrMinusOne(valueOf(charge, L"virtualCoin")));
        put("propName", count == L"1" ? name : count + name);
        put("propCount", count);
        put("sdkVersion", mSdkVer);
        put("userId", user.userId);
        put("roleId", has(charge, L"roleId") ? valueOf(charge, L"roleId") : role.roleId);
        put("roleName", has(charge, L"roleName") ? valueOf(charge, L"roleName") : role.roleName);
        put("gameType", startup_texts().gameType);
        put("gameServerId",
            has(charge, L"serverId") ? valueOf(charge, L"serverId") : role.serverId);
        put("gameClientVersion", role.mGameVersion);
        put("extendParams", valueOf(charge, L"Params"));
        put("deliverUrl", valueOf(charge, L"gameurl"));
        if (has(charge, L"language")) put("language", valueOf(charge, L"language"));
        const std::wstring level = valueOf(charge, L"rolelv");
        const std::wstring vipLevel = valueOf(charge, L"roleviplv");
        put("netGameExtendInfo", (level.empty() ? std::wstring(L"-") : level) + L"|" +
                                     (vipLevel.empty() ? std::wstring(L"-") : vipLevel));
        put("orderCode", valueOf(charge, L"orderCode"));
        put("uniqueCode", valueOf(charge, L"uniqueCode"));
        if (mLoginType.load() == 1) {
            put("verified", realnameLimitVerified.load() ? L"true" : L"false");
            put("userAge", getRealnameLimitAge());
        }
        put("pcParams", has(charge, L"pcParams") ? valueOf(charge, L"pcParams") : L"{}");
        o["common"] = ReqData_head(1, user.tokenId);
    });
}

// Unlike a charge, the gift map cannot override the role: role and server values come from the
// stored role alone.
std::wstring GetHttpData::ReqData_giftExchange() {
    return composeBody([](Json& o) {
        const ParamMap gift = giftParamMap.snapshot();
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        const UserIds user = current_user_ids();
        Json& options = o["options"];
        options = Json::object();
        options["gamecode"] = text(valueOf(gift, L"GiftCode"));
        options["userId"] = text(user.userId);
        options["roleId"] = text(role.roleId);
        options["roleName"] = text(role.roleName);
        options["gameServerName"] = text(role.gameServerName);
        options["gameServerId"] = text(role.serverId);
        options["deliverUrl"] = text(valueOf(gift, L"URL"));
        options["extendParams"] = text(valueOf(gift, L"extendParams"));
        o["common"] = ReqData_head(2, user.tokenId);
    });
}

std::wstring GetHttpData::ReqData_orderQuery() {
    return composeBody([](Json& o) {
        const std::wstring code = pCode();
        Json& common = o["common"];
        common = Json::object();
        common["interfaceId"] = "0003";
        common["pCode"] = text(code);
        common["netSource"] = "1";
        o["options"] = Json::object({{"orderId", text(mSdkContext.mOrderInfo().getOrderId())}});
    });
}
