// Finding the game's window, and the pay flow's tip.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatformWindows.h"

// The record handed to find_process_window_proc: the window found (0 until found), then the
// process to look for.
struct EnumWindowRecord {
    VpWindow window = 0;
    uint32_t processId = 0;
};

// An EnumWindows callback, on the enumerating thread; `record` is an EnumWindowRecord*.
// Stores the first window of the record's process and stops the walk (returns 0).
int find_process_window_proc(VpWindow window, intptr_t record);

// Calling thread: the window named by a "GameWindowHwnd" text: "auto" for the first top-level
// window of this process, "0x..." in hex, else decimal; 0 for none. Never fails; a number is
// not checked against the windows that exist.
intptr_t parse_window_handle(const std::wstring& text);

// Calling thread: records the tip and hands a copy to a pool task; nothing is shown.
void show_ui_tip(const std::wstring& tip);

// Any thread: the last tip recorded.
std::wstring last_ui_tip();
