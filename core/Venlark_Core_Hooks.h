// What code below entry asks of the higher floors through core. Entry installs every hook once
// at load, before any library thread runs; until then (and for any hook it leaves out) a call
// does nothing.
#pragma once

#include <map>
#include <string>

// Any thread: Venlark_Entry::Venlark_SendGameInfoLog, which hands one event to statistics on
// the pool and may throw when no pool runs.
using GameInfoLogHook = void (*)(const std::wstring& code, const std::wstring& type,
                                 const std::map<std::wstring, std::wstring>& params);
void set_game_info_log_hook(GameInfoLogHook hook);
void send_game_info_log(const std::wstring& code, const std::wstring& type,
                        const std::map<std::wstring, std::wstring>& params);
