#include "net/Venlark_Init_Net.h"

#include <chrono>
#include <exception>
#include <memory>

#include "core/DataHelper.h"
#include "core/Runnable.h"
#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "net/GetDataRequest.h"
#include "net/InitInfo.h"
#include "net/Init_Net_callback.h"
#include "net/Venlark_GetData.h"

namespace {

constexpr int kTries = 5;
constexpr std::chrono::milliseconds kPauseStep{500};

// Whether the run itself already ended mIsRunning.
struct RunState {
    std::atomic<bool> finished{false};
};

// Clears mIsRunning when the task is destroyed without having ended its run: refused by the
// pool, or dropped unrun at quit. A run that ended cleared it itself, and a later run may own
// the flag by then.
struct RunGuard {
    explicit RunGuard(Venlark_Init_Net* owner) : runner(owner) {}
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    Venlark_Init_Net* runner;
    RunState state;
    ~RunGuard() {
        if (!state.finished.load()) runner->mIsRunning.store(false);
    }
};

}  // namespace

void Venlark_Init_Net::start(int flag) {
    if (mIsRunning.load()) return;
    if (current_init_config().initUrls.empty()) {
        Init_Net_callback::InitFail(0);
        return;
    }
    bool idle = false;
    if (!mIsRunning.compare_exchange_strong(idle, true)) return;
    mInitFlag.store(flag);
    auto guard = std::make_shared<RunGuard>(this);
    post_runnable(std::make_unique<Runnable>([this, guard] {
        run();
        guard->state.finished.store(true);
    }));
}

void Venlark_Init_Net::run() {
    StopSignal& stop = StopSignal::instance();
    // Only a run that was not cut short by quit reports anything.
    auto report_failure = [&] {
        if (stop.stop_requested()) return;
        try {
            Init_Net_callback::InitFail(mInitFlag.load());
        } catch (...) {
        }
    };
    try {
        GetDataRequest request;
        for (int n = 0; n < kTries; ++n) {
            request.request_num = n;
            std::wstring reply = Venlark_GetData::getdata(INIT, &request);
            if (stop.stop_requested()) break;
            const bool accepted = !reply.empty() && mSdkContext.mInitInfo().praseToBaseInfo(reply);
            Log(kLogNormal, L"info",
                L"Venlark_Init_Net,Venlark_GetData::getdata(INIT),request_num={0},response={1}", n,
                DataHelper::MaskJsonForLog(reply, DataHelper::kMaskNonJsonWhole));
            if (accepted) {
                Init_Net_callback::InitSuccess(mInitFlag.load());
                // Not after a quit inside the success callbacks.
                if (!stop.stop_requested()) mSdkInitialized.store(true);
                mIsRunning.store(false);
                return;
            }
            if (stop.wait_for(kPauseStep * (n + 1))) break;
            if (n + 1 == kTries) report_failure();
        }
    } catch (const std::exception& e) {
        LogTextA(kLogError, "background_update,TaskFromDelayList,msg={}", exception_message(e));
        report_failure();
    } catch (...) {
        // Anything else has no message, and its line says so in its own word.
        LogTextA(kLogError, "background_update,TaskFromDelayList,msg=unknown");
        report_failure();
    }
    mIsRunning.store(false);
}
