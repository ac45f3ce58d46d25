#include "account/Venlark_Account_Hooks.h"

#include <atomic>

namespace {
// Constant-initialised: an install at load never races this file's own initialisation.
constinit std::atomic<ChannelTickHook> g_channelTick{nullptr};
}  // namespace

void set_channel_tick_hook(ChannelTickHook hook) {
    g_channelTick.store(hook);
}

void run_channel_tick_hook() {
    if (ChannelTickHook hook = g_channelTick.load()) hook();
}
