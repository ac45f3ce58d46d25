// The three exports the game sees.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "account/Venlark_Account_HeartBeat.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_interface.h"
#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_KeepLoaded.h"
#include "core/Venlark_Log.h"
#include "entry/DllMain.h"
#include "entry/Venlark_ApiTable.h"
#include "entry/Venlark_Entry.h"
#include "entry/Venlark_Lifecycle.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "platform/Platform.h"
#include "platform/PlatformLoader.h"
#include "view/Venlark_Open_Pages.h"

namespace {

VenlarkSDKInterface mInterfaceBlock{};

// All bits set marks a refusal, so the game can tell it from the null that Venlark_Init returns
// after an exception.
VenlarkSDKApiTable* refused() {
    return reinterpret_cast<VenlarkSDKApiTable*>(~uintptr_t{0});
}

// The folder of a module path: up to, not including, its last separator; a path without one
// is taken whole.
std::wstring folder_of(const std::wstring& path) {
    // With '/' as separator, "/opt/game/lib.so" has its last one at index 9 and gives "/opt/game".
    size_t pos = path.rfind(venlark::platform::kPathSeparator);
    return pos == std::wstring::npos ? path : path.substr(0, pos);
}

// How long quit waits for the UI library to end the pages it was told to close.
constexpr std::chrono::milliseconds kPageEndWait{1000};

// What a platform library still holds keeps the library loaded; the game hears of it in one
// line, through the sink that quit took away first.
void report_kept_loaded(LogSinkFn sink) noexcept {
    try {
        const std::wstring line = take_kept_loaded_report();
        if (line.empty() || sink == nullptr || !mLogEnabled.load()) return;
        venlark_log_detail::write_wide(sink, kLogError, line);
    } catch (...) {
    }
}

}  // namespace

extern "C" {

VENLARK_EXPORT VenlarkSDKInterface* Venlark_Get_Interface(void) {
    // Any thread may call this; the stores are atomic so concurrent callers don't race.
    std::atomic_ref<uint32_t>(mInterfaceBlock.count).store(3);
    std::atomic_ref<uint32_t>(mInterfaceBlock.version).store(1000);
    std::atomic_ref<VenlarkInitFn>(mInterfaceBlock.init).store(&Venlark_Init);
    std::atomic_ref<VenlarkQuitFn>(mInterfaceBlock.quit).store(&Venlark_OnApplicationQuit);
    return &mInterfaceBlock;
}

VENLARK_EXPORT VenlarkSDKApiTable* Venlark_Init(const VenlarkChar* gameType,
                                                const VenlarkChar* gameVersion,
                                                const VenlarkChar* extraVersion,
                                                const VenlarkChar* jsonParams,
                                                VenlarkSDKInitStruct* initStruct) {
    // Whatever this call brought up is still there when a process that never quits ends.
    struct RegisterExitStop {
        ~RegisterExitStop() { register_exit_stop(); }
    } atReturn;
    try {
        // A thread that cannot start fails this call only once the game's sink is in place,
        // so that the game hears why.
        std::string startFailure;
        if (!mTaskSystemStarted.load()) {
            mTaskSystemStarted.store(true);
            try {
                init_task_system();
            } catch (const std::exception& e) {
                mTaskSystemStarted.store(false);
                startFailure = exception_message(e);
            }
        }
        if (initStruct == nullptr) return refused();

        const int32_t initStructSize = initStruct->initStructSize;
        LogDirect(kLogNormal, L"[VenlarkSDK] Venlark_Init,interfaceVersion={},initStructSize={}",
                  initStruct->interfaceVersion, initStructSize);
        if (static_cast<uint64_t>(static_cast<int64_t>(initStructSize)) >
            sizeof(VenlarkSDKInitStruct)) {
            LogDirect(kLogNormal,
                      L"[VenlarkSDK] Venlark_Init,sdk version not match,VenlarkSDKInitStruct size "
                      L"is great than needsize");
            return refused();
        }
        copy_game_callbacks(*initStruct, static_cast<size_t>(initStructSize));
        // A new start with the game's table: reports reach it again.
        mSdkQuitting.store(false, std::memory_order_release);
        mLogSink.store(std::atomic_ref<LogSinkFn>(mInitStruct.logCallback).load(),
                       std::memory_order_release);

        if (!startFailure.empty()) {
            LogDirect(kLogError, L"[VenlarkSDK] Venlark_Init,init_task_system failed,msg={}",
                      DataHelper::AnsiToWide(startFailure));
            return nullptr;
        }

        write_api_table_header();

        std::wstring path = DataHelper::AnsiToWide(
            venlark::platform::module_path_of(reinterpret_cast<const void*>(&Venlark_Init)));
        if (!path.empty()) {
            LogDirect(kLogNormal, L"[VenlarkSDK] Venlark_Init venlark_sdk_base={}", path);
        }
        const std::wstring folder = folder_of(path);
        mSdkDllDir = folder;
        mResourcePath = folder;
        mPersistentDataPath = folder;

        mGetDpiForWindow.store(reinterpret_cast<GetDpiForWindowFn>(
            venlark::platform::lookup_system_function("user32.dll", "GetDpiForWindow")));

        Venlark_Entry::Venlark_Init(DataHelper::FromGameText(gameType),
                                    DataHelper::FromGameText(gameVersion),
                                    DataHelper::FromGameText(extraVersion),
                                    DataHelper::FromGameText(jsonParams), &mInitStruct);
        return &mApiTable;
    } catch (...) {
        return nullptr;
    }
}

VENLARK_EXPORT void Venlark_OnApplicationQuit(void) {
    // First of all: from here on nothing reaches a game slot or a page, from any thread.
    mSdkQuitting.store(true, std::memory_order_release);
    try {
        mQuitCount.fetch_add(1);
        // Kept for the lines that quit still owes the game at its end: what the platform
        // libraries still hold, and the statistics rows that could not be written.
        const LogSinkFn gameSink = mLogSink.exchange(nullptr, std::memory_order_acq_rel);
        // The windows close while the channel is released; their ends are awaited below.
        const auto pagesDeadline = std::chrono::steady_clock::now() + kPageEndWait;
        Venlark_Open_Pages::close_all();
        // No heartbeat tick reaches the channel once it is released.
        if (mTaskSystemStarted.load()) mSdkContext.mAccountHeartBeat().stopHeartbeat();
        channel_sdk_interface* channel = p_channel_sdk_interface.load();
        if (channel != nullptr) {
            try {
                channel->Channel_Release();
            } catch (...) {
            }
        }
        // The released channel stays loaded, but nothing reaches it before the next start-up.
        Venlark_Channels_Manage::Released();
        if (const uint64_t cookie = mDllDirectoryCookie.exchange(0)) {
            venlark::platform::remove_dll_directory(cookie);
        }
        if (mTaskSystemStarted.exchange(false)) Venlark_Shutdown();
        Venlark_Open_Pages::wait_all_ended(pagesDeadline);
        report_kept_loaded(gameSink);
        Venlark_StatisticsDb_Option::reportLostAtQuit(gameSink);
        // After quit the entries answer as before the first start: what was held back is
        // dropped, and INIT and login have to succeed again before held-back work runs.
        drop_held_back_tasks();
        mSdkInitialized.store(false);
        mUserLoginSuccess.store(false);
    } catch (...) {
    }
}

}  // extern "C"
