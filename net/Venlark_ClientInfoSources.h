// TEMPORARY until the configuration work lands: the device-information lookup and the
// language name that the client-information block and the request bodies read.
#pragma once

#include <string>

// The value stored under `key`; "0" when the map has no such key.
std::wstring getDeviceInfoValue(const std::wstring& key);
// The current lower-case language name.
std::wstring currentLocaleName();
