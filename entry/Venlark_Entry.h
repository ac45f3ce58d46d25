// The library's entry operations behind the exports and the API table.
#pragma once

#include <map>
#include <string>

#include "core/Venlark_Json.h"
#include "include/venlark_sdk.h"

class Venlark_Entry {
  public:
    // Game's thread, inside Venlark_Init, after the callback table was copied and the folders
    // were set: the start-up sequence (options, configuration, database, language, device
    // information, statistics, request key, start event, INIT, channel). Throws when an option
    // has the wrong JSON type; Venlark_Init turns that into a null result. Ends early, without
    // throwing, on a debug start or a missing configuration file.
    static void Venlark_Init(const std::wstring& gameType, const std::wstring& gameVersion,
                             const std::wstring& extraVersion, const std::wstring& jsonParams,
                             VenlarkSDKInitStruct* initStruct);

    // Game's thread. Stores the first `length` characters of `text` (null: empty) as a folder:
    // kind 0 the library folder, 1 the resource folder, 2 the data folder; other kinds nothing.
    static void SetSdkPath(int kind, const wchar_t* text, size_t length);

    // Truthiness of a start-up option: a non-zero number, a non-empty string (whatever it
    // says), a non-empty array or object, or true.
    static bool JsonToBool(const Json& value);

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
