// The publisher's account requests that do not go through the quick-login family: login by
// name and password, registration, identity authentication, the agreement versions, the server
// check of a channel platform's login, and the QQ game hall's session check.
//
// Each request is one Venlark_LoginAuth object: its starter makes it on the caller's thread and
// hands it to a pool task, which owns it from then on, sends it and runs its result handler on
// the pool worker. The handler reports through the object's own LoginAuthCallbacks, never
// through another request's.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/GetDataRequest.h"

// The three report slots of one account request; a flow leaves the slots it does not use empty.
struct LoginAuthCallbacks {
    std::function<void(std::wstring sessionId)> onLoginSuccess;
    std::function<void(int code, std::wstring text)> onLoginFail;
    std::function<void(std::wstring json)> onResult;
};

class Venlark_LoginAuth {
  public:
    Venlark_LoginAuth(std::wstring platformCode, LoginAuthCallbacks callbacks);

    GetDataRequest dataRequest;  // userPlatformId: the platform code of the request
    LoginAuthCallbacks callbacks;
    // Written into requestParamMap by the task (login, registration); the password is
    // emptied as soon as it has been handed over.
    std::wstring userName;
    std::wstring userPwd;

    // --- Starters. Caller's thread; each returns at once. They throw the pool's
    // "commit on ThreadPool is stopped." when no pool runs (the API entries catch it). ---
    static void VenlarkLogin(std::wstring userName, std::wstring userPwd);
    static void VenlarkRegister(std::wstring userName, std::wstring userPwd);
    static void IdentityAuthentication(std::wstring idType, std::wstring realName,
                                       std::wstring idNum);
    // With EnableProtocolPrompt 0 it answers slot 19 on the caller's thread before returning.
    static void GetPROTOCOL();

    // Account heartbeat thread (the QQ game hall's tick). One synchronous 30028 request; true
    // when the platform confirms the session ("status" "1000"). An empty reply or one that
    // is not JSON is a failed check. Never throws; reports nothing; takes no account lock.
    static bool CheckQQGameSession(const std::wstring& openid, const std::wstring& openkey);

    // The account-request mutex. Held by an account task from writing requestParamMap or
    // loginUserPlatformId until getdata returns, and by channel adapters while they fill
    // thirdLoginParamMap. Lock order: this, then mAccountStateMutex. Never held while the game
    // is called.
    static std::mutex& accountRequestMutex();

    // --- Pool tasks: send the request, run the handler, release the object. A request that
    // quit cut short reports nothing. ---
    static void VenlarkLoginTask(Venlark_LoginAuth& request);
    static void VenlarkRegisterTask(Venlark_LoginAuth& request);
    static void IdentityAuthenticationTask(Venlark_LoginAuth& request);
    static void GetPROTOCOLTask(Venlark_LoginAuth& request);
    static void LoginCheckTask(Venlark_LoginAuth& request);

    // --- Result handlers, on the pool worker. Each ends in exactly one report through
    // `request.callbacks`; nothing escapes. ---
    static void VenlarkLoginResult(Venlark_LoginAuth& request, const std::wstring& reply);
    static void LoginCheckResult(Venlark_LoginAuth& request, const std::wstring& reply);
    static void VenlarkRegisterResult(Venlark_LoginAuth& request, const std::wstring& reply);
    static void IdentityAuthenticationResult(Venlark_LoginAuth& request, const std::wstring& reply);
    static void GetPROTOCOLResult(Venlark_LoginAuth& request, const std::wstring& reply);

    // Asks the game for its anti-addiction screen: slot 21 with
    // {"limit_code","limit_desc","usage":"ui_anti_addiction"}; the line is logged whatever the
    // trace switch says. Caller's thread.
    static void showRealTip(const std::wstring& limitCode, const std::wstring& limitDesc);

    // --- Where the callbacks lead. ---
    // Venlark_Statics::LoginSuccess with the token given (the InitInfo session id).
    static void onVenlarkLoginSuccess(std::wstring sessionId);
    // Venlark_Statics::LoginFail(code, text, "").
    static void onVenlarkLoginFail(int code, std::wstring text);
    static void onVenlarkRegisterResult(const std::wstring& json);  // slot 17
    static void onIdentityAuthenticationResult(std::wstring json);  // slot 18
    static void onGetPROTOCOLResult(const std::wstring& json);      // slot 19

    // The slot-19 text while the agreement prompt is off.
    static const wchar_t* const kProtocolPromptOffResult;
};

// True when `text` ends with `suffix`; case-sensitive; an empty suffix gives true.
bool ends_with(const std::wstring& text, const std::wstring& suffix);

namespace venlark_testing {
// Receives every starter call (VenlarkRegister, IdentityAuthentication, GetPROTOCOL) with its
// arguments in place of the request (a test seam).
using LoginAuthRecorder =
    std::function<void(const char* starter, const std::vector<std::wstring>& arguments)>;
void set_login_auth_recorder(LoginAuthRecorder recorder);
}  // namespace venlark_testing
