#include "info/Venlark_Statics.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <ctime>
#include <mutex>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "net/InitInfo.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

std::wstring device(const wchar_t* name) {
    return getDeviceInfoValue(std::wstring(L"p_info_") + name);
}

std::wstring orZero(const std::wstring& text) {
    return Venlark_Statics::valueOrZero(text);
}

}  // namespace

std::wstring Venlark_Statics::toBase64(const std::wstring& text) {
    if (text.empty()) return std::wstring();
    std::string bytes = DataHelper::WideToAnsi(text);
    std::string encoded = DataHelper::Base64Encode(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return DataHelper::AnsiToWide(encoded);
}

std::wstring Venlark_Statics::getLocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The result takes 19 characters plus the terminator, so it fits; strftime copies the braces
    // through because only % starts a conversion.
    char buffer[32] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d:%H:%M:{}", &local);
    return DataHelper::AnsiToWide(buffer);
}

std::wstring Venlark_Statics::valueOrZero(const std::wstring& text) {
    return text.empty() ? std::wstring(L"0") : text;
}

bool Venlark_Statics::isEmpty(const std::wstring& text) {
    return text.empty();
}

std::wstring Venlark_Statics::getCpuInfo() {
    // Initialisation of a local static is thread-safe, so concurrent first calls still build the
    // text once; each caller gets its own copy.
    static const std::wstring cpuInfo = fmt::format(L"{}|{}|{}|{}", L"0", L"0", L"0", L"0");
    return cpuInfo;
}

std::map<std::wstring, std::wstring> Venlark_Statics::getClientInfoHeaders() {
    const Venlark_Init_Config config = current_init_config();
    UserInfo::Fields user;
    RoleInfo::Fields role;
    {
        // One snapshot of user and role: a logout clears both under this mutex.
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        user = mSdkContext.mUserInfo().get();
        role = mSdkContext.mRoleInfo.get();
    }
    auto zeroWhenEmpty = [](const std::wstring& text) { return orZero(text); };
    const StartupTexts startup = startup_texts();

    std::map<std::wstring, std::wstring> block;
    block[L"vUa"] =
        fmt::format(L"2|{}|{}|{}|{}|{}|{}|{}", zeroWhenEmpty(device(L"model")),
                    zeroWhenEmpty(device(L"os")), zeroWhenEmpty(device(L"screensize")),
                    zeroWhenEmpty(device(L"udid")), zeroWhenEmpty(device(L"simtype")),
                    zeroWhenEmpty(toBase64(device(L"number"))), zeroWhenEmpty(device(L"brand")));
    block[L"version"] = fmt::format(L"{}|{}|{}", orZero(mSdkVer), orZero(role.mGameVersion),
                                    orZero(role.mExtraVersion));
    block[L"vService"] = orZero(config.serviceId);
    block[L"vChannel"] = orZero(config.channelId);
    block[L"vpid"] = orZero(config.vpid);
    block[L"device"] = orZero(device(L"mac")) + L"|0|0";
    block[L"vUser"] = orZero(toBase64(user.userId));
    block[L"kestId"] = orZero(toBase64(user.kestId));
    block[L"vRole"] = orZero(role.roleId);
    block[L"vServer"] = orZero(role.serverId);
    block[L"vlanguage"] = mLocaleName.get();
    block[L"actionId"] = L"0";
    block[L"gameType"] = orZero(startup.gameType);
    block[L"deviceGroupId"] = orZero(config.deviceGroupId);
    block[L"localeId"] = orZero(config.localeId);
    block[L"deviceIM"] = orZero(device(L"imei"));
    block[L"deviceSerial"] = orZero(device(L"serial"));
    block[L"vToken"] = orZero(toBase64(mSdkContext.mInitInfo().getSessionId()));
    block[L"userName"] = orZero(toBase64(user.userName));
    block[L"advertising_id"] = orZero(device(L"UserAdvId"));
    block[L"deviceUniqueID"] = L"0";
    block[L"userPhone"] = orZero(toBase64(user.phone));
    block[L"userEmail"] = orZero(toBase64(user.email));
    block[L"deviceIDFV"] = L"0";
    block[L"cpuInfo"] = getCpuInfo();
    block[L"deviceAndroidId"] = orZero(device(L"AndroidId"));
    block[L"apkMd5"] = toBase64(device(L"ApkMD5"));
    block[L"signKey"] = toBase64(device(L"ApkSignKey"));
    block[L"ISEmulator"] = device(L"ISEmulator");
    block[L"newMac"] = orZero(device(L"newmac"));
    block[L"oaid"] = orZero(device(L"OAID"));
    block[L"aaid"] = orZero(device(L"AAID"));
    block[L"vaid"] = orZero(device(L"VAID"));
    block[L"ISRoot"] = device(L"ROOT");
    block[L"packageName"] = startup.packageName;
    block[L"distinctId"] = orZero(device(L"DistinctId"));
    return block;
}
