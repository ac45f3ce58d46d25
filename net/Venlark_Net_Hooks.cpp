#include "net/Venlark_Net_Hooks.h"

#include <atomic>

namespace {
// Constant-initialised: an install at load never races this file's own initialisation.
constinit std::atomic<InitSuccessHook> g_initSuccess{nullptr};
constinit std::atomic<ClientInfoHeadersHook> g_clientInfoHeaders{nullptr};
}  // namespace

void set_init_success_hook(InitSuccessHook hook) {
    g_initSuccess.store(hook);
}

void run_init_success_hook() {
    if (InitSuccessHook hook = g_initSuccess.load()) hook();
}

void set_client_info_headers_hook(ClientInfoHeadersHook hook) {
    g_clientInfoHeaders.store(hook);
}

std::map<std::wstring, std::wstring> client_info_headers() {
    if (ClientInfoHeadersHook hook = g_clientInfoHeaders.load()) return hook();
    return {};
}
