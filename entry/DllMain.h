// The library's load and unload notification.
#pragma once

constexpr unsigned long kDllProcessDetach = 0;
constexpr unsigned long kDllProcessAttach = 1;
constexpr unsigned long kDllThreadAttach = 2;
constexpr unsigned long kDllThreadDetach = 3;

// Attach runs once the library's globals are built (static initialisation); detach runs when
// the library is unloaded, before its globals are destroyed. Always answers success.
int DllMain(void* module, unsigned long reason, void* reserved);
