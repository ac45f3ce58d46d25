// What the account pages' requests share: running a request's task on a pool worker, and the
// common reading of its reply ("desc", "status", "reset"; "0" with "1000" is success).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "account/Venlark_LoginAuth_QuickLogin.h"

// Pool worker. Takes ownership of the context in `arg`, sends `code` with its record, hands
// the reply to `handler` and frees the context (also when the handler throws; logged under
// `name`). A request that quit cut short runs no handler, and the page hears nothing.
void run_quick_login_page_task(
    void* arg, int code, const char* name,
    const std::function<void(QuickLoginRequestContext*, std::wstring)>& handler) noexcept;

struct PageResultSteps {
    // The trace line's name.
    const wchar_t* name = L"";
    // The success steps; they may throw (the model then stays as it was).
    std::function<void(const Json& reply)> onSuccess;
    // The success answer's desc.
    std::wstring successDesc = L"success";
    // The catch answers the page with the values read so far (never a success); else the page
    // gets the base ending when its context is freed.
    bool answerOnCatch = true;
};

// The handler's thread. The trace line (credentials masked), the empty-reply answer "1", "0",
// "network_fail", the reads, the success steps and answer, the failure answer with the reply's
// values, and the catch of every exception. Never throws.
void read_quick_login_page_result(QuickLoginRequestContext* context, const std::wstring& reply,
                                  const PageResultSteps& steps) noexcept;

// Replaces the user's binding list with a reply's "bindInfo" when it has one, under
// mAccountStateMutex; `andThen` runs under the same lock. Throws when the list cannot be
// built; the old list then stays.
void update_binding_list_from(const Json& reply, const std::function<void()>& andThen = {});

namespace venlark_testing {
// The pause before every web-authorisation poll request; 0 restores 1,200 ms.
void set_web_auth_poll_pause(std::chrono::milliseconds pause);
}  // namespace venlark_testing
