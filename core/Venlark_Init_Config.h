// Values of the main configuration file; sdk.cfg's start-up values are the registry's
// PlatformInterfaceVersion, mChannelSdkName and mEnableProtocolPrompt.
#pragma once

#include <string>
#include <vector>

#include "core/Venlark_Settings.h"

// Filled by get_cfg_value; every text is empty until the file is read.
struct Venlark_Init_Config {
    std::vector<std::wstring> initUrls;
    std::wstring serviceId;
    std::wstring channelId;
    std::wstring deviceGroupId;
    std::wstring channelName;
    std::wstring localeId;
    std::wstring initStatisticsUrl;
    std::wstring initGscUrl;
    std::wstring vpid;
};
