// What keeps this library mapped after its unload: a platform library (the UI library, a
// channel's SDK or engine) that still holds something of ours when quit stops waiting for it
// (a page, a callback in flight, an engine call that has not returned) may call into our code
// at any later time. Such a library pins this one for the rest of the process.
#pragma once

#include <string>

// Any thread. Pins this library (once per process) and notes `what` was still out, for the
// quit's report. True when the library is pinned.
bool keep_sdk_loaded(const std::wstring& what);

// Quit's thread, at its end: the one line naming what was noted since the last call, or empty
// when nothing was.
std::wstring take_kept_loaded_report();
