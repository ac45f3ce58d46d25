/*
 * Turns the text of an account reply into fields that callers can test, and moves parts of it into
 * the shared account state. AccountReply::read traces a masked copy and then parses the original
 * text, so masking never changes what callers receive. The real-name and user functions take JSON
 * that is already parsed and write under mAccountStateMutex. Parse errors and members of the wrong
 * type leave as exceptions for the caller to handle.
 */
#include "account/Venlark_LoginAuth_Reply.h"

#include <array>
#include <mutex>
#include <string_view>

#include "account/Venlark_Account_State.h"
#include "account/Venlark_LoginAuth.h"
#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/RequestParamMaps.h"

namespace {

// Keys are compared exactly, case included, which is why deviceUniqueId and deviceUniqueID both
// stand here. Keep the array size equal to the number of names: a spare slot would be an empty
// name and match an empty key.
constexpr std::array<std::string_view, 12> kSecretKeys = {
    "loginToken",     "tokenId",  "bindTokenId", "activateTokenId", "sessionId", "deviceUniqueId",
    "deviceUniqueID", "deviceId", "realName",    "idNum",           "userPwd",   "openkey"};

bool is_secret(const std::string& key) {
    for (std::string_view secret : kSecretKeys) {
        if (key == secret) return true;
    }
    return false;
}

// Names and ID numbers are hidden whole; other secrets keep the ends the masking helper shows,
// unless it would show all of a short one.
std::string masked(const std::string& key, const Json& value) {
    std::wstring text;
    // A secret that is not a string, such as a number or an object, is hidden whole too.
    if (key == "realName" || key == "idNum" || !value.is_string() ||
        !VenlarkJson::as_text(value, text)) {
        return "******";
    }
    const std::wstring shown = DataHelper::MaskText(text);
    // Finding the full text inside the result means nothing was hidden. An empty text is found at
    // position 0, so it is also logged as stars.
    if (shown.find(text) != std::wstring::npos) return "******";
    return DataHelper::WideToUtf8(shown);
}

void mask_secrets(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (is_secret(it.key())) {
                // The whole value is replaced, so an object under a secret key is not walked any
                // further.
                it.value() = masked(it.key(), it.value());
            } else {
                mask_secrets(it.value());
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) mask_secrets(element);
    }
}

std::wstring text_member(const Json& object, const char* key) {
    const Json* member = VenlarkJson::optional_member(object, key);
    return member == nullptr ? std::wstring() : VenlarkJson::converted_text(*member);
}

}  // namespace

std::wstring account_reply_for_log(const std::wstring& reply) {
    if (reply.empty()) return reply;
    Json parsed;
    if (!VenlarkJson::try_parse(reply, parsed)) return L"******";
    mask_secrets(parsed);
    return VenlarkJson::dump_wide(parsed);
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
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo.praseLoginInfo(reply);
        // Copied out under the lock so that the statistics calls below run without holding it. A
        // type with neither ending records nothing.
        loginType = mSdkContext.mUserInfo.getLoginType();
    }
    if (ends_with(loginType, L"Register")) {
        Venlark_Statistics_Mode::sendAccountRegister();
    } else if (ends_with(loginType, L"Login")) {
        Venlark_Statistics_Mode::sendAccountLogin();
    }
}
