// The bodies of the INIT request, for both interface versions.
#include <fmt/xchar.h>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "net/GetHttpData.h"
#include "net/RequestBodyFrame.h"

namespace {

std::wstring dashWhenEmpty(const std::wstring& text) {
    return text.empty() ? std::wstring(L"-") : text;
}

std::wstring device(const wchar_t* name) {
    return getDeviceInfoValue(std::wstring(L"p_info_") + name);
}

}  // namespace

// The text has 14 columns whatever is missing; the 2nd and 3rd are fixed dashes and the 10th is a
// fixed 0. The arguments fill the other 11 by position, so a new or moved one shifts everything
// after it.
std::wstring GetHttpData::buildNetSourceInfo() {
    try {
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        return fmt::format(L"{}|-|-|{}|{}|{}|{}|{}|{}|0|{}|{}|{}|{}", dashWhenEmpty(device(L"mac")),
                           dashWhenEmpty(device(L"model")), dashWhenEmpty(device(L"os")),
                           dashWhenEmpty(device(L"screensize")), dashWhenEmpty(device(L"udid")),
                           dashWhenEmpty(device(L"brand")), dashWhenEmpty(device(L"imsi")),
                           dashWhenEmpty(mSdkVer), dashWhenEmpty(role.mGameVersion),
                           dashWhenEmpty(role.mExtraVersion), dashWhenEmpty(device(L"imei")));
    } catch (const std::exception& e) {
        logBodyBuilderFailure(e);
        // ReqData_init still builds its body after this failure, with an empty "netSourceInfo".
        return std::wstring();
    }
}

std::wstring GetHttpData::ReqData_init() {
    RequestBody body;
    body.build([&](Json& object) {
        const Venlark_Init_Config config = current_init_config();
        object["service"] = "kest.platform.ucenter.init";
        // The four ids are joined without a separator, so "1", "2", "3" and "4" give "1234", and
        // an empty id leaves no trace. All come from one copy of the configuration.
        object["pCode"] = DataHelper::WideToUtf8(config.serviceId + config.channelId +
                                                 config.deviceGroupId + config.localeId);
        object["netSourceInfo"] = DataHelper::WideToUtf8(buildNetSourceInfo());
        object["netSource"] = "1";
        object["userType"] = "";
        object["activateVer"] = "2";
        object["signKey"] = "";
        object["apkMd5"] = "";
    });
    return body.text();
}

// Here the four ids travel as separate members, and no device or version details are sent.
std::wstring GetHttpData::ReqData_init_0015() {
    RequestBody body;
    body.build([&](Json& object) {
        const Venlark_Init_Config config = current_init_config();
        object["interfaceId"] = "0015";
        object["serviceId"] = DataHelper::WideToUtf8(config.serviceId);
        object["channelId"] = DataHelper::WideToUtf8(config.channelId);
        object["deviceGroupId"] = DataHelper::WideToUtf8(config.deviceGroupId);
        object["localeId"] = DataHelper::WideToUtf8(config.localeId);
    });
    // The text is taken only after build has run the lambda that fills the object.
    return body.text();
}
