// What the statistics module reads of the rest of the library: the logged-in user, the INIT
// reply's user-centre address, and the device-information map. Any thread; each read returns a copy
// made under its owner's lock.
#pragma once

#include <map>
#include <optional>
#include <string>

struct StatisticsUser {
    std::wstring userId;
    std::wstring userName;
    std::wstring loginType;
};

StatisticsUser statistics_user();
std::wstring statistics_ucenter_entry_url();
// False until the start-up filled the device-information map.
bool statistics_device_info_present();
// The device value stored under "p_info_" + name; "0" when the map has no such key.
std::wstring statistics_device_value(const std::wstring& name);

namespace venlark_testing {
// Replaces the INIT reply's user-centre address; nullopt: the real one.
void set_statistics_ucenter_entry_url(std::optional<std::wstring> url);
// Replaces the device-information map for the statistics module; nullopt: the real one.
void set_statistics_device_info(std::optional<std::map<std::wstring, std::wstring>> deviceInfo);
}  // namespace venlark_testing
