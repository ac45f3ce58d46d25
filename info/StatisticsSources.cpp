#include "info/StatisticsSources.h"

#include <mutex>
#include <optional>

#include "core/DeviceInfo.h"

namespace {

// Stand-ins until the user model and the INIT model land; the functions below are the only
// readers and change to the owners' getters then.
std::mutex gSourcesMutex;
StatisticsUser gUser;
std::wstring gUcenterEntryUrl;
#ifdef VENLARK_STATIC_TESTING
std::optional<std::map<std::wstring, std::wstring>> gTestDeviceInfo;
#endif

}  // namespace

StatisticsUser statistics_user() {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    return gUser;
}

std::wstring statistics_ucenter_entry_url() {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    return gUcenterEntryUrl;
}

bool statistics_device_info_present() {
#ifdef VENLARK_STATIC_TESTING
    {
        std::lock_guard<std::mutex> lock(gSourcesMutex);
        if (gTestDeviceInfo) return !gTestDeviceInfo->empty();
    }
#endif
    return !device_info_snapshot().empty();
}

std::wstring statistics_device_value(const std::wstring& name) {
#ifdef VENLARK_STATIC_TESTING
    {
        std::lock_guard<std::mutex> lock(gSourcesMutex);
        if (gTestDeviceInfo) {
            auto found = gTestDeviceInfo->find(L"p_info_" + name);
            return found == gTestDeviceInfo->end() ? L"0" : found->second;
        }
    }
#endif
    return getDeviceInfoValue(L"p_info_" + name);
}

std::map<std::wstring, std::wstring> statistics_client_info_headers() {
    return {};
}

#ifdef VENLARK_STATIC_TESTING
void venlark_testing::set_statistics_user(StatisticsUser user, std::wstring ucenterEntryUrl) {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    gUser = std::move(user);
    gUcenterEntryUrl = std::move(ucenterEntryUrl);
}

void venlark_testing::set_statistics_device_info(
    std::optional<std::map<std::wstring, std::wstring>> deviceInfo) {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    gTestDeviceInfo = std::move(deviceInfo);
}
#endif
