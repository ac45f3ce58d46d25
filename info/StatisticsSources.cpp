#include "info/StatisticsSources.h"

#include <mutex>
#include <optional>

#include "core/DeviceInfo.h"
#include "core/Venlark_Globals.h"
#include "net/InitInfo.h"
#include "net/UserInfo.h"

namespace {

std::mutex gSourcesMutex;
std::optional<std::wstring> gTestUcenterEntryUrl;
std::optional<std::map<std::wstring, std::wstring>> gTestDeviceInfo;

}  // namespace

StatisticsUser statistics_user() {
    const UserInfo::Fields user = mSdkContext.mUserInfo().get();
    return StatisticsUser{user.userId, user.userName, user.loginType};
}

std::wstring statistics_ucenter_entry_url() {
    {
        std::lock_guard<std::mutex> lock(gSourcesMutex);
        if (gTestUcenterEntryUrl) return *gTestUcenterEntryUrl;
    }
    return mSdkContext.mInitInfo().getUcenterEntryUrl();
}

bool statistics_device_info_present() {
    {
        std::lock_guard<std::mutex> lock(gSourcesMutex);
        if (gTestDeviceInfo) return !gTestDeviceInfo->empty();
    }
    return !device_info_snapshot().empty();
}

std::wstring statistics_device_value(const std::wstring& name) {
    {
        std::lock_guard<std::mutex> lock(gSourcesMutex);
        if (gTestDeviceInfo) {
            auto found = gTestDeviceInfo->find(L"p_info_" + name);
            return found == gTestDeviceInfo->end() ? L"0" : found->second;
        }
    }
    return getDeviceInfoValue(L"p_info_" + name);
}

std::map<std::wstring, std::wstring> statistics_client_info_headers() {
    return {};
}

void venlark_testing::set_statistics_ucenter_entry_url(std::optional<std::wstring> url) {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    gTestUcenterEntryUrl = std::move(url);
}

void venlark_testing::set_statistics_device_info(
    std::optional<std::map<std::wstring, std::wstring>> deviceInfo) {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    gTestDeviceInfo = std::move(deviceInfo);
}
