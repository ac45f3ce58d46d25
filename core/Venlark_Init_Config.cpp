#include "core/Venlark_Init_Config.h"

int PlatformInterfaceVersion = 2;
std::wstring mChannelSdkName = L"channel_quick_login";
int mEnableProtocolPrompt = 0;
