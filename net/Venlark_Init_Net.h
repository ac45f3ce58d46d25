// The INIT runner's state.
#pragma once

#include <atomic>
#include <cstdint>

class Venlark_Init_Net {
  public:
    std::atomic<int32_t> mInitFlag{0};
    // True while an INIT run is under way; a start-up starts one only while it is false.
    std::atomic<bool> mIsRunning{false};
};
