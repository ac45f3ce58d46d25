// The process-wide SDK context: configuration and the platform's data models.
#pragma once

#include <map>
#include <string>

#include "account/Venlark_Account_HeartBeat.h"
#include "core/RoleInfo.h"
#include "core/Venlark_Init_Config.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/UserInfo.h"
#include "net/Venlark_Init_Net.h"

struct Venlark_SDK_Context {
    Venlark_Init_Config mInitConfig;
    std::map<std::wstring, std::wstring> mPropMap;  // prop.cfg
    UserInfo mUserInfo;
    OrderInfo mOrderInfo;
    RoleInfo mRoleInfo;
    InitInfo mInitInfo;
    Venlark_Account_HeartBeat mAccountHeartBeat;
    Venlark_Init_Net mInitNet;
};
