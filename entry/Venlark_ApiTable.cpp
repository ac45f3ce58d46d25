#include "entry/Venlark_ApiTable.h"

#include <atomic>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_Entry.h"

static_assert(sizeof(VenlarkSDKApiTable) == 30 * 8, "the API table has 30 eight-byte slots");

namespace {

std::u16string g_versionText;

const VenlarkChar* Venlark_GetVersion() {
    static const std::u16string version = DataHelper::WideToUtf16(mSdkVersion);
    return version.c_str();
}

void Venlark_SetTraceLog(bool enabled) {
    mTraceEnabled.store(enabled);
}

void Venlark_SetLogSwitch(bool enabled) {
    mLogEnabled.store(enabled);
}

std::wstring game_text(const VenlarkChar* text) {
    return DataHelper::FromGameText(text);
}

void Venlark_FreeHGlobal(void* buffer) {
    Venlark_Entry::FreeBuffer(static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
}

int Venlark_Login(int n) {
    try {
        return Venlark_Entry::Venlark_Login(n);
    } catch (...) {
        return -1;
    }
}

int Venlark_Logout(int n) {
    try {
        return Venlark_Entry::Venlark_Logout(n);
    } catch (...) {
        return 0;
    }
}

void Venlark_SetGameInfo(int type, const VenlarkChar* json) {
    try {
        const std::wstring text = game_text(json);
        if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_SetGameInfo({},{})", type, text);
        Venlark_Entry::Venlark_SetGameInfo(type, text);
    } catch (...) {
    }
}

VenlarkChar* Venlark_Query_Data(const VenlarkChar* key, const VenlarkChar* param) {
    try {
        const std::wstring keyText = game_text(key);
        const std::wstring paramText = game_text(param);
        if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_Query_Data({},{})", keyText, paramText);
        return Venlark_Entry::Venlark_Query_Data(keyText, paramText);
    } catch (...) {
        return nullptr;
    }
}

void Venlark_GiftExchange(const VenlarkChar* giftCode, const VenlarkChar* url,
                          const VenlarkChar* extendParams) {
    try {
        const std::wstring code = game_text(giftCode);
        const std::wstring address = game_text(url);
        const std::wstring extend = game_text(extendParams);
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_GiftExchange({},{},{})", code, address, extend);
        }
        Venlark_Entry::Venlark_GiftExchange(code, address, extend);
    } catch (...) {
    }
}

void Venlark_ExitGame(bool confirm) {
    try {
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Venlark_ExitGame({})", confirm ? L"true" : L"false");
        }
        Venlark_Entry::Venlark_ExitGame(confirm);
    } catch (...) {
    }
}

// Entries whose operations arrive with the account, pay and channel work refuse until then.
void* not_ready_alloc(int) {
    return nullptr;
}
void not_ready_void() {}
int not_ready_pay(const VenlarkChar*, const VenlarkChar*, const VenlarkChar*, const VenlarkChar*,
                  const VenlarkChar*, const VenlarkChar*, const VenlarkChar*, const VenlarkChar*) {
    return -1;
}
void not_ready_int_text(int, const VenlarkChar*) {}
void not_ready_text3(const VenlarkChar*, const VenlarkChar*, const VenlarkChar*) {}
void not_ready_text2(const VenlarkChar*, const VenlarkChar*) {}
void not_ready_text(const VenlarkChar*) {}
int not_ready_text_int(const VenlarkChar*) {
    return -1;
}

}  // namespace

VenlarkSDKApiTable mApiTable = {
    0,
    0,
    &Venlark_GetVersion,
    &not_ready_alloc,
    &Venlark_FreeHGlobal,
    &Venlark_SetTraceLog,
    &Venlark_SetLogSwitch,
    &Venlark_Login,
    &Venlark_Logout,
    &not_ready_void,
    &not_ready_void,
    &not_ready_pay,
    &Venlark_SetGameInfo,
    &not_ready_int_text,
    &not_ready_text3,
    &not_ready_text3,
    &not_ready_void,
    &Venlark_Query_Data,
    &not_ready_void,
    &Venlark_GiftExchange,
    &Venlark_ExitGame,
    &not_ready_text2,
    &not_ready_void,
    &not_ready_text,
    &not_ready_text3,
    &not_ready_text3,
    &not_ready_text_int,
    &not_ready_text_int,
    &not_ready_text_int,
    &not_ready_text_int,
    &not_ready_text_int,
};

void write_api_table_header() {
    std::atomic_ref<uint32_t>(mApiTable.count).store(30);
    std::atomic_ref<uint32_t>(mApiTable.version).store(5000);
}
