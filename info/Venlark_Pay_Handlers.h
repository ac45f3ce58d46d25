// The pay-result handlers: null at load, set by the first Pay that passes the channel's
// preparation and never replaced afterwards. Read on any thread.
#pragma once

#include <atomic>
#include <string>

using PayResultHandler = void (*)(int code, std::wstring text1, std::wstring text2);

extern std::atomic<PayResultHandler> mPayResultCallback;
extern std::atomic<PayResultHandler> mPayFailCallback;
