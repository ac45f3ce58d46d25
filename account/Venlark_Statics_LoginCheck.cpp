// The login check of a channel platform's login and its two hooks.
#include <memory>

#include "account/Venlark_LoginAuth.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"

std::atomic<bool> Venlark_Statics::mLoginAuth{false};

// Goes with the check's task: a task the pool destroys without running it (dropped at quit, or
// refused) ends the pending check, which nothing else would end then. A task that ran ends it
// itself, through a hook or its quit and real-name ends.
class Venlark_Statics::UnrunCheckGuard {
  public:
    UnrunCheckGuard() = default;
    UnrunCheckGuard(const UnrunCheckGuard&) = delete;
    UnrunCheckGuard& operator=(const UnrunCheckGuard&) = delete;
    ~UnrunCheckGuard() {
        if (!ran_.load(std::memory_order_acquire)) mLoginAuth.store(false);
    }
    void ran() { ran_.store(true, std::memory_order_release); }

  private:
    std::atomic<bool> ran_{false};
};

void Venlark_Statics::loginCheck(const std::wstring& platformCode) {
    if (mLoginAuth.exchange(true)) {
        Log(kLogNormal, L"info", L"loginCheck, mLoginAuth != nullptr return...");
        return;
    }
    const bool posted = run_guarded("info", "Venlark_Statics::loginCheck exception e = {}", [&] {
        LoginAuthCallbacks callbacks{
            &Venlark_Statics::loginCheckSuccess, &Venlark_Statics::loginCheckFail, {}};
        auto request = std::make_shared<Venlark_LoginAuth>(platformCode, std::move(callbacks));
        auto guard = std::make_shared<UnrunCheckGuard>();
        post_task([request, guard] {
            guard->ran();
            Venlark_LoginAuth::LoginCheckTask(*request);
        });
    });
    // Nothing will end a check that never started (also when it failed before its task was
    // made); later checks must not be dropped for it.
    if (!posted) mLoginAuth.store(false);
}

void Venlark_Statics::loginCheckSuccess(std::wstring sessionId) {
    mLoginAuth.store(false);
    Venlark_LoginAuth::onVenlarkLoginSuccess(std::move(sessionId));
}

void Venlark_Statics::loginCheckFail(int code, std::wstring text) {
    mLoginAuth.store(false);
    Venlark_LoginAuth::onVenlarkLoginFail(code, std::move(text));
}
