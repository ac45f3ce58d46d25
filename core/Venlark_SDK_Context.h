// The process-wide SDK context: the configuration and the role, which core owns, and the data
// models of the higher floors, which each owning floor keeps and hands out here.
#pragma once

#include <map>
#include <string>

#include "core/RoleInfo.h"
#include "core/Venlark_Init_Config.h"

class InitInfo;
class OrderInfo;
class UserInfo;
class Venlark_Account_HeartBeat;
class Venlark_Init_Net;

struct Venlark_SDK_Context {
    Venlark_Init_Config mInitConfig;
    std::map<std::wstring, std::wstring> mPropMap;  // prop.cfg
    RoleInfo mRoleInfo;

    // One object each for the whole process, whichever context asks: built at load, destroyed
    // after the exit stop. Defined by their floor: net/Venlark_SDK_Context_Net.cpp ...
    UserInfo& mUserInfo() const;
    OrderInfo& mOrderInfo() const;
    InitInfo& mInitInfo() const;
    Venlark_Init_Net& mInitNet() const;
    // ... and account/Venlark_SDK_Context_Account.cpp.
    Venlark_Account_HeartBeat& mAccountHeartBeat() const;
};
