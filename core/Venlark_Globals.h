// Process-lifetime globals shared by several subsystems. Built at load; the start-up writes
// the folders, options and keys on the game's thread before any task that reads them is queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "core/Venlark_SDK_Context.h"

class channel_sdk_interface;

extern Venlark_SDK_Context mSdkContext;

// The process-wide recursive mutex; the pointer is set when the library is attached.
extern std::recursive_mutex* mSdkMutex;

extern std::atomic<bool> mSdkInitialized;
extern std::atomic<bool> mUserLoginSuccess;
extern std::atomic<bool> mSdkActLogEnabled;

extern std::wstring mGameType;
extern const std::wstring mGameTypeOne;
extern std::wstring mPackageName;
extern std::optional<std::u16string> mCefSubProcess;
extern int32_t mLocalMode;

extern std::wstring mSdkDllDir;
extern std::wstring mResourcePath;
extern std::wstring mPersistentDataPath;
extern const std::wstring mCfgFileName;
extern const std::list<std::wstring> mCfgFileCandidates;
extern std::wstring cfgFilePath;

using GetDpiForWindowFn = unsigned int (*)(void* window);
extern std::atomic<GetDpiForWindowFn> mGetDpiForWindow;

extern const std::wstring mSdkVersion;
extern const std::wstring mSdkVer;
extern std::wstring launchUUID;

extern std::atomic<channel_sdk_interface*> p_channel_sdk_interface;

// The session key and its DES-wrapped form "dk", which travel together: a request wraps and
// unwraps with one snapshot, so a second start-up that draws a new pair never splits them.
struct SessionKeyPair {
    std::string sessionKey;
    std::string sessionKeyDk;
};
// Any thread: a copy of the current pair, taken under its lock.
SessionKeyPair current_session_keys();
// Game's thread, start-up (and tests): replaces the pair as one.
void set_session_keys(SessionKeyPair keys);
extern const std::wstring mQuickLoginRemark;
extern std::wstring loginUserPlatformId;

// Not for key material: keys come from a cryptographic source.
extern std::mt19937 mRandomEngine;
extern std::atomic_flag mRandomSpinLock;

// The mutex that mSdkMutex points at once the library is attached.
std::recursive_mutex& venlark_process_mutex();
