// The context's account heartbeat. A namespace-scope object, built at load: the stop at exit or
// unload runs before it is destroyed, so its destructor finds the thread already stopped.
#include "account/Venlark_Account_HeartBeat.h"
#include "core/Venlark_SDK_Context.h"

namespace {
Venlark_Account_HeartBeat g_accountHeartBeat;
}  // namespace

Venlark_Account_HeartBeat& Venlark_SDK_Context::mAccountHeartBeat() const {
    return g_accountHeartBeat;
}
