#include "entry/Venlark_Lifecycle.h"

#include "account/Venlark_Account_HeartBeat.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_heartBeat.h"

std::atomic<bool> mTaskSystemStarted{false};
std::atomic<uint64_t> mDllDirectoryCookie{0};
std::atomic<uint64_t> mQuitCount{0};

void Venlark_Shutdown() {
    if (!mTaskSystemReady.load()) {
        mSdkContext.mAccountHeartBeat().joinHeartbeat();
        return;
    }
    try {
        mSdkContext.mAccountHeartBeat().stopHeartbeat();
        if (Venlark_Statistics_heartBeat::exists()) Venlark_Statistics_heartBeat::onDestroy();
    } catch (...) {
    }
    stop_task_system();
    // After the stop signal, which aborts a heartbeat request in flight.
    mSdkContext.mAccountHeartBeat().joinHeartbeat();
    // Nothing records events any more: one last bounded try for rows waiting in memory.
    Venlark_StatisticsDb_Option::writeWaitingAtQuit();
}
