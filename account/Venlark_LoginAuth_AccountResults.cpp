// The results of registration, identity authentication and the agreement versions: one JSON
// text each, handed to the request's onResult (slots 17, 18 and 19).
#include <mutex>
#include <optional>

#include "account/Venlark_LoginAuth.h"
#include "account/Venlark_LoginAuth_Reply.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/Venlark_Account_State.h"

namespace {

// success is passed apart from code, because a reply can carry the platform's success code and
// still count as a failure for the game. It is written as the text "1" or "0", not as a JSON
// boolean.
std::wstring result_json(const std::wstring& code, const std::wstring& desc, bool success) {
    Json result = Json::object();
    result["code"] = VenlarkJson::text(code);
    result["desc"] = VenlarkJson::text(desc);
    result["success"] = success ? "1" : "0";
    return VenlarkJson::dump_wide(result);
}

const std::wstring& service_fail() {
    static const std::wstring json = result_json(L"-5", L"service fail", false);
    return json;
}

// Runs `read` (which yields the JSON for the game); any exception logs "{name} exception e =
// {}" and yields the service failure instead.
template <typename Read>
std::wstring read_or_service_fail(const char* name, Read&& read, bool& failed) {
    std::wstring json;
    const std::optional<std::string> failure = failure_of([&] { json = read(); });
    failed = failure.has_value();
    if (!failed) return json;
    LogA(kLogError, "info", "{} exception e = {}", name, *failure);
    return service_fail();
}

void report_result(const LoginAuthCallbacks& callbacks, std::wstring json) {
    // Keeps an exception from the callback inside, so the caller's later steps still run;
    // registration sets the login flag after this call. An empty onResult is skipped.
    run_guarded("info", "account result report exception e = {}", [&] {
        if (callbacks.onResult) callbacks.onResult(std::move(json));
    });
}

void set_logged_in(bool value) {
    // The mutex is not recursive, so this must not be called while the account lock is held.
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    mUserLoginSuccess.store(value);
}

// A JSON integer as its decimal text; anything else leaves the version "0".
std::string version_text(const Json& data, const char* key) {
    const Json* value = VenlarkJson::optional_member(data, key);
    // The integer 3 gives "3", while the text "3", the fraction 3.5 and a missing member all give
    // "0".
    if (value == nullptr || !value->is_number_integer()) return "0";
    return value->dump();
}

}  // namespace

void Venlark_LoginAuth::VenlarkRegisterResult(Venlark_LoginAuth& request,
                                              const std::wstring& reply) {
    bool registered = false;
    std::optional<RealnameLimitTip> tip;
    bool failed = false;
    std::wstring json = read_or_service_fail(
        "Venlark_LoginAuth::VenlarkRegisterResult",
        [&]() -> std::wstring {
            const AccountReply read =
                AccountReply::read(reply, L"Venlark_LoginAuth::VenlarkRegisterResult");
            std::wstring failure = result_json(read.errorCode, read.errorDesc, false);
            if (!read.success()) return failure;
            const Json& data = VenlarkJson::required_member(read.json, "data");
            const Json& limit = VenlarkJson::required_member(data, "limit");
            const std::wstring isLimit =
                VenlarkJson::strict_text(VenlarkJson::required_member(limit, "isLimit"));
            VenlarkJson::strict_text(VenlarkJson::required_member(limit, "limitDesc"));
            if (isLimit == L"1") return failure;
            tip = apply_realname_limit(data);
            if (tip) return failure;
            store_login_user(read.json);
            registered = true;
            return result_json(L"0", L"success", true);
        },
        failed);
    if (failed) registered = false;
    if (!failed && tip) {
        run_guarded("info", "account result report exception e = {}",
                    [&] { showRealTip(tip->limitCode, tip->limitDesc); });
    }
    // A registration reports on slot 17 alone: no login success follows.
    report_result(request.callbacks, std::move(json));
    set_logged_in(registered);
}

void Venlark_LoginAuth::IdentityAuthenticationResult(Venlark_LoginAuth& request,
                                                     const std::wstring& reply) {
    bool failed = false;
    std::wstring json = read_or_service_fail(
        "Venlark_LoginAuth::IdentityAuthenticationResult",
        [&] {
            const AccountReply read =
                AccountReply::read(reply, L"Venlark_LoginAuth::IdentityAuthenticationResult");
            // Being verified needs more than a successful reply: with valStatus "1" the game gets
            // the platform's code and desc but success "0".
            bool verified = false;
            if (read.success()) {
                const Json* status = VenlarkJson::optional_member(read.json["data"], "valStatus");
                verified = status != nullptr && VenlarkJson::converted_text(*status) == L"2";
            }
            return result_json(read.errorCode, read.errorDesc, verified);
        },
        failed);
    report_result(request.callbacks, std::move(json));
}

void Venlark_LoginAuth::GetPROTOCOLResult(Venlark_LoginAuth& request, const std::wstring& reply) {
    bool failed = false;
    std::wstring json = read_or_service_fail(
        "Venlark_LoginAuth::GetPROTOCOLResult",
        [&] {
            const AccountReply read =
                AccountReply::read(reply, L"Venlark_LoginAuth::GetPROTOCOLResult");
            // A refusal carries only code, desc and success; the version members are present in
            // the success text alone.
            if (!read.success()) return result_json(read.errorCode, read.errorDesc, false);
            const Json& data = read.json["data"];
            Json versions = Json::object();
            versions["privacyAgreementContentVersion"] =
                version_text(data, "privacyAgreementContentVersion");
            versions["userAgreementContentVersion"] =
                version_text(data, "userAgreementContentVersion");
            const Json* url = VenlarkJson::optional_member(data, "url");
            // A missing url becomes empty text, but one that is not a text makes the whole result
            // the service failure, unlike a version of the wrong type, which just becomes "0".
            versions["url"] =
                VenlarkJson::text(url == nullptr ? std::wstring() : VenlarkJson::strict_text(*url));
            Json result = Json::object();
            // The two Confirm values come from the stored user data, not from the reply, and stand
            // beside the platform's versions in data so that the game has both.
            result["ConfirmPrivacyAgreementVer"] = VenlarkJson::text(
                Venlark_StatisticsDb_Option::getUserData(L"User", L"ConfirmPrivacyAgreementVer"));
            result["ConfirmUserAgreementVer"] = VenlarkJson::text(
                Venlark_StatisticsDb_Option::getUserData(L"User", L"ConfirmUserAgreementVer"));
            result["code"] = VenlarkJson::text(read.errorCode);
            result["data"] = std::move(versions);
            result["desc"] = VenlarkJson::text(read.errorDesc);
            result["success"] = "1";
            return VenlarkJson::dump_wide(result);
        },
        failed);
    // Runs whether the read succeeded or threw, so the request ends in one report either way.
    report_result(request.callbacks, std::move(json));
}
