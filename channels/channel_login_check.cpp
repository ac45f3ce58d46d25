/*
 * Merges a channel's login parameters into the shared map and then starts the login check; the map
 * is filled first so that the check finds the new values.
 */
#include "channels/channel_login_check.h"

#include <mutex>

#include "account/Venlark_LoginAuth.h"
#include "info/Venlark_Statics.h"
#include "net/RequestParamMaps.h"

void channel_start_login_check(const std::wstring& platformCode,
                               const std::map<std::wstring, std::wstring>& params) {
    {
        std::lock_guard<std::mutex> lock(Venlark_LoginAuth::accountRequestMutex());
        for (const auto& [key, value] : params) thirdLoginParamMap.set(key, value);
    }
    Venlark_Statics::loginCheck(platformCode);
}
