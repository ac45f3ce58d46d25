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
Guarded<std::wstring> realnameLimitAge(L"0");
}  // namespace

std::wstring getRealnameLimitAge() {
    return realnameLimitAge.get();
}

void setRealnameLimitAge(std::wstring age) {
    realnameLimitAge.write([&age](std::wstring& value) { value = std::move(age); });
}
