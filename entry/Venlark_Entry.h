// The library's entry operations behind the exports and the API table.
#pragma once

#include <map>
#include <string>

#include "include/venlark_sdk.h"

class Venlark_Entry {
  public:
    // Game's thread, inside Venlark_Init, after the callback table was copied. Stand-in for the
    // start-up sequence until it lands: points the callbacks at the library's copy and stores
    // the version texts. May throw; Venlark_Init turns that into a null result.
    static void Venlark_Init_Stub(const std::wstring& gameType, const std::wstring& gameVersion,
                                  const std::wstring& extraVersion, const std::wstring& jsonParams,
                                  VenlarkSDKInitStruct* table);

    // Game's thread: sets the language (null: the configuration's localeId decides) and loads
    // its texts; errors are logged, never returned.
    static void SetLanguage(const wchar_t* language);

    // mResourcePath + the path separator + name.
    static std::wstring GetConfigFilePath(const std::wstring& name);

    // Any thread: hands one event (code, type, parameter map) to statistics on the pool.
    static void Venlark_SendGameInfoLog(const std::wstring& code, const std::wstring& type,
                                        const std::map<std::wstring, std::wstring>& params);
};

#ifdef VENLARK_STATIC_TESTING
#include <functional>
namespace venlark_testing {
// Replaces the start-up sequence inside Venlark_Init (only the static library has this).
void set_startup_override(std::function<void()> override);
}  // namespace venlark_testing
#endif
