// The entry operations that queue work (Login, Logout, SetGameInfo, GiftExchange,
// SetSpecialAttributes) and the exit confirmation.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "channels/Venlark_Channels_Manage.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "entry/Venlark_Entry.h"
#include "entry/Venlark_Entry_Account.h"
#include "info/Venlark_Statistics_Mode.h"

// Returns 0 once the login is queued, not once it succeeds, and -1 with nothing queued while
// mSdkActLogEnabled is false.
int Venlark_Entry::Venlark_Login(int n) {
    if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_Entry::Venlark_Login({})", n);
    if (!mSdkActLogEnabled.load()) {
        if (TraceOn()) {
            Log(kLogNormal, L"trace",
                L"Venlark_Entry::Venlark_Login({}),sdk初始化时添加了参数disable_sdk_act_log=1,"
                L"则不应该调用登陆和支付等功能",
                n);
        }
        return -1;
    }
    post_after_sdk_initialized(Runnable::CreateNew(0, [n]() {
        run_guarded("info", "Venlark_Entry::Venlark_Login exception e = {}",
                    [n] { Venlark_Entry_Account::Venlark_Login(n); });
    }));
    return 0;
}

// Unlike Venlark_Login, this doesn't check mSdkActLogEnabled, so it queues and returns 0 in either
// state.
int Venlark_Entry::Venlark_Logout(int n) {
    if (TraceOn()) Log(kLogNormal, L"trace", L"Venlark_Entry::Venlark_Logout call,{}", n);
    post_after_sdk_initialized(Runnable::CreateNew(0, [n]() {
        run_guarded("info", "Venlark_Entry::Venlark_Logout exception e = {}",
                    [n] { Venlark_Channels_Manage::Venlark_Logout(n); });
    }));
    return 0;
}

void Venlark_Entry::Venlark_SetGameInfo(int type, const std::wstring& json) {
    // json is copied into the runnable, since the caller's string may be gone when it runs; the
    // pointer from c_str() is good only as long as that copy lives.
    post_after_sdk_initialized(Runnable::CreateNew(0, [type, json]() {
        run_guarded("info", "Venlark_Entry::Venlark_SetGameInfo exception e = {}",
                    [&] { Venlark_Entry_Account::Venlark_SetGameInfo(type, json.c_str()); });
    }));
}

namespace {
// Pool tasks may run in any order; the game's last call must still be the one that stays.
std::atomic<uint64_t> g_attributesIssued{0};
// Guards g_attributesApplied and stays held during setSpecialAttributes, so the ticket check and
// the write it allows are one step.
std::mutex g_attributesMutex;
uint64_t g_attributesApplied = 0;
}  // namespace

void Venlark_Entry::Venlark_SetSpecialAttributes(std::map<std::wstring, std::wstring> attributes) {
    // The ticket is drawn on the calling thread, so it records call order, not run order. If calls
    // 1 and 2 are queued and 2 runs first, it sets g_attributesApplied to 2, and task 1 then
    // returns at the check because 1 < 2.
    const uint64_t ticket = ++g_attributesIssued;
    post_task([attributes = std::move(attributes), ticket]() {
        run_guarded("info", "Venlark_Entry::Venlark_SetSpecialAttributes exception e = {}", [&] {
            std::lock_guard<std::mutex> lock(g_attributesMutex);
            if (ticket < g_attributesApplied) return;
            g_attributesApplied = ticket;
            Venlark_Statistics_Mode::setSpecialAttributes(attributes);
        });
    });
}

void Venlark_Entry::Venlark_GiftExchange(const std::wstring& giftCode, const std::wstring& url,
                                         const std::wstring& extendParams) {
    // Both checks answer on the caller's thread before anything is queued. The code comes first,
    // so with both texts empty the game gets 111 alone.
    if (giftCode.empty()) {
        callback_gift_exchange_result(111, std::wstring(), std::wstring());
        return;
    }
    if (url.empty()) {
        callback_gift_exchange_result(112, std::wstring(), std::wstring());
        return;
    }
    post_after_sdk_initialized(Runnable::CreateNew(0, [giftCode, url, extendParams]() {
        run_guarded("info", "Venlark_Entry::GiftExchangeTask exception e = {}", [&] {
            auto listener = std::make_shared<GiftChargeInfo_Listener>(extendParams);
            Venlark_Charge_GetChargeInfo::start_GiftExchange(listener, giftCode, url, extendParams);
        });
    }));
}

Venlark_Entry::GiftChargeInfo_Listener::GiftChargeInfo_Listener(std::wstring extendParams) {
    // Kept so that onResult can hand the game's own text back with the package id.
    mText1 = std::move(extendParams);
}

void Venlark_Entry::GiftChargeInfo_Listener::onResult(int status, int reset, std::wstring,
                                                      Json data) {
    int code = reset;
    std::wstring packageId;
    std::wstring extendParams;
    if (status == 0 && reset == 21000) {
        // 113 stands until the package id has been read: if packageId is missing or not text, at()
        // or get() throws, code stays 113 and both texts stay empty. Setting 0 last reports
        // success only after both assignments.
        code = 113;
        run_guarded("info", "__FILE__ __FUNCTION__ exception e = {}", [&] {
            packageId = DataHelper::Utf8ToWide(data.at("packageId").get<std::string>());
            extendParams = mText1;
            code = 0;
        });
    } else if (reset == 0) {
        // A refusal never reaches the game as success.
        code = -1;
    }
    callback_gift_exchange_result(code, packageId, extendParams);
}

// Only sends the notice and closes nothing itself. Without confirm the JSON holds just the code 0.
void Venlark_Entry::Venlark_ExitGame(bool confirm) {
    Json notice = Json::object();
    notice["code"] = 0;
    if (confirm) {
        notice["reason"] = "手动确定退出";
        notice["message"] = "确定退出游戏吗?";
    }
    const std::wstring text = VenlarkJson::dump_wide(notice);
    invoke_game_slot(&VenlarkSDKInitStruct::onExitNotice, 0, text);
}
