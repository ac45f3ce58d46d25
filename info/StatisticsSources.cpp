#include "info/StatisticsSources.h"

#include <mutex>

namespace {

// Stand-ins until the user model, the INIT model and the device-information map land; the
// functions below are the only readers and change to the owners' getters then.
std::mutex gSourcesMutex;
StatisticsUser gUser;
std::wstring gUcenterEntryUrl;
std::map<std::wstring, std::wstring> gDeviceInfo;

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
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    return !gDeviceInfo.empty();
}

std::wstring statistics_device_value(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    auto found = gDeviceInfo.find(L"p_info_" + name);
    return found == gDeviceInfo.end() ? L"0" : found->second;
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

void venlark_testing::set_statistics_device_info(std::map<std::wstring, std::wstring> deviceInfo) {
    std::lock_guard<std::mutex> lock(gSourcesMutex);
    gDeviceInfo = std::move(deviceInfo);
}
#endif
