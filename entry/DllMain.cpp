#include "entry/DllMain.h"

#include <chrono>
#include <cstdlib>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "entry/Venlark_Lifecycle.h"

int DllMain(void*, unsigned long reason, void*) {
    if (reason == kDllProcessAttach) {
        mSdkMutex = &venlark_process_mutex();
        launchUUID =
            DataHelper::AnsiToWide(DataHelper::UuidToString(DataHelper::GenerateTimeUuid()));
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
        while (mRandomSpinLock.test_and_set(std::memory_order_acquire)) {
        }
        mRandomEngine.seed(static_cast<uint32_t>(seconds));
        std::srand(static_cast<unsigned>(seconds));
        mRandomSpinLock.clear(std::memory_order_release);
    } else if (reason == kDllProcessDetach) {
        Venlark_Shutdown();
    }
    return 1;
}

namespace {
// Runs at dlclose (and process exit) before the library's static objects are destroyed, so
// the stop still finds its threads and locks alive.
__attribute__((destructor)) void venlark_on_unload() {
    DllMain(nullptr, kDllProcessDetach, nullptr);
}
}  // namespace
