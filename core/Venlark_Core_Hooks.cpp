#include "core/Venlark_Core_Hooks.h"

#include <atomic>

namespace {
// Constant-initialised: an install at load never races this file's own initialisation.
constinit std::atomic<GameInfoLogHook> g_gameInfoLog{nullptr};
}  // namespace

void set_game_info_log_hook(GameInfoLogHook hook) {
    g_gameInfoLog.store(hook);
}

void send_game_info_log(const std::wstring& code, const std::wstring& type,
                        const std::map<std::wstring, std::wstring>& params) {
    if (GameInfoLogHook hook = g_gameInfoLog.load()) hook(code, type, params);
}
