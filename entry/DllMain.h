// The library's load and unload notification.
#pragma once

constexpr unsigned long kDllProcessDetach = 0;
constexpr unsigned long kDllProcessAttach = 1;
constexpr unsigned long kDllThreadAttach = 2;
constexpr unsigned long kDllThreadDetach = 3;

// Attach runs once the library's globals are built (static initialisation); detach runs when
// the library is unloaded, before its globals are destroyed, and at process exit (`reserved`
// then not null). Always answers success.
int DllMain(void* module, unsigned long reason, void* reserved);

// Game's thread, as Venlark_Init returns: a process that ends without quit (exit(), or a
// return from main) runs the detach stop before the library's globals are destroyed.
void register_exit_stop();
