#include "core/Venlark_Globals.h"

#include <set>
#include <utility>

Venlark_SDK_Context mSdkContext;

namespace {
std::recursive_mutex g_sdkMutex;
}
std::recursive_mutex* mSdkMutex = nullptr;

std::atomic<bool> mSdkInitialized{false};
std::atomic<bool> mUserLoginSuccess{false};
std::atomic<bool> mSdkActLogEnabled{true};

std::wstring mGameType = L"1";
const std::wstring mGameTypeOne = L"1";
std::wstring mPackageName;
std::optional<std::u16string> mCefSubProcess;
int32_t mLocalMode = 0;

std::mutex& startup_texts_mutex() {
    static std::mutex mutex;
    return mutex;
}

StartupTexts startup_texts() {
    std::lock_guard<std::mutex> lock(startup_texts_mutex());
    return {mGameType, mPackageName};
}

const char16_t* kept_cef_sub_process() {
    // Every value handed out stays while the library is loaded: the UI library may read it at
    // any time while a page is open, whatever a later start-up sets.
    static std::set<std::u16string> kept;
    std::lock_guard<std::mutex> lock(startup_texts_mutex());
    if (!mCefSubProcess) return nullptr;
    return kept.insert(*mCefSubProcess).first->c_str();
}

std::wstring mSdkDllDir;
std::wstring mResourcePath;
std::wstring mPersistentDataPath;
const std::wstring mCfgFileName = L"venlark.cfg";
const std::list<std::wstring> mCfgFileCandidates = {L"venlark.cfg", L"venlark.dll"};
std::wstring cfgFilePath;

std::atomic<GetDpiForWindowFn> mGetDpiForWindow{nullptr};

const std::wstring mSdkVersion = L"5.0.1.110";
const std::wstring mSdkVer = mSdkVersion;
std::wstring launchUUID;

std::atomic<channel_sdk_interface*> p_channel_sdk_interface{nullptr};

namespace {
std::mutex g_sessionKeysMutex;
SessionKeyPair g_sessionKeys;
}  // namespace

SessionKeyPair current_session_keys() {
    std::lock_guard<std::mutex> lock(g_sessionKeysMutex);
    return g_sessionKeys;
}

void set_session_keys(SessionKeyPair keys) {
    std::lock_guard<std::mutex> lock(g_sessionKeysMutex);
    g_sessionKeys = std::move(keys);
}
const std::wstring mQuickLoginRemark;
std::wstring loginUserPlatformId;

std::mt19937 mRandomEngine;
std::atomic_flag mRandomSpinLock = ATOMIC_FLAG_INIT;

std::recursive_mutex& venlark_process_mutex() {
    return g_sdkMutex;
}

namespace {
// Set by the last global of this file; constant-initialised, so it is false until then.
constinit bool g_globalsBuilt = false;
using AttachFn = void (*)();
constinit AttachFn g_pendingAttach = nullptr;

// Defined last so that it runs after every global of this file is built.
struct GlobalsBuilt {
    GlobalsBuilt() {
        g_globalsBuilt = true;
        if (AttachFn attach = std::exchange(g_pendingAttach, nullptr)) attach();
    }
} g_globalsBuiltMark;
}  // namespace

void run_once_globals_built(void (*attach)()) {
    if (g_globalsBuilt) {
        attach();
    } else {
        g_pendingAttach = attach;
    }
}
