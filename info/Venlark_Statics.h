// The common client-information block that every platform request and statistics upload
// carries as HTTP headers, and the small text helpers it is made with; and the reports through
// which the outcome of a login, a failed payment, a logout or a forced exit reaches the game.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "core/Venlark_Json.h"

struct sdk_ui_request;

class Venlark_Statics {
  public:
    // Any thread. The 36 entries, made afresh from the current state; ordered by name.
    static std::map<std::wstring, std::wstring> getClientInfoHeaders();

    // Standard Base64 of the text's ANSI bytes, on one line; "" for "".
    static std::wstring toBase64(const std::wstring& text);
    // "YYYY-MM-DD:HH:MM:{}" in local time.
    static std::wstring getLocalTimeText();
    static std::wstring valueOrZero(const std::wstring& text);
    static bool isEmpty(const std::wstring& text);
    // "0|0|0|0", made once.
    static std::wstring getCpuInfo();

    // --- Reports. Each runs on its caller's thread (pool workers, the UI library's thread,
    // background_update) and calls the game there, with the account-state mutex released.
    // Events go to statistics on the pool; a report never waits for them. Nothing escapes. ---
    // "BaseSdkLoginSuccess", RoleInfo::clear, slot 6 (token, UserInfo userId), slot 16.
    // The second text is not read. The caller sets the logged-in state afterwards.
    static void LoginSuccess(std::wstring token, const std::wstring& unused);
    // "BaseSdkLoginFail", then slot 8 with the code and {"code","desc","message"}.
    static void LoginFail(int code, std::wstring message, std::wstring desc);
    // "BaseSdkPayFail"; slot 3 with -4 only once a pay request set mPayFailCallback.
    static void PaymentFail();
    // Slot 7 with flag 0 and two empty texts.
    static void SwitchAccountFail();
    // Empties the user's login fields and the role, then slot 9. mUserLoginSuccess stays.
    static void Logout();
    // Queues the exit notice: slot 11 on background_update, 10 ms after the call or later.
    static void exitGame(int code, std::wstring reason, std::wstring message);

    // --- The login check of a channel platform's login (request 1008). ---
    // Any thread (channel adapters, after their own platform login and after filling
    // thirdLoginParamMap under Venlark_LoginAuth::accountRequestMutex). Starts one check; while
    // one is pending a new one is dropped with its log line. Never throws: a pool that refuses
    // the task, or drops it unrun at quit, leaves nothing pending and nothing reported.
    static void loginCheck(const std::wstring& platformCode);
    // Pool worker: the check's callbacks. Each clears the pending check first, then reports
    // the login success (InitInfo session id as token) or the failure.
    static void loginCheckSuccess(std::wstring sessionId);
    static void loginCheckFail(int code, std::wstring text);
    // True while a login check is pending.
    static bool loginCheckPending() { return mLoginAuth.load(); }

    // --- The account pages' starters (the UI library's thread; the channels' thread for an
    // unbind without a page). Each takes over the page call (may be null): it is answered and
    // released by the started request's result, or here with the base ending when nothing
    // starts. Throw std::runtime_error on a binding record that cannot be read. ---
    // Sends the login by open id (10050) and applies its result on the calling thread.
    static void StartQuickLoginByOpenId(std::wstring userPlatformId, Json sdkParams,
                                        sdk_ui_request* request);
    // Posts the binding (10049).
    static void StartQuickLoginBind(std::wstring userPlatformId, Json sdkParams,
                                    sdk_ui_request* request);
    // Posts the removal (10067) of the user's first binding of that code; sdkParams unused.
    static void StartQuickLoginUnBind(std::wstring userPlatformId, const Json& sdkParams,
                                      sdk_ui_request* request);

  private:
    // The pending login check: set and tested in one step, cleared at every end of a check.
    static std::atomic<bool> mLoginAuth;
    class UnrunCheckGuard;
    friend class Venlark_LoginAuth;
};
