// The publisher's account requests started from the API: registration, identity
// authentication and the agreement versions. The starters here only log that the account
// flows are not built yet; the requests behind them come with those flows.
#pragma once

#include <string>

class Venlark_LoginAuth {
  public:
    // Game's thread; each returns at once.
    static void VenlarkRegister(std::wstring userName, std::wstring userPwd);
    static void IdentityAuthentication(std::wstring idType, std::wstring realName,
                                       std::wstring idNum);
    static void GetPROTOCOL();
};

#ifdef VENLARK_STATIC_TESTING
#include <functional>
#include <vector>
namespace venlark_testing {
// Receives every starter call with its arguments (only the static library has this).
using LoginAuthRecorder =
    std::function<void(const char* starter, const std::vector<std::wstring>& arguments)>;
void set_login_auth_recorder(LoginAuthRecorder recorder);
}  // namespace venlark_testing
#endif
