#include "entry/DllMain.h"

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_Floor_Hooks.h"
#include "entry/Venlark_Lifecycle.h"

int DllMain(void*, unsigned long reason, void* reserved) {
    if (reason == kDllProcessAttach) {
        install_floor_hooks();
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
        // As on Windows, a non-null reserved pointer means the process is exiting: the code
        // stays mapped and threads still inside a game callback need not be waited for.
        if (reserved == nullptr) join_released_threads();
    }
    return 1;
}

extern "C" {
extern void* __dso_handle;
int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
}

namespace {

std::atomic<bool> g_processExiting{false};

// Destroyed with the library's other globals: at process exit before the unload notification
// below runs (which must then touch none of them), at dlclose after it.
struct GlobalsWatch {
    ~GlobalsWatch() { g_processExiting.store(true); }
} g_globalsWatch;

// Registered by the library itself, so at exit it runs before every global the library built
// before its first start (those were registered earlier), and at unload after the detach stop,
// when it finds nothing left to do.
void stop_at_exit() {
    g_processExiting.store(true);
    // The game is ending: no more lines into it.
    mLogSink.store(nullptr, std::memory_order_release);
    int exiting = 1;
    DllMain(nullptr, kDllProcessDetach, &exiting);
}

// Runs at dlclose before the library's static objects are destroyed, so the stop still finds
// its threads and locks alive. At process exit those are destroyed first; the exit stop
// (register_exit_stop) has run before them.
__attribute__((destructor)) void venlark_on_unload() {
    // At exit the globals are gone, and the exit stop, if the library was started, has run.
    if (g_processExiting.load()) return;
    DllMain(nullptr, kDllProcessDetach, nullptr);
}

}  // namespace

// The attach at load, as Windows sends it at LoadLibrary, once the core globals it sets are
// built. C linkage, so that a program linked to the static library, where nothing else names
// this file, can ask the linker for it.
struct AttachOnLoad {
    AttachOnLoad() {
        run_once_globals_built([] { DllMain(nullptr, kDllProcessAttach, nullptr); });
    }
};
extern "C" {
AttachOnLoad venlark_attach_on_load;
}

void register_exit_stop() {
    // Exit handlers run last-registered first, so each start-up registers again: the stop then
    // runs before every global the start-up brought up on its way (settings, caches). OpenSSL
    // registers its clean-up when it is first used, which may be on a worker later on; brought
    // up here, it is cleaned up only after the stop has ended every worker that uses it.
    OPENSSL_init_ssl(0, nullptr);
    // Tied to this module, so that an unload drops it (atexit is not, under some sanitizers).
    __cxa_atexit([](void*) { stop_at_exit(); }, nullptr, &__dso_handle);
}
