#include "entry/Venlark_Entry_Pay.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "core/DataHelper.h"
#include "core/GameWindow.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_Entry.h"
#include "info/Venlark_Pay_Handlers.h"
#include "net/OrderInfo.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

constexpr const char* kStepFailure = "__FILE__ __FUNCTION__ exception e = {}";

Venlark_Entry::GameInfoLog pay_event(const wchar_t* eventKey, const Json& params) {
    return {L"118",
            L"sdk-act",
            {{L"eventKey", eventKey}, {L"eventParams", VenlarkJson::dump_wide(params)}}};
}

void pay_result(int code, const std::wstring& text1, const std::wstring& text2) {
    if (PayResultHandler handler = mPayResultCallback.load()) handler(code, text1, text2);
}

}  // namespace

void Venlark_Entry_Pay::Venlark_Pay_FormSdk(std::shared_ptr<Venlark_Pay_Context> context) {
    const Venlark_Pay_Context& c = *context;
    const std::wstring uuid =
        DataHelper::AnsiToWide(DataHelper::UuidToString(DataHelper::GenerateTimeUuid()));
    std::wstring login;
    std::wstring userId;
    RoleInfo::Fields role;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mRoleInfo.update([&](RoleInfo::Fields& f) {
            auto keep = [](std::wstring& field, const std::wstring& value) {
                if (!value.empty()) field = value;
            };
            keep(f.serverId, c.serverId);
            keep(f.roleId, c.roleId);
            keep(f.rolelv, c.rolelv);
            keep(f.roleviplv, c.roleviplv);
            keep(f.roleName, c.roleName);
            keep(f.gameServerName, c.gameServerName);
            role = f;
        });
        payUUID = uuid;
        login = loginUUID;
        // The new payment's failure reports never name the previous order.
        mSdkContext.mOrderInfo().clearOrderAndPropId();
        userId = mSdkContext.mUserInfo().getUserId();
    }
    // The last group is the MAC address.
    Log(kLogNormal, L"msg", L"payUUID == {}{}", uuid.substr(0, 24),
        DataHelper::MaskText(uuid.substr(24)));

    // The start and a refusal are recorded by one task, so they keep their order.
    std::vector<Venlark_Entry::GameInfoLog> events;
    run_guarded("info", kStepFailure, [&] {
        Json params = Json::object();
        params["propId"] = VenlarkJson::text(c.propId);
        params["chargeCash"] = VenlarkJson::text(c.chargeCash);
        params["currencyType"] = VenlarkJson::text(c.currencyType);
        params["propName"] = VenlarkJson::text(c.propName);
        params["propCount"] = VenlarkJson::text(c.propCount);
        params["propDes"] = VenlarkJson::text(c.propDes);
        params["Gameurl"] = VenlarkJson::text(c.Gameurl);
        params["ExtendParams"] = VenlarkJson::text(c.Params);
        params["loginUUID"] = VenlarkJson::text(login);
        params["payUUID"] = VenlarkJson::text(uuid);
        events.push_back(pay_event(L"BaseSdkPayStart", params));
    });
    auto record = [&events] {
        if (events.empty()) return;
        run_guarded("info", kStepFailure,
                    [&] { Venlark_Entry::Venlark_SendGameInfoLogs(std::move(events)); });
    };

    const wchar_t* message = nullptr;
    std::wstring failedProp = c.propId;
    if (c.propId.empty() || c.propName.empty()) {
        message = L"propId or propName为空";
        failedProp.clear();
    } else if (userId.empty() && startup_texts().gameType == mGameTypeOne) {
        message = L"需账号登录后才能支付";
    } else if (role.roleId.empty() || role.serverId.empty()) {
        message = L"角色ID或区服ID为空";
    }
    if (message != nullptr) {
        run_guarded("info", kStepFailure, [&] {
            Json params = Json::object();
            params["message"] = VenlarkJson::text(message);
            params["loginUUID"] = VenlarkJson::text(login);
            params["payUUID"] = VenlarkJson::text(uuid);
            events.push_back(pay_event(L"BaseSdkPayFail", params));
        });
        record();
        callback_pay_result(100, std::wstring(), failedProp);
        return;
    }
    record();

    Log(kLogNormal, L"info", L"准备向平台请求充值");
    Venlark_Charge_GetChargeInfo::start_getChargeInfo_new(
        std::make_shared<PayChargeInfo_Listener>(std::move(context)));
}

Venlark_Entry_Pay::PayChargeInfo_Listener::PayChargeInfo_Listener(
    std::shared_ptr<Venlark_Pay_Context> context) {
    mPayContext = std::move(context);
}

void Venlark_Entry_Pay::PayChargeInfo_Listener::reportOrderRefused() {
    show_ui_tip(L"venlark_tip_prasecharginfoerror");
    pay_result(106, std::wstring(), mPayContext->propId);
}

void Venlark_Entry_Pay::PayChargeInfo_Listener::onResult(int status, int reset, std::wstring desc,
                                                         Json data) {
    Venlark_Pay_Context& c = *mPayContext;
    if (status != 0 || reset != 21000) {
        Log(kLogError, L"info", L"向平台请求充值失败,code={0},des={1}", reset, desc);
        pay_result(102, desc, c.propId);
        return;
    }
    Log(kLogNormal, L"info", L"向平台请求充值成功,code={0},des={1}", reset, desc);

    OrderInfo order = OrderInfo::praseToChargeInfo(c.propId, c.currencyType, data);
    OrderInfo::Fields stored;
    bool created = false;
    std::wstring userName;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        created = mSdkContext.mOrderInfo().storeCharge(
            std::move(order),
            {c.propName, c.propCount, c.propDes, c.virtualCoinUnit, c.virtualCoin});
        stored = mSdkContext.mOrderInfo().get();
        userName = mSdkContext.mUserInfo().getUserName();
    }
    if (!created) {
        reportOrderRefused();
        return;
    }
    c.outTradeNo = stored.orderId;
    c.totalFee = stored.combinePrice;
    c.account = DataHelper::MaskText(userName);
    handOver(stored.chargeType, stored.data);
}

void Venlark_Entry_Pay::PayChargeInfo_Listener::handOver(const std::wstring& chargeType,
                                                         const Json& orderData) {
    if (chargeType == L"1") {
        if (Venlark_Channels_Manage::Venlark_SetSpecialAttributes(orderData)) {
            Venlark_Channels_Manage::Venlark_Pay(mPayContext.get());
        } else {
            reportOrderRefused();
        }
        return;
    }
    const bool handed = run_guarded("info", kStepFailure, [&] {
        // The channel reads the order itself; the page address must be there for it.
        const Json& url = VenlarkJson::required_member(orderData, "driver_url");
        (void)VenlarkJson::strict_text(url);
        Venlark_Channels_Manage::Venlark_Pay(mPayContext.get());
    });
    if (!handed) reportOrderRefused();
}
