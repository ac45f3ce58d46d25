#include "account/Venlark_LoginAuth_Reply.h"

#include <mutex>

#include "account/Venlark_LoginAuth.h"
#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

std::wstring text_member(const Json& object, const char* key) {
    const Json* member = VenlarkJson::optional_member(object, key);
    return member == nullptr ? std::wstring() : VenlarkJson::converted_text(*member);
}

}  // namespace

std::wstring account_reply_for_log(const std::wstring& reply) {
    return DataHelper::MaskJsonForLog(reply, DataHelper::kMaskNonJsonWhole);
}

std::wstring web_auth_reply_for_log(const std::wstring& reply) {
    return DataHelper::MaskJsonForLog(reply,
                                      DataHelper::kMaskNonJsonWhole | DataHelper::kMaskWebAuthCode);
}

AccountReply AccountReply::read(const std::wstring& reply, const wchar_t* traceName) {
    // Logged before the parse, so a malformed reply still leaves a trace line before parse throws.
    if (traceName != nullptr && TraceOn()) {
        Log(kLogNormal, L"trace", L"{}({})", traceName, account_reply_for_log(reply));
    }
    AccountReply result;
    result.json = VenlarkJson::parse(reply);
    result.errorCode = text_member(result.json, "errorCode");
    result.errorDesc = text_member(result.json, "errorDesc");
    result.status = text_member(result.json, "status");
    return result;
}

bool AccountReply::success() const {
    return status == L"1" && json.is_object() && json.contains("data");
}

int AccountReply::code() const {
    // An absent code was read as "" and throws here; "12ab" gives 12, since std::stoi stops at the
    // first character that is no digit.
    return std::stoi(errorCode);
}

std::optional<RealnameLimitTip> apply_realname_limit(const Json& data) {
    const Json* limit = VenlarkJson::optional_member(data, "realnameLimit");
    if (limit == nullptr || !limit->is_object()) return std::nullopt;
    if (const Json* status = VenlarkJson::optional_member(*limit, "status")) {
        // Any text but "2" stores false, while an absent status leaves the flag as it was. The
        // text is read before locking, so a wrong type throws with the flag untouched.
        const bool verified = VenlarkJson::strict_text(*status) == L"2";
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        realnameLimitVerified.store(verified);
    }
    if (const Json* age = VenlarkJson::optional_member(*limit, "age")) {
        std::wstring value = VenlarkJson::strict_text(*age);
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        setRealnameLimitAge(std::move(value));
    }
    const Json* isLimit = VenlarkJson::optional_member(*limit, "is_limit");
    // The test is on text: a numeric 1 throws instead of counting as a limit.
    if (isLimit == nullptr || VenlarkJson::strict_text(*isLimit) != L"1") return std::nullopt;
    RealnameLimitTip tip;
    tip.limitCode = VenlarkJson::strict_text(VenlarkJson::required_member(*limit, "limit_code"));
    tip.limitDesc = VenlarkJson::strict_text(VenlarkJson::required_member(*limit, "limit_desc"));
    return tip;
}

void store_login_user(const Json& reply) {
    std::wstring loginType;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo().praseLoginInfo(reply);
        loginType = mSdkContext.mUserInfo().getLoginType();
    }
    if (ends_with(loginType, L"Register")) {
        Venlark_Statistics_Mode::sendAccountRegister();
    } else if (ends_with(loginType, L"Login")) {
        Venlark_Statistics_Mode::sendAccountLogin();
    }
}
