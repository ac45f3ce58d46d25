#include "account/QuickLoginRequestContext.h"

#include "core/StopSignal.h"
#include "core/TaskSystem.h"

bool quick_login_cut_short_by_quit() {
    // The scheduler's stop comes first at quit, before queued work is dropped.
    return mBackgroundStop.load() || StopSignal::instance().stop_requested();
}

void on_login_success_empty(const std::wstring&, const std::wstring&) {}

void on_login_fail_empty(int, const std::wstring&) {}

std::unique_ptr<QuickLoginCallbacks> empty_quick_login_callbacks() {
    auto callbacks = std::make_unique<QuickLoginCallbacks>();
    callbacks->onSuccess = &on_login_success_empty;
    callbacks->onFail = &on_login_fail_empty;
    return callbacks;
}

QuickLoginRequestContext::QuickLoginRequestContext(std::wstring userPlatformId,
                                                   std::unique_ptr<QuickLoginCallbacks> pair)
    : dataRequest(std::make_unique<GetDataRequest>()), callbacks(std::move(pair)) {
    dataRequest->userPlatformId = std::move(userPlatformId);
}

QuickLoginRequestContext::~QuickLoginRequestContext() {
    if (!pageRequest) return;
    // A page must not hear from a request that quit cut short.
    if (!quick_login_cut_short_by_quit()) {
        try {
            pageRequest.replyEmpty();
        } catch (...) {
        }
    }
    pageRequest.release();
}
