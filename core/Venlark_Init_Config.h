// Values of the main configuration file and of sdk.cfg, with their defaults.
#pragma once

#include <atomic>
#include <cstdint>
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

// sdk.cfg. Written by the start-up; atomic because a second start-up may rewrite them while
// tasks of the first still read them.
extern std::atomic<int32_t> PlatformInterfaceVersion;  // default 2
extern std::atomic<int32_t> mEnableProtocolPrompt;     // default 0
// Written and read by the start-up on the game's thread only.
extern std::wstring mChannelSdkName;  // default "channel_quick_login"
