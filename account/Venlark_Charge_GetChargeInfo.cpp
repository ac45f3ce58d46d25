#include "account/Venlark_Charge_GetChargeInfo.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "account/Venlark_Pay_Context.h"
#include "core/LocaleRes.h"
#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/RequestParamMaps.h"
#include "net/Venlark_GetData.h"

namespace {

constexpr int kChargeRequest = 1002;
constexpr int kGiftRequest = 1003;

// Held by a charge or gift task from installing its parameters until its listener returned.
std::mutex g_chargeLock;
// The "desc" of the reply being handled; under the charge lock.
std::wstring g_lastChargeDesc;

std::mutex g_listenerMutex;
std::shared_ptr<GetChargeInfo_Listener> mChargeInfoListener;

venlark_testing::GiftExchangeStarter g_giftStarter;

using ParamMap = std::map<std::wstring, std::wstring>;

// A "status" or "reset" of the reply: a text or a number, whose text starts with a decimal
// integer. Throws otherwise.
int reply_integer(const Json& common, const char* key) {
    std::wstring text;
    if (!VenlarkJson::as_text(VenlarkJson::required_member(common, key), text)) {
        throw std::invalid_argument(std::string(key) + " is not a text");
    }
    return std::stoi(text);
}

// What one reply says.
struct ReplyOutcome {
    enum class Kind { NoReply, Unreadable, Read, PaymentFail } kind = Kind::NoReply;
    int status = -1;
    int reset = -1;
    std::wstring desc;
    Json data;
};

// Under the charge lock: g_lastChargeDesc is rewritten.
ReplyOutcome read_reply(const std::wstring& reply, Venlark_Charge_GetChargeInfo::Request request) {
    ReplyOutcome out;
    if (reply.empty()) return out;
    // Every reply starts without a description: a malformed one never carries another's.
    g_lastChargeDesc.clear();
    try {
        // The parser's own message would quote the reply.
        Json parsed;
        if (!VenlarkJson::try_parse(reply, parsed)) throw std::runtime_error("reply is not JSON");
        const Json& common = VenlarkJson::required_member(parsed, "common");
        out.data = VenlarkJson::required_member(parsed, "options");
        out.status = reply_integer(common, "status");
        out.reset = reply_integer(common, "reset");
        g_lastChargeDesc = VenlarkJson::strict_text(VenlarkJson::required_member(common, "desc"));
    } catch (const std::exception& e) {
        LogErrorA("info", "__FILE__ __FUNCTION__ exception e = {}", exception_message(e));
        out.kind = ReplyOutcome::Kind::Unreadable;
        out.desc = g_lastChargeDesc;
        return out;
    }
    out.desc = g_lastChargeDesc;
    Log(kLogNormal, L"info", L"start_getChargeInfo_new,平台充值接口返回,status={},desc={}",
        out.status, out.desc);
    const bool chargeRefused = out.status == 1 && out.reset == 26000 &&
                               request == Venlark_Charge_GetChargeInfo::Request::Charge;
    out.kind = chargeRefused ? ReplyOutcome::Kind::PaymentFail : ReplyOutcome::Kind::Read;
    return out;
}

void deliver(ReplyOutcome outcome, const std::shared_ptr<GetChargeInfo_Listener>& listener) {
    switch (outcome.kind) {
        case ReplyOutcome::Kind::NoReply:
            listener->onResult(-1, -1, L"venlark_tip_opennetwork", Json("{}"));
            return;
        case ReplyOutcome::Kind::PaymentFail:
            Venlark_Statics::PaymentFail();
            return;
        case ReplyOutcome::Kind::Unreadable:
        case ReplyOutcome::Kind::Read:
            listener->onResult(outcome.status, outcome.reset, std::move(outcome.desc),
                               std::move(outcome.data));
            return;
    }
}

void run_request(int code, ParamMap params, const std::shared_ptr<GetChargeInfo_Listener>& listener,
                 Venlark_Charge_GetChargeInfo::Request request) {
    // The listener and the channel run under the charge lock (they read the process-wide
    // maps), but the game hears of the result only once the lock is released: a slow game
    // callback must not hold up later charges and gifts.
    GameCallDeferral gameCalls;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(g_chargeLock);
        gameCalls.start();
        // At quit a request that had to wait is dropped like queued work, and one whose
        // transfer was cut short reports nothing.
        StopSignal& stop = StopSignal::instance();
        if (stop.stop_requested()) return;
        std::wstring reply;
        if (code == kChargeRequest) {
            chargeParamMap.replace(std::move(params));
            Log(kLogNormal, L"info", L"start_getChargeInfo_new,调用平台充值接口");
            reply = Venlark_GetData::getdata(kChargeRequest, nullptr);
        } else {
            giftParamMap.replace(std::move(params));
            reply = Venlark_GetData::getdata(kGiftRequest, nullptr);
            Log(kLogNormal, L"venlark_getdata_msg",
                L"Class->[Venlark_Charge_GetChargeInfo,start_GiftExchange], getdatares == {}",
                DataHelper::MaskJsonForLog(reply, DataHelper::kMaskNonJsonWhole));
        }
        if (stop.stop_requested()) return;
        Venlark_Charge_GetChargeInfo::onChargeInfoResponse(reply, listener, request);
    }
    gameCalls.run();
}

void post_request(int code, ParamMap params, std::shared_ptr<GetChargeInfo_Listener> listener,
                  Venlark_Charge_GetChargeInfo::Request request) {
    post_task([code, params = std::move(params), listener = std::move(listener), request]() {
        // A listener that throws is logged here; the lock is released either way.
        run_guarded("info", "Venlark_Charge_GetChargeInfo request exception e = {}",
                    [&] { run_request(code, params, listener, request); });
    });
}

}  // namespace

void venlark_testing::set_gift_exchange_starter(GiftExchangeStarter starter) {
    g_giftStarter = std::move(starter);
}

void Venlark_Charge_GetChargeInfo::setListener(std::shared_ptr<GetChargeInfo_Listener> listener) {
    std::shared_ptr<GetChargeInfo_Listener> previous;
    {
        std::lock_guard<std::mutex> lock(g_listenerMutex);
        previous = std::move(mChargeInfoListener);
        mChargeInfoListener = std::move(listener);
    }
    // `previous` goes here, outside the lock: its destructor may be the listener's last.
}

void Venlark_Charge_GetChargeInfo::showPayPreparingTip() {
    Log(kLogNormal, L"info", L"msg == {}, con == {}", L"venlark_tip_pay_prepareing", 0);
}

void Venlark_Charge_GetChargeInfo::start_getChargeInfo_new(
    std::shared_ptr<GetChargeInfo_Listener> listener) {
    setListener(listener);
    const std::shared_ptr<Venlark_Pay_Context> context = listener->mPayContext;
    showPayPreparingTip();
    if (!context) throw std::invalid_argument("charge listener without a pay context");
    ParamMap params = {
        {L"propid", context->propId},
        {L"propname", context->propName},
        {L"propcount", context->propCount},
        {L"chargeCash", context->chargeCash},
        {L"currencyType", context->currencyType},
        {L"Params", context->Params},
        {L"gameurl", context->Gameurl},
        {L"virtualCoinUnit", context->virtualCoinUnit},
        {L"virtualCoin", context->virtualCoin},
        {L"rolelv", context->rolelv},
        {L"roleviplv", context->roleviplv},
        {L"orderCode", context->orderCode},
        {L"uniqueCode", context->uniqueCode},
        {L"roleId", context->roleId},
        {L"roleName", context->roleName},
        {L"serverId", context->serverId},
        {L"pcParams", VenlarkJson::dump_wide(context->pcParams)},
    };
    const std::wstring language = mLocaleName.get();
    if (!language.empty()) params[L"language"] = language;
    post_request(kChargeRequest, std::move(params), std::move(listener), Request::Charge);
}

void Venlark_Charge_GetChargeInfo::start_GiftExchange(
    std::shared_ptr<GetChargeInfo_Listener> listener, std::wstring GiftCode, std::wstring URL,
    std::wstring extendParams) {
    if (g_giftStarter) {
        g_giftStarter(std::move(listener), std::move(GiftCode), std::move(URL),
                      std::move(extendParams));
        return;
    }
    setListener(listener);
    showPayPreparingTip();
    ParamMap params = {{L"GiftCode", std::move(GiftCode)},
                       {L"URL", std::move(URL)},
                       {L"extendParams", std::move(extendParams)}};
    post_request(kGiftRequest, std::move(params), std::move(listener), Request::Gift);
}

void Venlark_Charge_GetChargeInfo::onChargeInfoResponse(
    const std::wstring& reply, const std::shared_ptr<GetChargeInfo_Listener>& listener,
    Request request) {
    deliver(read_reply(reply, request), listener);
}
