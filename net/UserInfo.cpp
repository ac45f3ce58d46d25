#include "net/UserInfo.h"

#include <cwctype>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/DataHelper.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"

namespace {

using VenlarkJson::converted_text;
using VenlarkJson::optional_member;
using VenlarkJson::required_member;
using VenlarkJson::strict_text;

// Decimal integer read as std::stoi reads it: leading white space and a sign allowed, trailing
// characters ignored; the failure texts are the ones the library logs.
int32_t decimalInt(const std::wstring& text) {
    // For example, "  -12ab" skips two spaces, notes the sign, reads 12, stops at "a" and gives
    // -12. A text without a digit after the optional sign throws instead of giving 0.
    size_t pos = 0;
    while (pos < text.size() && std::iswspace(static_cast<wint_t>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    if (pos >= text.size() || text[pos] < L'0' || text[pos] > L'9') {
        throw std::invalid_argument("invalid stoi argument");
    }
    int64_t value = 0;
    // One above the largest int32_t, 2147483648, because that magnitude is still valid with a
    // minus sign. Checking after each digit keeps the 64-bit value far from overflow, however long
    // the text is.
    const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        value = value * 10 + (text[pos] - L'0');
        if (value > limit) throw std::out_of_range("stoi argument out of range");
    }
    if (negative) value = -value;
    // Settles the one magnitude the loop lets through for either sign: "-2147483648" is accepted,
    // "2147483648" throws.
    if (value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min()) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int32_t>(value);
}

// An absent member leaves the field as it was, so a value from an earlier reply survives. Callers
// that need a reset clear the field themselves.
void readOptionalText(const Json& object, const char* key, std::wstring& field) {
    if (const Json* member = optional_member(object, key)) field = strict_text(*member);
}

void readOptionalJson(const Json& object, const char* key, Json& field) {
    if (const Json* member = optional_member(object, key)) field = *member;
}

// A user-center reply read into `f`; throws at the first unreadable member.
void readLoginInfo(const Json& reply, UserInfo::Fields& f) {
    const Json* dataMember = optional_member(reply, "data");
    const Json& data = dataMember != nullptr ? *dataMember : reply;
    if (!data.is_object()) throw std::runtime_error("operator[] called on a non-object object");

    f.userId = converted_text(required_member(data, "userId"));
    if (const Json* member = optional_member(data, "userPlatformId")) {
        f.accountPlatformId = converted_text(*member);
    }
    f.userName = converted_text(required_member(data, "userName"));
    f.kestId = converted_text(required_member(data, "kestId"));
    f.nickName = converted_text(required_member(data, "nickName"));
    if (const Json* member = optional_member(data, "phone")) {
        std::wstring phone = strict_text(*member);
        // The platform writes the word "null" for a user without a phone.
        if (phone != L"null") f.phone = std::move(phone);
    } else {
        f.phone.clear();
    }
    readOptionalText(data, "email", f.email);
    readOptionalJson(data, "returnJson", f.returnJson);
    readOptionalText(data, "loginType", f.loginType);
    readOptionalText(data, "originalUserType", f.originalUserType);
    if (const Json* member = optional_member(data, "currentUserType")) {
        f.currentUserType = strict_text(*member);
    } else {
        f.currentUserType.clear();
    }
    if (const Json* bindPhone = optional_member(data, "bindPhone")) {
        f.bindPhoneIsNeed = decimalInt(strict_text(required_member(*bindPhone, "isNeed")));
        f.tokenId = strict_text(required_member(*bindPhone, "bindTokenId"));
    }
    if (const Json* limit = optional_member(data, "limit")) {
        f.isLimit = decimalInt(strict_text(required_member(*limit, "isLimit")));
        f.limitDesc = strict_text(required_member(*limit, "limitDesc"));
    }
    if (const Json* identity = optional_member(data, "identityAuth")) {
        f.identityStatus = strict_text(required_member(*identity, "status"));
        f.idNum = strict_text(required_member(*identity, "idNum"));
        f.realName = strict_text(required_member(*identity, "realName"));
    }
    if (const Json* member = optional_member(data, "loginTime")) {
        f.loginTime = strict_text(*member);
    } else {
        f.loginTime = DataHelper::AnsiToWide(local_time_hms());
    }
    readOptionalJson(data, "realnameLimit", f.realnameLimit);
    readOptionalText(data, "loginToken", f.loginToken);
    if (const Json* activate = optional_member(data, "activate")) {
        readOptionalText(*activate, "isNeedActivate", f.isNeedActivate);
        readOptionalText(*activate, "activateTokenId", f.activateTokenId);
    }
    // Only the top level counts: an "emailAccount" inside "data" is not the user's.
    if (const Json* member = optional_member(reply, "emailAccount")) {
        f.emailAccount = converted_text(*member);
    } else {
        f.emailAccount.clear();
    }
}

}  // namespace

void UserInfo::praseLoginInfo(const Json& reply) {
    fields_.write([&reply](Fields& f) { readLoginInfo(reply, f); });
}

bool UserInfo::praseToBaseInfo(const Json& reply) {
    // Lines are written after the lock is released, so a log sink never runs under it.
    bool platformLine = false;
    std::wstring maskedToken;
    std::wstring platformId;
    const std::optional<std::string> failure = fields_.write([&](Fields& f) {
        return failure_of([&] {
            const Json info = required_member(reply, "userInfo");
            f.tokenId = strict_text(required_member(reply, "tokenId"));
            f.loginType = strict_text(required_member(reply, "loginType"));
            f.userId = strict_text(required_member(info, "id"));
            f.userName = strict_text(required_member(info, "userName"));
            if (const Json* member = optional_member(reply, "userPlatformId")) {
                f.userPlatformId = strict_text(*member);
                platformLine = true;
                maskedToken = DataHelper::MaskText(f.tokenId);
                platformId = f.userPlatformId;
            }
            readOptionalJson(info, "returnJson", f.returnJson);
            readOptionalText(info, "email", f.email);
            readOptionalJson(reply, "binddingInfo", f.binddingInfo);
            if (const Json* member = optional_member(reply, "emailAccount")) {
                f.emailAccount = converted_text(*member);
            } else {
                f.emailAccount.clear();
            }
        });
    });
    if (platformLine) {
        Log(kLogNormal, L"info", L"MainActivity, tokenId is {},userPlatformId={}", maskedToken,
            platformId);
    }
    if (!failure) return true;
    LogErrorA("info", "praseToBaseInfo is error, e == {}", *failure);
    return false;
}

void UserInfo::updateUserBindingInfo(const Json& list) {
    std::vector<std::string> emailLines;
    auto writeLines = [&emailLines] {
        for (const std::string& text : emailLines) {
            LogA(kLogNormal, "debug", "updateUserBindingInfo,binddingStr={0}", text);
        }
    };
    try {
        fields_.write([&](Fields& f) {
            Json bindings = Json::array();
            const std::string originalPlatformId = DataHelper::WideToUtf8(f.userPlatformId);
            const std::string originalUserId = DataHelper::WideToUtf8(f.userId);
            if (list.is_array() || list.is_object()) {
                for (const Json& element : list) {
                    std::string elementText = VenlarkJson::dump(element);
                    const Json* platformMember = optional_member(element, "bindingPlatformId");
                    if (platformMember == nullptr) continue;
                    const std::wstring platform = strict_text(*platformMember);
                    const std::wstring user =
                        strict_text(required_member(element, "bindingUserId"));
                    Json entry = Json::object();
                    entry["binddingPlatformId"] = DataHelper::WideToUtf8(platform);
                    entry["binddingUserId"] = DataHelper::WideToUtf8(user);
                    entry["originalPlatformId"] = originalPlatformId;
                    entry["originalUserId"] = originalUserId;
                    bindings.push_back(std::move(entry));
                    if (platform == L"email" && TraceOn()) {
                        emailLines.push_back(std::move(elementText));
                    }
                }
            }
            f.binddingInfo = std::move(bindings);
        });
    } catch (...) {
        writeLines();
        throw;
    }
    writeLines();
}
