// The e-mail account (platform code "0001"): login, link and unlink, verify codes and the
// password change, each a pool task whose handler answers the account page.
#include <mutex>

#include "account/QuickLoginPageResult.h"
#include "core/Venlark_Globals.h"
#include "net/GetDataRequest.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"

namespace {

using QL = Venlark_LoginAuth_QuickLogin;

// The e-mail handlers' catch answers nothing: the page gets the base ending when the task
// frees the context.
PageResultSteps email_steps(const wchar_t* name) {
    PageResultSteps steps;
    steps.name = name;
    // Must be set before the steps are handed over; a handler that adds onSuccess afterwards keeps
    // this value.
    steps.answerOnCatch = false;
    return steps;
}

}  // namespace

void Venlark_LoginAuth_QuickLogin::QuickLoginByEmailAccount(void* arg) {
    run_quick_login_page_task(
        arg, QUICK_LOGIN_BY_EMAIL_ACCOUNT, "Venlark_LoginAuth_QuickLogin::QuickLoginByEmailAccount",
        [](QuickLoginRequestContext* context, const std::wstring& reply) {
            // Read when the reply is in: a login start meanwhile decides.
            QL::QuickLoginByEmailAccountCheckResult(context, reply, mLoginType.load());
        });
}

void Venlark_LoginAuth_QuickLogin::QuickLoginEmailBind(void* arg) {
    run_quick_login_page_task(arg, QUICK_LOGIN_EMAIL_BIND,
                              "Venlark_LoginAuth_QuickLogin::QuickLoginEmailBind",
                              &QL::QuickLoginEmailBindCheckResult);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginEmailUnBind(void* arg) {
    run_quick_login_page_task(arg, QUICK_LOGIN_EMAIL_UNBIND,
                              "Venlark_LoginAuth_QuickLogin::QuickLoginEmailUnBind",
                              &QL::QuickLoginEmailUnBindCheckResult);
}

void Venlark_LoginAuth_QuickLogin::EmailSendVerifyCode(void* arg) {
    run_quick_login_page_task(arg, EMAIL_SEND_VERIFY_CODE,
                              "Venlark_LoginAuth_QuickLogin::EmailSendVerifyCode",
                              &QL::EmailSendVerifyCodeCheckResult);
}

void Venlark_LoginAuth_QuickLogin::EmailModifyPassword(void* arg) {
    run_quick_login_page_task(arg, EMAIL_MODIFY_PASSWORD,
                              "Venlark_LoginAuth_QuickLogin::EmailModifyPassword",
                              &QL::EmailModifyPasswordCheckResult);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginEmailBindCheckResult(QuickLoginRequestContext* context,
                                                                  const std::wstring& reply) {
    PageResultSteps steps =
        email_steps(L"Venlark_LoginAuth_QuickLogin::QuickLoginEmailBindCheckResult");
    steps.onSuccess = [context](const Json& parsed) {
        const auto& params = context->dataRequest->params;
        auto email = params.find(L"email");
        update_binding_list_from(parsed, [&] {
            if (email != params.end()) mSdkContext.mUserInfo().setEmailAccount(email->second);
        });
    };
    read_quick_login_page_result(context, reply, steps);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginEmailUnBindCheckResult(
    QuickLoginRequestContext* context, const std::wstring& reply) {
    PageResultSteps steps =
        email_steps(L"Venlark_LoginAuth_QuickLogin::QuickLoginEmailUnBindCheckResult");
    steps.onSuccess = [](const Json& parsed) {
        update_binding_list_from(parsed, [] { mSdkContext.mUserInfo().setEmailAccount(L""); });
    };
    read_quick_login_page_result(context, reply, steps);
}

void Venlark_LoginAuth_QuickLogin::EmailSendVerifyCodeCheckResult(QuickLoginRequestContext* context,
                                                                  const std::wstring& reply) {
    read_quick_login_page_result(
        context, reply,
        email_steps(L"Venlark_LoginAuth_QuickLogin::EmailSendVerifyCodeCheckResult"));
}

void Venlark_LoginAuth_QuickLogin::EmailModifyPasswordCheckResult(QuickLoginRequestContext* context,
                                                                  const std::wstring& reply) {
    read_quick_login_page_result(
        context, reply,
        email_steps(L"Venlark_LoginAuth_QuickLogin::EmailModifyPasswordCheckResult"));
}
