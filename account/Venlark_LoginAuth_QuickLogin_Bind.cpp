// Linking another platform's account to the publisher account, and removing the link. A success
// replaces the user's binding list with the one the reply sends back.
#include "account/QuickLoginPageResult.h"
#include "net/GetDataRequest.h"

namespace {

// Builds the steps that link and unlink share, differing only in the trace name. On success the
// whole parsed reply goes to update_binding_list_from. The lambda captures nothing, so it depends
// on no context lifetime, and answerOnCatch keeps the default of PageResultSteps, while the e-mail
// handlers switch it off.
PageResultSteps binding_steps(const wchar_t* name) {
    PageResultSteps steps;
    steps.name = name;
    steps.onSuccess = [](const Json& reply) { update_binding_list_from(reply); };
    return steps;
}

}  // namespace

// The handler goes in as a plain function pointer, which works because it takes just the context
// and the reply.
void Venlark_LoginAuth_QuickLogin::QuickLoginBind(void* arg) {
    run_quick_login_page_task(arg, QUICK_LOGIN_BIND, "Venlark_LoginAuth_QuickLogin::QuickLoginBind",
                              &Venlark_LoginAuth_QuickLogin::QuickLoginBindCheckResult);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginUnBind(void* arg) {
    run_quick_login_page_task(arg, QUICK_LOGIN_UNBIND,
                              "Venlark_LoginAuth_QuickLogin::QuickLoginUnBind",
                              &Venlark_LoginAuth_QuickLogin::QuickLoginUnBindCheckResult);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginBindCheckResult(QuickLoginRequestContext* context,
                                                             const std::wstring& reply) {
    read_quick_login_page_result(
        context, reply, binding_steps(L"Venlark_LoginAuth_QuickLogin::QuickLoginBindCheckResult"));
}

void Venlark_LoginAuth_QuickLogin::QuickLoginUnBindCheckResult(QuickLoginRequestContext* context,
                                                               const std::wstring& reply) {
    read_quick_login_page_result(
        context, reply,
        binding_steps(L"Venlark_LoginAuth_QuickLogin::QuickLoginUnBindCheckResult"));
}
