/*
 * Defines the process-wide parameter maps, login flags and URL paths that other code shares. The
 * maps and atomics guard themselves, while the age text is reached through two locking functions.
 */
#include "net/RequestParamMaps.h"

GuardedParamMap<std::wstring> requestParamMap;
GuardedParamMap<std::wstring> chargeParamMap;
GuardedParamMap<std::wstring> giftParamMap;
GuardedParamMap<std::wstring> thirdLoginParamMap;
GuardedParamMap<std::wstring> realnameParamMap;
GuardedParamMap<Json> bindJsonParamMap;
GuardedParamMap<std::wstring> bindThirdParamMap;

std::atomic<int32_t> mLoginType{0};
std::atomic<bool> realnameLimitVerified{false};

const std::wstring mUserCenterPath = L"/uMember/userLoginMgr.do";
const std::wstring mBillingPath = L"/gameClient/main.do";

namespace {
std::mutex realnameLimitAgeMutex;
std::wstring realnameLimitAge = L"0";
}  // namespace

// Returns a copy made under the lock, so a later setRealnameLimitAge cannot change the caller's
// text.
std::wstring getRealnameLimitAge() {
    std::lock_guard<std::mutex> lock(realnameLimitAgeMutex);
    return realnameLimitAge;
}

void setRealnameLimitAge(std::wstring age) {
    std::lock_guard<std::mutex> lock(realnameLimitAgeMutex);
    realnameLimitAge = std::move(age);
}
