// What account asks of the higher floors. Entry installs every hook once at load, before any
// library thread runs; until then (and for any hook it leaves out) a call does nothing.
#pragma once

// The account heartbeat's thread, once a second under the tick guard: the loaded channel's
// tick (nothing without a channel). A throw fails that tick.
using ChannelTickHook = void (*)();
void set_channel_tick_hook(ChannelTickHook hook);
void run_channel_tick_hook();
