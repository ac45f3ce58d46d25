// Waits on the calling thread's message queue, as a game's window thread does.
#pragma once

#include <chrono>

#include "platform/PlatformWindows.h"

namespace venlark_test {

// Pumps the calling thread's queue until `pred` holds; false once `deadline` passed first.
template <typename Pred>
bool pump_until(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        venlark_platform_pump_messages(10);
    }
    return true;
}

}  // namespace venlark_test
