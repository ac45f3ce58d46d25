// The login results: the publisher's login by name and password, and the login check of a
// channel platform's login. One procedure; the two differ in trace line, hooks and codes.
#include <mutex>
#include <optional>

#include "account/Venlark_LoginAuth.h"
#include "account/Venlark_LoginAuth_Reply.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/InitInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

// What a login reply ends in; reported after the reading is done, so a report never runs
// inside the reading's exception path.
struct LoginOutcome {
    enum class Kind { Success, Failure, RealnameLimit } kind = Kind::Failure;
    int code = 0;
    std::wstring text;
    RealnameLimitTip tip;
};

void set_logged_in(bool value) {
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    mUserLoginSuccess.store(value);
}

LoginOutcome read_login_reply(const std::wstring& reply, const wchar_t* traceName) {
    const AccountReply read = AccountReply::read(reply, traceName);
    LoginOutcome outcome;
    if (!read.success()) {
        outcome.code = read.code();
        outcome.text = read.errorDesc;
        return outcome;
    }
    const Json& data = VenlarkJson::required_member(read.json, "data");
    const Json& limit = VenlarkJson::required_member(data, "limit");
    const std::wstring isLimit =
        VenlarkJson::strict_text(VenlarkJson::required_member(limit, "isLimit"));
    const std::wstring limitDesc =
        VenlarkJson::strict_text(VenlarkJson::required_member(limit, "limitDesc"));
    if (isLimit == L"1") {
        outcome.code = read.code();
        outcome.text = limitDesc;
        return outcome;
    }
    if (std::optional<RealnameLimitTip> tip = apply_realname_limit(data)) {
        outcome.kind = LoginOutcome::Kind::RealnameLimit;
        outcome.tip = std::move(*tip);
        return outcome;
    }
    store_login_user(read.json);
    outcome.kind = LoginOutcome::Kind::Success;
    return outcome;
}

// Reports the outcome through the request's own callbacks; true for the real-name end, which
// reports neither success nor failure. Nothing escapes.
bool report_login(const LoginAuthCallbacks& callbacks, const LoginOutcome& outcome) {
    bool realnameEnd = false;
    run_guarded("info", "login report exception e = {}", [&] {
        switch (outcome.kind) {
            case LoginOutcome::Kind::Failure:
                if (callbacks.onLoginFail) callbacks.onLoginFail(outcome.code, outcome.text);
                set_logged_in(false);
                break;
            case LoginOutcome::Kind::RealnameLimit:
                realnameEnd = true;
                Venlark_LoginAuth::showRealTip(outcome.tip.limitCode, outcome.tip.limitDesc);
                set_logged_in(false);
                break;
            case LoginOutcome::Kind::Success:
                if (callbacks.onLoginSuccess) {
                    callbacks.onLoginSuccess(mSdkContext.mInitInfo().getSessionId());
                }
                // Only after the report: tasks waiting for a login run from here on.
                set_logged_in(true);
                break;
        }
    });
    return realnameEnd;
}

template <typename Log>
std::optional<LoginOutcome> guarded_read(const std::wstring& reply, const wchar_t* traceName,
                                         Log&& log) {
    std::optional<LoginOutcome> outcome;
    const std::optional<std::string> failure =
        failure_of([&] { outcome = read_login_reply(reply, traceName); });
    if (failure) log(*failure);
    return outcome;
}

}  // namespace

void Venlark_LoginAuth::VenlarkLoginResult(Venlark_LoginAuth& request, const std::wstring& reply) {
    const char* name = "Venlark_LoginAuth::VenlarkLoginResult";
    std::optional<LoginOutcome> outcome = guarded_read(
        reply, L"Venlark_LoginAuth::VenlarkLoginResult",
        [name](std::string what) { LogA(kLogError, "info", "{} exception e = {}", name, what); });
    if (!outcome) {
        // The exception path leaves the logged-in flag as it was.
        run_guarded("info", "login report exception e = {}", [&] {
            if (request.callbacks.onLoginFail) request.callbacks.onLoginFail(-5, L"service fail");
        });
        return;
    }
    report_login(request.callbacks, *outcome);
}

void Venlark_LoginAuth::LoginCheckResult(Venlark_LoginAuth& request, const std::wstring& reply) {
    // No trace line of the reply for the login check.
    std::optional<LoginOutcome> outcome = guarded_read(reply, nullptr, [](std::string what) {
        LogA(kLogError, "info", "Venlark_LoginAuth::LoginCheckResult exception e = {}", what);
        LogA(kLogError, "info", "LoginCheckResult, e == {}", what);
    });
    if (!outcome) {
        run_guarded("info", "login report exception e = {}", [&] {
            // The key itself, not its localised text.
            if (request.callbacks.onLoginFail) {
                request.callbacks.onLoginFail(13, L"venlark_net_logincheck_fail");
            }
        });
    } else if (report_login(request.callbacks, *outcome)) {
        // The real-name end reports nothing, yet the check is over: later checks must run.
        Venlark_Statics::mLoginAuth.store(false);
    }
}
