// The starters of the account requests and the pool tasks that send them.
#include <memory>
#include <mutex>
#include <utility>

#include "account/Venlark_LoginAuth.h"
#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/RequestParamMaps.h"
#include "net/Venlark_GetData.h"

namespace {

const wchar_t* const kPublisherCode = L"0001";

// Guards g_recorder, which a test may replace while a starter on another thread is reading it.
std::mutex g_recorderMutex;
venlark_testing::LoginAuthRecorder g_recorder;

// True when a test recorder took the call in place of the request.
bool recorded(const char* starter, const std::vector<std::wstring>& arguments) {
    venlark_testing::LoginAuthRecorder recorder;
    {
        std::lock_guard<std::mutex> lock(g_recorderMutex);
        recorder = g_recorder;
    }
    if (!recorder) return false;
    recorder(starter, arguments);
    return true;
}

// The pool owns the object from here; a task the pool drops at stop releases it unrun.
void post_request(std::unique_ptr<Venlark_LoginAuth> request,
                  void (*task)(Venlark_LoginAuth& request)) {
    // A lambda that captured the unique_ptr could not be copied. With a shared_ptr the task can
    // be, and the last copy to go frees the request.
    std::shared_ptr<Venlark_LoginAuth> shared(std::move(request));
    post_task([shared, task] { task(*shared); });
}

// Quit aborts the transfer of a request in flight; such a request reports nothing.
bool cut_short_by_quit(const wchar_t* task) {
    if (!StopSignal::instance().stop_requested()) return false;
    Log(kLogNormal, L"info", L"{} ended by quit, nothing reported", task);
    return true;
}

// Sends a login or registration under the account-request mutex; the password leaves the
// shared map before the mutex is released, whether or not the body took it.
std::wstring send_with_credentials(int code, Venlark_LoginAuth& request) {
    LogHold logHold;
    std::lock_guard<std::mutex> lock(Venlark_LoginAuth::accountRequestMutex());
    requestParamMap.set(L"userPwd", std::exchange(request.userPwd, std::wstring()));
    requestParamMap.set(L"userName", request.userName);
    std::wstring reply = Venlark_GetData::getdata(code, &request.dataRequest);
    requestParamMap.withLock(
        [](std::map<std::wstring, std::wstring>& map) { map.erase(L"userPwd"); });
    return reply;
}

}  // namespace

void venlark_testing::set_login_auth_recorder(LoginAuthRecorder recorder) {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = std::move(recorder);
}

void Venlark_LoginAuth::VenlarkLogin(std::wstring userName, std::wstring userPwd) {
    // Login has separate callbacks for success and failure; the other starters fill just the third
    // slot with a single result callback.
    LoginAuthCallbacks callbacks{
        &Venlark_LoginAuth::onVenlarkLoginSuccess, &Venlark_LoginAuth::onVenlarkLoginFail, {}};
    auto request = std::make_unique<Venlark_LoginAuth>(kPublisherCode, std::move(callbacks));
    request->userName = std::move(userName);
    request->userPwd = std::move(userPwd);
    post_request(std::move(request), &Venlark_LoginAuth::VenlarkLoginTask);
}

void Venlark_LoginAuth::VenlarkRegister(std::wstring userName, std::wstring userPwd) {
    // Asked before anything is built, so a recorded call posts no request.
    if (recorded("VenlarkRegister", {userName, userPwd})) return;
    LoginAuthCallbacks callbacks{{}, {}, &Venlark_LoginAuth::onVenlarkRegisterResult};
    auto request = std::make_unique<Venlark_LoginAuth>(kPublisherCode, std::move(callbacks));
    request->userName = std::move(userName);
    request->userPwd = std::move(userPwd);
    post_request(std::move(request), &Venlark_LoginAuth::VenlarkRegisterTask);
}

void Venlark_LoginAuth::IdentityAuthentication(std::wstring idType, std::wstring realName,
                                               std::wstring idNum) {
    if (recorded("IdentityAuthentication", {std::move(idType), realName, idNum})) return;
    // The identity type is accepted and not sent.
    LoginAuthCallbacks callbacks{{}, {}, &Venlark_LoginAuth::onIdentityAuthenticationResult};
    auto request = std::make_unique<Venlark_LoginAuth>(kPublisherCode, std::move(callbacks));
    request->dataRequest.params[L"realName"] = std::move(realName);
    request->dataRequest.params[L"idNum"] = std::move(idNum);
    post_request(std::move(request), &Venlark_LoginAuth::IdentityAuthenticationTask);
}

void Venlark_LoginAuth::GetPROTOCOL() {
    if (recorded("GetPROTOCOL", {})) return;
    if (mEnableProtocolPrompt.get() == 0) {
        // No prompt: the game hears at once, on its own thread.
        onGetPROTOCOLResult(kProtocolPromptOffResult);
        return;
    }
    LoginAuthCallbacks callbacks{{}, {}, &Venlark_LoginAuth::onGetPROTOCOLResult};
    post_request(std::make_unique<Venlark_LoginAuth>(kPublisherCode, std::move(callbacks)),
                 &Venlark_LoginAuth::GetPROTOCOLTask);
}

void Venlark_LoginAuth::VenlarkLoginTask(Venlark_LoginAuth& request) {
    const std::wstring reply = send_with_credentials(LOGIN, request);
    // By now send_with_credentials has released the account-request mutex, so the result handling
    // does not hold up other account requests.
    if (cut_short_by_quit(L"Venlark_LoginAuth::VenlarkLoginTask")) return;
    VenlarkLoginResult(request, reply);
}

void Venlark_LoginAuth::VenlarkRegisterTask(Venlark_LoginAuth& request) {
    const std::wstring reply = send_with_credentials(USER_NAME_REGISTER, request);
    if (cut_short_by_quit(L"Venlark_LoginAuth::VenlarkRegisterTask")) return;
    VenlarkRegisterResult(request, reply);
}

void Venlark_LoginAuth::IdentityAuthenticationTask(Venlark_LoginAuth& request) {
    std::wstring reply;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(accountRequestMutex());
        reply = Venlark_GetData::getdata(IDENTITY_AUTH, &request.dataRequest);
    }
    if (cut_short_by_quit(L"Venlark_LoginAuth::IdentityAuthenticationTask")) return;
    IdentityAuthenticationResult(request, reply);
}

void Venlark_LoginAuth::GetPROTOCOLTask(Venlark_LoginAuth& request) {
    std::wstring reply;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(accountRequestMutex());
        reply = Venlark_GetData::getdata(AGREEMENT_VERSION, &request.dataRequest);
    }
    if (cut_short_by_quit(L"Venlark_LoginAuth::GetPROTOCOLTask")) return;
    GetPROTOCOLResult(request, reply);
}

void Venlark_LoginAuth::LoginCheckTask(Venlark_LoginAuth& request) {
    std::wstring reply;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(accountRequestMutex());
        loginUserPlatformId = request.dataRequest.userPlatformId;
        // The body comes from loginUserPlatformId and thirdLoginParamMap.
        reply = Venlark_GetData::getdata(THIRD_HIDDEN_LOGIN, nullptr);
    }
    if (cut_short_by_quit(L"Venlark_LoginAuth::LoginCheckTask")) {
        Venlark_Statics::mLoginAuth.store(false);
        return;
    }
    LoginCheckResult(request, reply);
}
