// What net asks of the higher floors. Entry installs every hook once at load, before any
// library thread runs; until then (and for any hook it leaves out) a call does nothing.
#pragma once

#include <map>
#include <string>

// INIT task's pool worker, first in Init_Net_callback::InitSuccess: the account heartbeat's
// start and the start statistics. A throw leaves InitSuccess before slot 4.
using InitSuccessHook = void (*)();
void set_init_success_hook(InitSuccessHook hook);
void run_init_success_hook();

// Any thread: Venlark_Statics::getClientInfoHeaders, the headers of every platform request.
// Empty while none is installed.
using ClientInfoHeadersHook = std::map<std::wstring, std::wstring> (*)();
void set_client_info_headers_hook(ClientInfoHeadersHook hook);
std::map<std::wstring, std::wstring> client_info_headers();
