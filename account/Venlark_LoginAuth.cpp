#include "account/Venlark_LoginAuth.h"

#include <mutex>

#include "core/Venlark_Log.h"

namespace {

#ifdef VENLARK_STATIC_TESTING
std::mutex g_recorderMutex;
venlark_testing::LoginAuthRecorder g_recorder;
#endif

void not_built(const char* starter, const std::vector<std::wstring>& arguments) {
#ifdef VENLARK_STATIC_TESTING
    venlark_testing::LoginAuthRecorder recorder;
    {
        std::lock_guard<std::mutex> lock(g_recorderMutex);
        recorder = g_recorder;
    }
    if (recorder) recorder(starter, arguments);
#else
    (void)arguments;
#endif
    // Stub until the account flows are built: nothing is sent, no callback follows.
    LogA(kLogNotice, "info", "Venlark_LoginAuth::{} not implemented", starter);
}

}  // namespace

#ifdef VENLARK_STATIC_TESTING
void venlark_testing::set_login_auth_recorder(LoginAuthRecorder recorder) {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = std::move(recorder);
}
#endif

void Venlark_LoginAuth::VenlarkRegister(std::wstring userName, std::wstring userPwd) {
    not_built("VenlarkRegister", {std::move(userName), std::move(userPwd)});
}

void Venlark_LoginAuth::IdentityAuthentication(std::wstring idType, std::wstring realName,
                                               std::wstring idNum) {
    not_built("IdentityAuthentication", {std::move(idType), std::move(realName), std::move(idNum)});
}

void Venlark_LoginAuth::GetPROTOCOL() {
    not_built("GetPROTOCOL", {});
}
