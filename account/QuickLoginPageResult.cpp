/*
 * Runs an account page's request on a pool worker and turns the reply into the page's answer. The
 * task owns the context throughout: it fetches the reply, erases the credentials from the record
 * and calls the handler, which can pass context and reply on to the shared reader. The reader runs
 * the caller's success steps first and then answers through ProcessCallBack. Quit is checked after
 * the transfer and again before reading, and either check ends the work without an answer.
 */
#include "account/QuickLoginPageResult.h"

#include <memory>
#include <mutex>

#include "account/Venlark_LoginAuth_Reply.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "net/Venlark_GetData.h"

void run_quick_login_page_task(
    void* arg, int code, const char* name,
    const std::function<void(QuickLoginRequestContext*, std::wstring)>& handler) noexcept {
    std::unique_ptr<QuickLoginRequestContext> context(static_cast<QuickLoginRequestContext*>(arg));
    if (!context) return;
    const std::optional<std::string> failure = failure_of([&] {
        const std::wstring reply = Venlark_GetData::getdata(code, context->dataRequest.get());
        // Passwords and codes are not kept past the request.
        for (const wchar_t* secret : {L"password", L"oldPassword", L"newPassword", L"verifyCode"}) {
            context->dataRequest->params.erase(secret);
        }
        if (quick_login_cut_short_by_quit()) return;
        handler(context.get(), reply);
    });
    // The context is still alive here and is freed on return, when its destructor ends a page call
    // still held.
    if (failure) LogA(kLogError, "info", "{} at line {},exception,e={}", name, __LINE__, *failure);
}

void read_quick_login_page_result(QuickLoginRequestContext* context, const std::wstring& reply,
                                  const PageResultSteps& steps) noexcept {
    if (quick_login_cut_short_by_quit()) return;
    ResultInfo info;
    try {
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"{0},line={1},data={2}", steps.name, __LINE__,
                account_reply_for_log(reply));
        }
        // Set before any parsing, so a failure answer carries this text unless readResultInfo has
        // replaced it.
        info.desc = L"network_fail";
        if (reply.empty()) {
            Venlark_LoginAuth_QuickLogin::ProcessCallBack(context, L"1", L"0", L"network_fail");
            return;
        }
    } catch (...) {
        return;
    }
    const std::optional<std::string> failure = failure_of([&] {
        const Json parsed = Venlark_LoginAuth_QuickLogin::readResultInfo(reply, info);
        if (info.succeeded()) {
            if (steps.onSuccess) steps.onSuccess(parsed);
            Venlark_LoginAuth_QuickLogin::ProcessCallBack(context, info.status, info.reset,
                                                          steps.successDesc);
        } else {
            Venlark_LoginAuth_QuickLogin::ProcessCallBack(context, info.status, info.reset,
                                                          info.desc);
        }
    });
    if (!failure) return;
    LogErrorA("info", "__FILE__ __FUNCTION__ exception e = {}", *failure);
    if (!steps.answerOnCatch) return;
    // A success whose steps failed changed nothing: the page must not hear "0"/"1000".
    if (info.succeeded()) {
        // For example, a reply with "0" and "1000" whose onSuccess throws is answered with "1",
        // "0", "network_fail".
        Venlark_LoginAuth_QuickLogin::ProcessCallBack(context, L"1", L"0", L"network_fail");
    } else {
        Venlark_LoginAuth_QuickLogin::ProcessCallBack(context, info.status, info.reset, info.desc);
    }
}

void update_binding_list_from(const Json& reply, const std::function<void()>& andThen) {
    const Json* list = VenlarkJson::optional_member(reply, "bindInfo");
    LogHold logHold;
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    if (list != nullptr) mSdkContext.mUserInfo().updateUserBindingInfo(*list);
    // The mutex is not recursive, so andThen must not lock it again, for example through
    // current_login_uuid. It also runs when the reply has no bindInfo, but not when the update
    // throws.
    if (andThen) andThen();
}
