// The device id that identifies this installation to the platform, and the quick login that
// logs the player in with it.
#include <mutex>
#include <stdexcept>

#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "net/Venlark_GetData.h"

namespace {

using Db = Venlark_StatisticsDb_Option;

const wchar_t* const kUserKey = L"User";
const wchar_t* const kDeviceIdKey = L"DeviceUniqueId";
const wchar_t* const kOrigDeviceIdKey = L"OrigDeviceUniqueId";
// A kept original id shorter than this was never a real one.
constexpr size_t kMinOrigDeviceIdLength = 11;
// An id longer than this is no id: it would be stored and sent with every request.
constexpr size_t kMaxDeviceIdLength = 256;

// The "userInfo" member of the quick-login body.
Json quick_login_user_info(const std::wstring& deviceId) {
    Json info = Json::object();
    info["userName"] = "";
    info["mac"] = VenlarkJson::text(getDeviceInfoValue(L"p_info_mac"));
    info["userPwd"] = "";
    info["mobile"] = "";
    info["email"] = "";
    info["remark"] = "";
    info["IDFA"] = "";
    info["deviceUniqueID"] = VenlarkJson::text(deviceId);
    return info;
}

// The id in use: the kept one, the kept original, or a new one from the platform (kept under
// both keys). "" when none could be had.
std::wstring settle_device_id() {
    std::wstring id = Db::getUserData(kUserKey, kDeviceIdKey);
    if (!id.empty() && id.size() <= kMaxDeviceIdLength) return id;
    std::wstring orig = Db::getUserData(kUserKey, kOrigDeviceIdKey);
    if (orig.size() >= kMinOrigDeviceIdLength && orig.size() <= kMaxDeviceIdLength) {
        Db::setUserData(kUserKey, kDeviceIdKey, orig);
        return orig;
    }
    id = Venlark_LoginAuth_QuickLogin::GetDeviceUniqueId();
    if (id.empty()) return id;
    Db::setUserData(kUserKey, kDeviceIdKey, id);
    Db::setUserData(kUserKey, kOrigDeviceIdKey, id);
    return id;
}

void quick_login_by_device(QuickLoginRequestContext& context) {
    mLoginType.store(10);
    const std::wstring id = settle_device_id();
    // A request that quit cut short reports nothing.
    if (quick_login_cut_short_by_quit()) return;
    if (id.empty()) {
        Venlark_Statics::LoginFail(10, L"GetDeviceUniqueId faild", L"");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo().setDeviceUniqueId(id);
    }
    Log(kLogNormal, L"info", L"DeviceUniqueId  net = {0}", DataHelper::MaskText(id));
    GetDataRequest& record = *context.dataRequest;
    record.jsonParams[L"userInfo"] = quick_login_user_info(id);
    const auto bindThird = bindThirdParamMap.snapshot();
    if (!bindThird.empty())
        record.jsonParams[L"bindThirdParams"] = DataHelper::MapToJson(bindThird);
    const std::wstring reply = Venlark_GetData::getdata(QUICK_LOGIN, &record);
    if (quick_login_cut_short_by_quit()) return;
    // Read now: a login start that ran meanwhile decides the path.
    Venlark_LoginAuth_QuickLogin::QuickLoginCheckResult(&context, reply, mLoginType.load());
}

}  // namespace

std::wstring Venlark_LoginAuth_QuickLogin::GetDeviceUniqueId() {
    const std::wstring reply = Venlark_GetData::getdata(GET_DEVICE_UNIQUE_ID, nullptr);
    std::wstring id;
    // A reply of the wrong shape counts as no id, so the login hears of it.
    run_guarded("info", "Venlark_LoginAuth_QuickLogin::GetDeviceUniqueId exception e = {}", [&] {
        Json value;
        if (!DataHelper::TryParseJson(reply, value) || value.empty()) return;
        const Json* status = VenlarkJson::optional_member(value, "status");
        if (status == nullptr) return;
        std::wstring statusText;
        if (!VenlarkJson::as_text(*status, statusText)) {
            throw std::runtime_error("status is not a text");
        }
        if (statusText != L"0") return;
        if (const Json* member = VenlarkJson::optional_member(value, "deviceUniqueId")) {
            id = VenlarkJson::strict_text(*member);
        }
        if (id.size() > kMaxDeviceIdLength) {
            Log(kLogError, L"info",
                L"Venlark_LoginAuth_QuickLogin::GetDeviceUniqueId, the platform's device id is "
                L"{} characters long (at most {}), refused",
                id.size(), kMaxDeviceIdLength);
            id.clear();
        }
    });
    return id;
}

void Venlark_LoginAuth_QuickLogin::QuickLoginByDevice(void* arg) {
    std::unique_ptr<QuickLoginRequestContext> context(static_cast<QuickLoginRequestContext*>(arg));
    if (!context) return;
    run_guarded("info", "Venlark_LoginAuth_QuickLogin::QuickLoginByDevice exception e = {}",
                [&] { quick_login_by_device(*context); });
}
