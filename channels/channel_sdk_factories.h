// The registry of channel adapters: the name in sdk.cfg ("channel_sdk_name") to the factory of
// that adapter. Built when the library is loaded; names compare exactly (letter case counts).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "channels/channel_sdk_interface.h"
#include "channels/channel_sdk_singleton.h"
#include "core/Venlark_Globals.h"

// Returns the adapter's single instance (channel_sdk_singleton).
using channel_sdk_factory = channel_sdk_interface* (*)();

// Read under mSdkMutex (Venlark_Channels_Manage::Load).
const std::map<std::wstring, channel_sdk_factory>& channel_sdk_factories();

namespace venlark_testing {
// Adds or replaces a registry entry, or removes it when `factory` is null (a test seam). Any
// thread; under mSdkMutex.
void register_channel_factory(const std::wstring& name, channel_sdk_factory factory);
}  // namespace venlark_testing
