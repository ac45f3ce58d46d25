// The context's models that net owns. Namespace-scope objects, built at load: a library thread
// may still reach them from the exit stop, which runs before they are destroyed.
#include "core/Venlark_SDK_Context.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/UserInfo.h"
#include "net/Venlark_Init_Net.h"

namespace {
UserInfo g_userInfo;
OrderInfo g_orderInfo;
InitInfo g_initInfo;
Venlark_Init_Net g_initNet;
}  // namespace

UserInfo& Venlark_SDK_Context::mUserInfo() const {
    return g_userInfo;
}

OrderInfo& Venlark_SDK_Context::mOrderInfo() const {
    return g_orderInfo;
}

InitInfo& Venlark_SDK_Context::mInitInfo() const {
    return g_initInfo;
}

Venlark_Init_Net& Venlark_SDK_Context::mInitNet() const {
    return g_initNet;
}
