// The device-bound quick login of the default channel and the account requests that the
// account pages start. Every request runs with its own QuickLoginRequestContext: posted to the
// pool (or run on the caller's thread for the synchronous open-id login), its reply read as the
// "status"/"reset"/"desc" triple, its page answered once through ProcessCallBack.
#pragma once

#include <memory>
#include <string>

#include "account/QuickLoginRequestContext.h"
#include "core/Venlark_Json.h"

class Venlark_LoginAuth_QuickLogin {
  public:
    // A pool task of the family; it takes ownership of the context handed as its argument.
    using TaskEntry = void (*)(void* context);

    // Any thread. Posts `entry` with the context to the pool; the task owns the context from
    // then on. False when the pool refused: the context is destroyed here (its page call gets
    // the base ending). A context whose task is dropped unrun at quit is destroyed with it.
    static bool postTask(TaskEntry entry, std::unique_ptr<QuickLoginRequestContext> context);

    // The handler's thread. Answers the context's page call once with
    // {"desc":"[reset]<text>","reset":..,"status":..}, where <text> is the localised text of
    // the reset code or `desc`, then releases it. Nothing without a page call. Never throws.
    static void ProcessCallBack(QuickLoginRequestContext* context, std::wstring status,
                                std::wstring reset, std::wstring desc);

    // Any thread. Parses a reply and reads "desc", "status" and "reset", in this order, as
    // JSON texts into `info`; throws at the first that is missing or not a text (what was read
    // before stays in `info`), or when the reply is not JSON. Returns the parsed reply.
    static Json readResultInfo(const std::wstring& reply, ResultInfo& info);

    // --- Device id and quick login ---
    // Calling thread. Requests a new device id (10052): the id, or "" when none was obtained.
    static std::wstring GetDeviceUniqueId();
    // Pool task: settles the device id, sends the quick login (1029) and applies its reply.
    static void QuickLoginByDevice(void* context);

    // --- The login result of the family. Each runs on its caller's thread (a pool worker,
    // or the UI library's thread for the open-id login); the caller frees the context. ---
    // The channel's quick login: no page, no logout first, no device id from the reply.
    static void QuickLoginCheckResult(QuickLoginRequestContext* context, const std::wstring& reply,
                                      int loginType);
    // The login with another platform's account (10050) and the one web authorisation ends.
    static void QuickLoginByOpenIdCheckResult(QuickLoginRequestContext* context,
                                              const std::wstring& reply, int loginType);
    // The e-mail account login.
    static void QuickLoginByEmailAccountCheckResult(QuickLoginRequestContext* context,
                                                    const std::wstring& reply, int loginType);

    // --- The account pages' requests. Pool tasks: each owns the context handed as its
    // argument, sends its request, runs its handler on the worker and frees the context. ---
    // Binding of another platform's account (10049) and its removal (10067).
    static void QuickLoginBind(void* context);
    static void QuickLoginUnBind(void* context);
    static void QuickLoginBindCheckResult(QuickLoginRequestContext* context,
                                          const std::wstring& reply);
    static void QuickLoginUnBindCheckResult(QuickLoginRequestContext* context,
                                            const std::wstring& reply);
    // The e-mail account: login (10076), link (10074), unlink (10075), verify code (10073),
    // password change (10077).
    static void QuickLoginByEmailAccount(void* context);
    static void QuickLoginEmailBind(void* context);
    static void QuickLoginEmailUnBind(void* context);
    static void EmailSendVerifyCode(void* context);
    static void EmailModifyPassword(void* context);
    static void QuickLoginEmailBindCheckResult(QuickLoginRequestContext* context,
                                               const std::wstring& reply);
    static void QuickLoginEmailUnBindCheckResult(QuickLoginRequestContext* context,
                                                 const std::wstring& reply);
    static void EmailSendVerifyCodeCheckResult(QuickLoginRequestContext* context,
                                               const std::wstring& reply);
    static void EmailModifyPasswordCheckResult(QuickLoginRequestContext* context,
                                               const std::wstring& reply);
    // Web authorisation: the link request (10078); its handler opens the link and polls
    // (10079) on the same worker, so the task ends when the poll has ended. One poll at a
    // time: a newer one ends the poll before it, which answers "1", "21145", "fail".
    static void RequestWebAuthUrl(void* context);
    static void RequestWebAuthUrlCheckResult(QuickLoginRequestContext* context,
                                             const std::wstring& reply, const std::wstring& usage);
    static void StartRequestWebAuthCheckResult(QuickLoginRequestContext* context,
                                               const std::wstring& link, std::wstring code,
                                               const std::wstring& usage);
};

// The last "extendInfo" and "bindingMode" of a login reply; copies taken under the
// account-state mutex, any thread.
std::wstring current_extend_info();
std::wstring current_binding_mode();
