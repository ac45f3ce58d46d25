// One payment's record, shared by the Pay entry, the channel's preparation and pay call, the
// pay task and the charge listener. Made on the game's thread; after the pay task is queued only
// the pay flow touches it (the background_update thread, then the charge request's worker).
#pragma once

#include <string>

#include "core/Venlark_Json.h"

struct Venlark_Pay_Context {
    std::wstring propId;
    std::wstring chargeCash;
    std::wstring currencyType;
    std::wstring propName;
    std::wstring propCount;
    std::wstring propDes;
    std::wstring Gameurl;
    std::wstring virtualCoinUnit;  // not filled by Pay
    std::wstring virtualCoin;      // not filled by Pay
    std::wstring Params;
    std::wstring rolelv;
    std::wstring roleviplv;
    std::wstring orderCode;   // not filled by Pay
    std::wstring uniqueCode;  // not filled by Pay
    std::wstring roleId;
    std::wstring roleName;
    std::wstring serverId;
    std::wstring gameServerName;
    // Written by the pay listener: the created order's orderId, its combinePrice and the
    // masked user name.
    std::wstring outTradeNo;
    std::wstring totalFee;
    std::wstring account;
    // Members the channel's preparation adds; null until then.
    Json pcParams;
};
