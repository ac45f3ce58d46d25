// The common reading of a reply to an account request: the parsed JSON with its "status",
// "errorCode" and "errorDesc" read as texts, the trace line with credentials masked, and the
// real-name limit that login and registration replies carry.
#pragma once

#include <optional>
#include <string>

#include "core/Venlark_Json.h"

struct AccountReply {
    Json json;
    std::wstring status;
    std::wstring errorCode;
    std::wstring errorDesc;

    // Parses `reply` (an empty or malformed text throws) and reads the three members: a
    // string as it is, a number as its digits, null or absent as ""; any other type throws.
    // With a trace name, first logs "{name}({reply})" at "trace" with credentials masked.
    static AccountReply read(const std::wstring& reply, const wchar_t* traceName);

    // "status" "1" and a member "data".
    bool success() const;
    // "errorCode" by std::stoi rules; throws when it is no number or out of range.
    int code() const;
};

// The reply text for a log line, by the library's one masking rule (DataHelper::MaskJsonForLog).
// Any thread.
std::wstring account_reply_for_log(const std::wstring& reply);
// The same for the web-authorisation replies, whose "code" is all the poll carries.
std::wstring web_auth_reply_for_log(const std::wstring& reply);

// The real-name limit of a reply's "data": "status" (text) sets realnameLimitVerified ("2"),
// "age" (text) sets realnameLimitAge, under mAccountStateMutex. When "is_limit" is "1" returns
// "limit_code" and "limit_desc" (both must be texts). A "realnameLimit" that is not an object
// counts as none. Throws on a member of the wrong type; what was set before stays set.
struct RealnameLimitTip {
    std::wstring limitCode;
    std::wstring limitDesc;
};
std::optional<RealnameLimitTip> apply_realname_limit(const Json& data);

// A login or registration success: the reply's user goes into UserInfo under
// mAccountStateMutex, then "account-register" or "account-login" is recorded by the user's login
// type (case counts, on the end of the text only). Pool worker; throws what the user parse throws.
void store_login_user(const Json& reply);
