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

// Written by Venlark_Init under startup_texts_mutex(); a second start-up may rewrite them while
// the first's requests, pages and uploads run, so readers off the start-up take a snapshot.
extern std::wstring mGameType;
extern const std::wstring mGameTypeOne;
extern std::wstring mPackageName;
extern std::optional<std::u16string> mCefSubProcess;
std::mutex& startup_texts_mutex();

struct StartupTexts {
    std::wstring gameType;
    std::wstring packageName;
};
// Any thread: mGameType and mPackageName as one start-up left them.
StartupTexts startup_texts();
// Any thread: the current mCefSubProcess as a zero-terminated copy kept until the library is
// unloaded, so an open page keeps a valid path whatever a later start-up sets; null when there
// is none.
const char16_t* kept_cef_sub_process();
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

// Load, static initialisation (one thread): runs `attach` once every global above is built, at
// once when they already are. The load hook calls it, since the order in which the library's
// files build their globals is the linker's.
void run_once_globals_built(void (*attach)());
