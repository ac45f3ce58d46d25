/*
 * Defines the sdk.cfg settings with the defaults that hold until a start-up reads others.
 */
#include "core/Venlark_Init_Config.h"

std::atomic<int32_t> PlatformInterfaceVersion{2};
std::atomic<int32_t> mEnableProtocolPrompt{0};
std::wstring mChannelSdkName = L"channel_quick_login";
