// Values of the main configuration file and of sdk.cfg, with their defaults.
#pragma once

#include <string>
#include <vector>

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

// sdk.cfg
extern int PlatformInterfaceVersion;  // default 2
extern std::wstring mChannelSdkName;  // default "channel_quick_login"
extern int mEnableProtocolPrompt;     // default 0
