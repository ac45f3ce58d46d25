// TEMPORARY until the configuration work lands.
#include "net/Venlark_ClientInfoSources.h"

std::wstring getDeviceInfoValue(const std::wstring&) { return L"0"; }
std::wstring currentLocaleName() { return std::wstring(); }
