// The 29 entries of the API table. Each is a thin front on the game's thread: it converts the
// game's texts (null as empty, lone surrogates as U+FFFD), writes its trace line, checks what it
// can at once and hands the work on. Nothing escapes an entry.
#include "entry/Venlark_ApiTable.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "channels/Venlark_Channels_Manage.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_Api_JsonEntries.h"
#include "entry/Venlark_Entry.h"

static_assert(sizeof(VenlarkSDKApiTable) == size_t{30} * 8,
              "the API table has 30 eight-byte slots");

namespace {

constexpr uint32_t kMaxAllocation = 104857600;

std::wstring game_text(const VenlarkChar* text) {
    return DataHelper::FromGameText(text);
}

}  // namespace

std::map<std::wstring, std::wstring> special_attributes_of(const VenlarkChar* key,
                                                           const VenlarkChar* value,
                                                           const VenlarkChar* json) {
    std::map<std::wstring, std::wstring> attributes;
    const std::wstring keyText = game_text(key);
    if (!keyText.empty() && value != nullptr) attributes[keyText] = game_text(value);
    Json parsed;
    if (json == nullptr || !VenlarkJson::try_parse(game_text(json), parsed) ||
        !parsed.is_object()) {
        return attributes;
    }
    std::map<std::wstring, std::wstring> members;
    for (const auto& [name, member] : parsed.items()) {
        if (!member.is_string()) return attributes;
        members[DataHelper::Utf8ToWide(name)] =
            DataHelper::Utf8ToWide(member.get_ref<const std::string&>());
    }
    for (auto& [name, member] : members) attributes[name] = std::move(member);
    return attributes;
}

namespace {

// Runs an entry's body; whatever it throws ends the entry with `failed`.
template <typename Result, typename Body>
Result guarded(Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <typename Body>
void guarded_void(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

const VenlarkChar* Venlark_GetVersion() {
    static const std::u16string version = DataHelper::WideToUtf16(mSdkVersion);
    return version.c_str();
}

void* Venlark_AllocHGlobal(int cb) {
    return guarded<void*>(nullptr, [cb]() -> void* {
        if (static_cast<uint32_t>(cb) > kMaxAllocation) {
            LogA(kLogError, "info", " Venlark_AllocHGlobal invalid params cb={0}", cb);
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
        // Zero bytes still get an address of their own.
        void* buffer = std::malloc(cb == 0 ? 1 : static_cast<size_t>(cb));
        if (buffer == nullptr) return nullptr;
        const auto key = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer));
        try {
            Venlark_Entry::RegisterBuffer(BufferRecord{0, buffer, key});
        } catch (...) {
            std::free(buffer);
            return nullptr;
        }
        return buffer;
    });
}

void Venlark_FreeHGlobal(void* buffer) {
    guarded_void([buffer] {
        Venlark_Entry::FreeBuffer(static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
    });
}

void Venlark_SetTraceLog(bool enabled) {
    mTraceEnabled.store(enabled);
}

void Venlark_SetLogSwitch(bool enabled) {
    mLogEnabled.store(enabled);
}

int Venlark_Login(int n) {
    return guarded(-1, [n] { return Venlark_Entry::Venlark_Login(n); });
}

int Venlark_Logout(int n) {
    return guarded(0, [n] { return Venlark_Entry::Venlark_Logout(n); });
}

void Venlark_GoCenter() {
    guarded_void([] {
        if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_Entry::Venlark_GoCenter call");
        Venlark_Channels_Manage::Venlark_GoCenter();
    });
}

void Venlark_SwitchAccount() {
    guarded_void([] {
        if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_Entry::Venlark_SwitchAccount call");
        Venlark_Channels_Manage::Venlark_SwitchAccount();
    });
}

int Venlark_Pay(const VenlarkChar* propId, const VenlarkChar* chargeCash,
                const VenlarkChar* currencyType, const VenlarkChar* propName,
                const VenlarkChar* propCount, const VenlarkChar* propDes,
                const VenlarkChar* Gameurl, const VenlarkChar* jsonExtendParams) {
    return guarded(-1, [&] {
        return Venlark_Entry::Venlark_Pay(game_text(propId), game_text(chargeCash),
                                          game_text(currencyType), game_text(propName),
                                          game_text(propCount), game_text(propDes),
                                          game_text(Gameurl), game_text(jsonExtendParams));
    });
}

void Venlark_SetGameInfo(int type, const VenlarkChar* json) {
    guarded_void([&] {
        const std::wstring text = game_text(json);
        if (TraceOn())
            Log(kLogNormal, L"trace", L"Venlark_SetGameInfo({},{})", type,
                DataHelper::MaskJsonForLog(text));
        Venlark_Entry::Venlark_SetGameInfo(type, text);
    });
}

void Venlark_PlayerLevelUp(int level, const VenlarkChar* text) {
    guarded_void([&] {
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_PlayerLevelUp({},{})", level,
                DataHelper::CutForLog(game_text(text)));
        }
    });
}

void Venlark_SendGameInfoLog(const VenlarkChar* code, const VenlarkChar* type,
                             const VenlarkChar* json) {
    guarded_void([&] {
        const std::wstring codeText = game_text(code);
        const std::wstring typeText = game_text(type);
        const std::wstring jsonText = game_text(json);
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_SendGameInfoLog({},{},{})",
                DataHelper::CutForLog(codeText), DataHelper::CutForLog(typeText),
                DataHelper::MaskJsonForLog(jsonText));
        }
        Json parsed;  // null counts as an object without members
        bool valid =
            DataHelper::TryParseJson(jsonText, parsed) && (parsed.is_null() || parsed.is_object());
        std::map<std::wstring, std::wstring> entries;
        if (valid && parsed.is_object()) {
            for (const auto& [key, value] : parsed.items()) {
                if (!value.is_string()) {
                    valid = false;
                    break;
                }
                entries[DataHelper::Utf8ToWide(key)] =
                    DataHelper::Utf8ToWide(value.get_ref<const std::string&>());
            }
        }
        if (!valid) {
            Log(kLogError, L"trace",
                L"Venlark_SendGameInfoLog被调用,参数json不是合法的json字符串,json={}",
                DataHelper::MaskJsonForLog(jsonText));
            return;
        }
        Venlark_Entry::Venlark_SendGameInfoLog(codeText, typeText, entries);
    });
}

void Venlark_SetSpecialAttributes(const VenlarkChar* key, const VenlarkChar* value,
                                  const VenlarkChar* json) {
    guarded_void([&] {
        const std::wstring keyText = game_text(key);
        const std::wstring valueText = game_text(value);
        const std::wstring jsonText = game_text(json);
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_SetSpecialAttributes({},{},{})",
                DataHelper::CutForLog(keyText), DataHelper::CutForLog(valueText),
                DataHelper::MaskJsonForLog(jsonText));
        }
        std::map<std::wstring, std::wstring> attributes = special_attributes_of(key, value, json);
        Venlark_Entry::Venlark_SetSpecialAttributes(std::move(attributes));
    });
}

// Only the trace line: statistics keep their special attributes until they are set again.
void Venlark_CleanSpecAttr() {
    guarded_void([] {
        if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_CleanSpecAttr()");
    });
}

VenlarkChar* Venlark_Query_Data(const VenlarkChar* key, const VenlarkChar* param) {
    return guarded<VenlarkChar*>(nullptr, [&] {
        const std::wstring keyText = game_text(key);
        const std::wstring paramText = game_text(param);
        if (TraceOn())
            Log(kLogNormal, L"trace", L"Venlark_Query_Data({},{})", DataHelper::CutForLog(keyText),
                DataHelper::MaskJsonForLog(paramText));
        return Venlark_Entry::Venlark_Query_Data(keyText, paramText);
    });
}

void EnterServiceQuestion() {
    guarded_void([] {
        if (TraceOn()) Log(kLogNormal, L"trace", L"EnterServiceQuestion()");
        Venlark_Channels_Manage::EnterServiceQuestion();
    });
}

void Venlark_GiftExchange(const VenlarkChar* giftCode, const VenlarkChar* url,
                          const VenlarkChar* extendParams) {
    guarded_void([&] {
        const std::wstring code = game_text(giftCode);
        const std::wstring address = game_text(url);
        const std::wstring extend = game_text(extendParams);
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_GiftExchange({},{},{})",
                DataHelper::CutForLog(code), DataHelper::MaskUrlForLog(address),
                DataHelper::MaskJsonForLog(extend));
        }
        Venlark_Entry::Venlark_GiftExchange(code, address, extend);
    });
}

void Venlark_ExitGame(bool confirm) {
    guarded_void([confirm] {
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_ExitGame({})", confirm ? L"true" : L"false");
        }
        Venlark_Entry::Venlark_ExitGame(confirm);
    });
}

void Venlark_Channel_Spreads(const VenlarkChar* key, const VenlarkChar* jsonExtendParams) {
    guarded_void([&] {
        const std::wstring keyText = game_text(key);
        const std::wstring extendText = game_text(jsonExtendParams);
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_Channel_Spreads({},{})",
                DataHelper::CutForLog(keyText), DataHelper::MaskJsonForLog(extendText));
        }
        Json parsed;
        // An empty text is JSON for the entries as for the channels: it reaches the channel.
        if (jsonExtendParams != nullptr && !DataHelper::TryParseJson(extendText, parsed)) {
            Log(kLogNormal, L"trace",
                L"Venlark_Channel_Spreads被调用, key={0},jsonExtendParams={1},"
                L"jsonExtendParams不是合法的json格式",
                DataHelper::CutForLog(keyText), DataHelper::MaskJsonForLog(extendText));
            return;
        }
        const int r = Venlark_Channels_Manage::Venlark_Channel_Spreads(
            keyText.c_str(), jsonExtendParams == nullptr ? nullptr : extendText.c_str());
        if (r != -1 && r != 0) {
            Log(kLogNormal, L"trace",
                L"Venlark_Channel_Spreads被调用, key={0},jsonExtendParams={1},"
                L"渠道接口模块认领处理此调用,但未处理成功,返回值为({2})",
                DataHelper::CutForLog(keyText), DataHelper::MaskJsonForLog(extendText), r);
        }
    });
}

void GetNewReplyInfo() {
    guarded_void([] {
        if (TraceOn()) Log(kLogNormal, L"trace", L"GetNewReplyInfo()");
    });
}

void SetLanguage(const VenlarkChar* locale) {
    guarded_void([&] {
        const std::wstring text = game_text(locale);
        if (TraceOn()) Log(kLogNormal, L"trace", L"SetLanguage({})", DataHelper::CutForLog(text));
        Venlark_Entry::SetLanguage(locale == nullptr ? nullptr : text.c_str());
    });
}

void Venlark_SendAnalyticsInfoLog(const VenlarkChar* code, const VenlarkChar* type,
                                  const VenlarkChar* json) {
    guarded_void([&] {
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_SendAnalyticsInfoLog({},{},{})",
                DataHelper::CutForLog(game_text(code)), DataHelper::CutForLog(game_text(type)),
                DataHelper::MaskJsonForLog(game_text(json)));
        }
    });
    Venlark_SendGameInfoLog(code, type, json);
}

void Open_Web_Browser(const VenlarkChar* url, const VenlarkChar* windowParamJson,
                      const VenlarkChar* httpHeaderJson) {
    venlark_api::Open_Web_Browser(url, windowParamJson, httpHeaderJson);
}

int Venlark_LoginEx(const VenlarkChar* json) {
    return venlark_api::Venlark_LoginEx(json);
}

int Venlark_Register(const VenlarkChar* json) {
    return venlark_api::Venlark_Register(json);
}

int IdentityAuthentication(const VenlarkChar* json) {
    return venlark_api::IdentityAuthentication(json);
}

int GetPROTOCOL(const VenlarkChar* text) {
    return venlark_api::GetPROTOCOL(text);
}

int ConfirmationProtocol(const VenlarkChar* json) {
    return venlark_api::ConfirmationProtocol(json);
}

}  // namespace

VenlarkSDKApiTable mApiTable = {
    0,
    0,
    &Venlark_GetVersion,
    &Venlark_AllocHGlobal,
    &Venlark_FreeHGlobal,
    &Venlark_SetTraceLog,
    &Venlark_SetLogSwitch,
    &Venlark_Login,
    &Venlark_Logout,
    &Venlark_GoCenter,
    &Venlark_SwitchAccount,
    &Venlark_Pay,
    &Venlark_SetGameInfo,
    &Venlark_PlayerLevelUp,
    &Venlark_SendGameInfoLog,
    &Venlark_SetSpecialAttributes,
    &Venlark_CleanSpecAttr,
    &Venlark_Query_Data,
    &EnterServiceQuestion,
    &Venlark_GiftExchange,
    &Venlark_ExitGame,
    &Venlark_Channel_Spreads,
    &GetNewReplyInfo,
    &SetLanguage,
    &Venlark_SendAnalyticsInfoLog,
    &Open_Web_Browser,
    &Venlark_LoginEx,
    &Venlark_Register,
    &IdentityAuthentication,
    &GetPROTOCOL,
    &ConfirmationProtocol,
};

void write_api_table_header() {
    std::atomic_ref<uint32_t>(mApiTable.count).store(30);
    std::atomic_ref<uint32_t>(mApiTable.version).store(5000);
}
