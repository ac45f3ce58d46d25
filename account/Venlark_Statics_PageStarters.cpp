// The starters of the account pages' requests with another platform's account.
#include <memory>
#include <mutex>

#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/GetDataRequest.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "net/Venlark_GetData.h"

namespace {

using QL = Venlark_LoginAuth_QuickLogin;

// Code 0 with no text when an answer can go out, then release.
void base_ending(Venlark_Page_Request& page) noexcept {
    // The exception is swallowed because release must still run, and because one leaving this
    // noexcept function would terminate the process.
    try {
        page.replyEmpty();
    } catch (...) {
    }
    page.release();
}

// Runs `body` with the page call; a page call still held when `body` throws gets the base
// ending before the exception goes on.
template <typename Body>
void with_page(sdk_ui_request* request, Body&& body) {
    Venlark_Page_Request page(request);
    try {
        // The body must move the page into a context or end it itself, since a normal return sends
        // no ending from here.
        body(page);
    } catch (...) {
        base_ending(page);
        throw;
    }
}

std::unique_ptr<QuickLoginRequestContext> make_context(std::wstring platform) {
    // The callbacks are empty because the starters attach a page request to the context instead.
    return std::make_unique<QuickLoginRequestContext>(std::move(platform),
                                                      empty_quick_login_callbacks());
}

}  // namespace

void Venlark_Statics::StartQuickLoginByOpenId(std::wstring userPlatformId, Json sdkParams,
                                              sdk_ui_request* request) {
    // Capturing by reference works because with_page runs the lambda before it returns, while the
    // parameters are still alive.
    with_page(request, [&](Venlark_Page_Request& page) {
        auto context = make_context(std::move(userPlatformId));
        context->dataRequest->jsonParams[L"sdkParams"] = std::move(sdkParams);
        context->pageRequest = std::move(page);
        // Sent on the calling thread, which waits for the reply; the two starters below post their
        // work instead. The context stays owned here and is freed when the lambda ends.
        const std::wstring reply =
            Venlark_GetData::getdata(QUICK_LOGIN_BY_OPEN_ID, context->dataRequest.get());
        // The login type is read after the reply has come, so a change made during the request
        // counts.
        QL::QuickLoginByOpenIdCheckResult(context.get(), reply, mLoginType.load());
    });
}

void Venlark_Statics::StartQuickLoginBind(std::wstring userPlatformId, Json sdkParams,
                                          sdk_ui_request* request) {
    with_page(request, [&](Venlark_Page_Request& page) {
        auto context = make_context(userPlatformId);
        // The id was copied into the context, not moved, because it is needed again here.
        context->dataRequest->params[L"userPlatformId"] = userPlatformId;
        context->dataRequest->jsonParams[L"sdkParams"] = std::move(sdkParams);
        context->pageRequest = std::move(page);
        // A refused post ends the context, and with it the page call.
        QL::postTask(&QL::QuickLoginBind, std::move(context));
    });
}

void Venlark_Statics::StartQuickLoginUnBind(std::wstring userPlatformId, const Json&,
                                            sdk_ui_request* request) {
    with_page(request, [&](Venlark_Page_Request& page) {
        auto context = make_context(userPlatformId);
        Json bindings;
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            bindings = mSdkContext.mUserInfo().getBinddingInfo();
        }
        std::wstring unbindPlatformId;
        std::wstring unbindUserId;
        if (bindings.is_array()) {
            for (const Json& record : bindings) {
                const Json* code = VenlarkJson::optional_member(record, "binddingPlatformId");
                if (code == nullptr) continue;
                if (VenlarkJson::strict_text(*code) != userPlatformId) continue;
                unbindPlatformId = userPlatformId;
                unbindUserId = VenlarkJson::strict_text(
                    VenlarkJson::required_member(record, "binddingUserId"));
                break;
            }
        }
        if (unbindUserId.empty()) {
            Log(kLogNormal, L"info", L"StartQuickLoginUnBind no binding bindingInfos={0}",
                VenlarkJson::dump_wide(bindings));
            base_ending(page);
            return;
        }
        context->dataRequest->params[L"unbindPlatformId"] = unbindPlatformId;
        context->dataRequest->params[L"unbindUserId"] = unbindUserId;
        context->pageRequest = std::move(page);
        QL::postTask(&QL::QuickLoginUnBind, std::move(context));
    });
}
