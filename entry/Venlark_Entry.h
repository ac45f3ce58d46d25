// The library's entry operations behind the exports and the API table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/Venlark_Charge_GetChargeInfo.h"
#include "core/Venlark_Json.h"
#include "include/venlark_sdk.h"

// One buffer handed to the game, kept until the game gives it back.
struct BufferRecord {
    int32_t kind = 0;  // 0: released with std::free by FreeBuffer
    void* pointer = nullptr;
    int64_t key = 0;  // the buffer's address
};

// Every buffer handed to the game by address; guarded by mSdkMutex. Buffers still registered
// when the library is unloaded are freed then: nothing can give them back afterwards.
extern std::map<int64_t, BufferRecord> mBufferRegistry;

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

    // Any thread: hands one event (code, type, parameter map) to statistics on the pool and
    // returns at once; the texts and the map are copied first. Throws "commit on ThreadPool is
    // stopped." when no pool runs.
    static void Venlark_SendGameInfoLog(const std::wstring& code, const std::wstring& type,
                                        const std::map<std::wstring, std::wstring>& params);
    // As above for several events, recorded in their order by one pool task (separate calls
    // run as separate tasks, in any order).
    struct GameInfoLog {
        std::wstring code;
        std::wstring type;
        std::map<std::wstring, std::wstring> params;
    };
    static void Venlark_SendGameInfoLogs(std::vector<GameInfoLog> events);

    // --- The buffer registry. Any thread; both take mSdkMutex. ---
    static void RegisterBuffer(BufferRecord record);
    // Frees and forgets a registered buffer of kind 0; anything else is left alone, silently.
    static void FreeBuffer(int64_t key);
    // A new registered buffer holding `text` and a NUL; the game frees it with FreeHGlobal.
    static VenlarkChar* NewTextBuffer(const std::wstring& text);

    // Game's thread. "3".."9" answer a configuration value, other numbers an empty text, both
    // in a new registered buffer; any other key goes to the channel (null without one).
    static VenlarkChar* Venlark_Query_Data(const std::wstring& key, const std::wstring& param);

    // --- Held back until INIT succeeded; each call runs once, in call order, on the
    // background_update thread. The game's texts are copied before these return. ---
    // 0 queued; -1 while "sdk-act" events are switched off.
    static int Venlark_Login(int n);
    // Always 0.
    static int Venlark_Logout(int n);
    static void Venlark_SetGameInfo(int type, const std::wstring& json);
    // Refusals (111 empty gift code, 112 empty URL) are reported at once on the caller's
    // thread and never queued.
    static void Venlark_GiftExchange(const std::wstring& giftCode, const std::wstring& url,
                                     const std::wstring& extendParams);

    // Game's thread. Checks the pay request, lets the channel prepare it on this thread and
    // queues the pay flow until a user is logged in; the game's texts are copied first.
    // 0 queued; -1 refused (switched off, bad jsonExtendParams, channel's preparation negative).
    static int Venlark_Pay(const std::wstring& propId, const std::wstring& chargeCash,
                           const std::wstring& currencyType, const std::wstring& propName,
                           const std::wstring& propCount, const std::wstring& propDes,
                           const std::wstring& Gameurl, const std::wstring& jsonExtendParams);
    // Any thread: slot 3 with (code, text1, text2), on the calling thread.
    static void ReportPayResult(int code, std::wstring text1, std::wstring text2);

    // Any thread: the map goes to statistics on the pool.
    static void Venlark_SetSpecialAttributes(std::map<std::wstring, std::wstring> attributes);

    // Game's thread: the exit confirmation through slot 11, on the calling thread.
    static void Venlark_ExitGame(bool confirm);

    // The gift request's listener: reports the exchange through slot 14, on whichever thread
    // the request completes. Keeps the call's extendParams.
    class GiftChargeInfo_Listener : public GetChargeInfo_Listener {
      public:
        explicit GiftChargeInfo_Listener(std::wstring extendParams);
        void onResult(int status, int reset, std::wstring desc, Json data) override;
    };
};

namespace venlark_testing {
// Replaces the start-up sequence inside Venlark_Init (a test seam).
void set_startup_override(std::function<void()> override);
// Receives the events of Venlark_Entry::Venlark_SendGameInfoLog on the pool worker in place of
// statistics; null restores statistics.
using EventRecorder = std::function<void(const std::wstring& code, const std::wstring& type,
                                         const std::map<std::wstring, std::wstring>& params)>;
void set_event_recorder(EventRecorder recorder);
}  // namespace venlark_testing
