// The account pages' calls into the SDK: "get_page_data", and the binding, unbinding and login
// with another platform's account or with an e-mail account. Every call is answered at most once
// and released exactly once: here, or by the request it starts.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "view/Venlark_Account_Bind_List.h"
#include "view/Venlark_Page_Data.h"
#include "view/browser_sdk_ui_callback.h"

namespace {

using QL = Venlark_LoginAuth_QuickLogin;

const wchar_t* const kCallName = L"browser_sdk_ui_callback::js_call_native";
const wchar_t* const kSendName = L"browser_sdk_ui_callback::js_send_native";

// The part after the last '/', so "view/a.cpp" gives "a.cpp"; a path without one is kept whole.
std::wstring source_file_name() {
    const char* path = __FILE__;
    const char* slash = std::strrchr(path, '/');
    return DataHelper::Utf8ToWide(slash != nullptr ? slash + 1 : path);
}

void log_page_line(const std::wstring& where, const wchar_t* function, int line,
                   const std::wstring& text) noexcept {
    try {
        Log(kLogError, L"info", L"{0}::{1},line={2},DataHelper::TryParseJson faild,string={3}",
            where, function, line, text);
    } catch (...) {
    }
}

// Has its own try although log_page_line() does not throw: building the arguments can, and an
// exception leaving a noexcept function would end the process.
void log_call_failure(int line, const std::string& message) noexcept {
    try {
        log_page_line(source_file_name(), kCallName, line, DataHelper::Utf8ToWide(message));
    } catch (...) {
    }
}

// Changes ASCII letters only, independent of the locale, so "Login_Bind" matches "login_bind" in
// the comparisons below.
std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// Gives the member as a JSON string even when it was a number, so 12 becomes "12"; a missing key
// throws and ends the whole action.
Json text_value(const Json& object, const char* key) {
    return VenlarkJson::text(page_field_text(object, key));
}

// One page call while the bridge holds it.
struct PageCall {
    // Also tells js_call_native() whether it must end the call: once released, detached or moved
    // away, this tests false and the base ending is skipped.
    Venlark_Page_Request page;
    std::wstring action;    // lower case
    std::wstring platform;  // lower case
    Json data;
    bool closeWindow = false;
};

std::unique_ptr<QuickLoginRequestContext> make_context(const std::wstring& platformCode) {
    return std::make_unique<QuickLoginRequestContext>(platformCode, empty_quick_login_callbacks());
}

// Releases the call itself, so no base ending follows. If building the list throws, the call is
// still held and gets the code 0 ending instead.
void answer_page_data(PageCall& call) {
    if (call.page.canReply()) {
        const std::wstring list = build_account_bind_list();
        if (TraceOn()) Log(kLogNormal, L"info", L"BinddingInfos={0}", list);
        call.page.replyJson(list);
    }
    call.page.release();
}

void google_action(PageCall& call) {
    if (call.action == L"unbind") {
        Venlark_Statics::StartQuickLoginUnBind(L"0330", Json(), nullptr);
    } else if (call.action == L"bind" || call.action == L"login_bind") {
        const std::wstring usage = call.action == L"bind" ? L"bind" : L"login";
        auto context = make_context(L"0330");
        GetDataRequest& record = *context->dataRequest;
        record.usage = usage;
        record.params[L"usage"] = usage;
        record.params[L"thirdPlatformId"] = L"0330";
        UserInfo::Fields user;
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            user = mSdkContext.mUserInfo().get();
        }
        record.jsonParams[L"extend"] = {
            {"tokenId", VenlarkJson::text(user.tokenId)},
            {"originalUserPlatformId", VenlarkJson::text(user.userPlatformId)},
            {"originalUserId", VenlarkJson::text(user.userId)}};
        QL::postTask(&QL::RequestWebAuthUrl, std::move(context));
    }
    call.closeWindow = true;
}

// fb, twitter and vk.
void other_platform_action(PageCall& call, const wchar_t* code) {
    const bool fb = call.platform == L"fb";
    const bool vk = call.platform == L"vk";
    // Twitter and vk unbind before the token is read, so they work without one; fb must first pass
    // the token parse below.
    if (call.action == L"unbind" && !fb) {
        Venlark_Statics::StartQuickLoginUnBind(code, Json(), call.page.detach());
        return;
    }
    Json sdkParams = Json::object();
    // vk gives its token as plain text. For fb and twitter the "token" member is itself JSON held
    // in a string, such as {"Uid":"7"}, so it needs a second parse.
    if (vk) {
        sdkParams["accessToken"] = text_value(call.data, "token");
    } else {
        Json token;
        if (!VenlarkJson::try_parse(page_field_text(call.data, "token"), token)) {
            // Nothing starts, and the page must not hear "ok".
            log_call_failure(__LINE__, "token is not JSON");
            return;
        }
        if (call.action == L"unbind") {
            Venlark_Statics::StartQuickLoginUnBind(code, Json(), call.page.detach());
            return;
        }
        if (fb) {
            sdkParams["accessToken"] = text_value(token, "accessToken");
            sdkParams["Uid"] = text_value(token, "Uid");
            sdkParams["NickName"] = text_value(token, "NickName");
        } else {
            sdkParams["id"] = text_value(token, "user_id");
            sdkParams["tokenSecret"] = text_value(token, "oauth_token_secret");
            sdkParams["token"] = text_value(token, "oauth_token");
        }
    }
    if (call.action == L"bind") {
        Venlark_Statics::StartQuickLoginBind(code, std::move(sdkParams), call.page.detach());
    } else if (call.action == L"login_bind") {
        Venlark_Statics::StartQuickLoginByOpenId(code, std::move(sdkParams), call.page.detach());
    }
}

// Fills the parameters and picks the task for one e-mail action. The page call stays in `call`
// until the context is complete, so a missing field that throws on the way, or an unknown action,
// still gets the base ending.
void email_action(PageCall& call) {
    const std::wstring email =
        VenlarkJson::strict_text(VenlarkJson::required_member(call.data, "email"));
    auto context = make_context(L"0001");
    auto& params = context->dataRequest->params;
    params[L"email"] = email;
    QL::TaskEntry entry = nullptr;
    bool logoutFirst = false;
    if (call.action == L"bind") {
        params[L"password"] = page_field_text(call.data, "password");
        params[L"verifyCode"] = page_field_text(call.data, "verify_code");
        entry = &QL::QuickLoginEmailBind;
    } else if (call.action == L"unbind") {
        params[L"verifyCode"] = page_field_text(call.data, "verify_code");
        entry = &QL::QuickLoginEmailUnBind;
    } else if (call.action == L"login_bind") {
        // Every field is read before the logout, so a malformed call logs nobody out.
        params[L"password"] = page_field_text(call.data, "password");
        entry = &QL::QuickLoginByEmailAccount;
        logoutFirst = true;
    } else if (call.action == L"get_verify_code") {
        params[L"usage"] = page_field_text(call.data, "usage");
        entry = &QL::EmailSendVerifyCode;
    } else if (call.action == L"modify_password") {
        params[L"oldPassword"] = page_field_text(call.data, "oldPassword");
        params[L"newPassword"] = page_field_text(call.data, "newPassword");
        entry = &QL::EmailModifyPassword;
    } else if (call.action == L"reset_password") {
        // Shares the task of "get_verify_code" but fixes `usage`, which the page chooses there.
        params[L"usage"] = L"resetpwd";
        entry = &QL::EmailSendVerifyCode;
    } else {
        return;
    }
    if (logoutFirst) Venlark_Statics::Logout();
    // From here the context is responsible for the call, and js_call_native() finds `call.page`
    // empty.
    context->pageRequest = std::move(call.page);
    // A refused post ends the context, which gives the page call the base ending.
    QL::postTask(entry, std::move(context));
}

// "get_page_data" is matched before the platform, so it works with any platform text. An unknown
// platform starts nothing and leaves the call to the base ending.
void dispatch(PageCall& call) {
    if (call.action == L"get_page_data") {
        answer_page_data(call);
    } else if (call.platform == L"google") {
        google_action(call);
    } else if (call.platform == L"fb") {
        other_platform_action(call, L"0231");
    } else if (call.platform == L"twitter") {
        other_platform_action(call, L"0325");
    } else if (call.platform == L"vk") {
        other_platform_action(call, L"0488");
    } else if (call.platform == L"email") {
        email_action(call);
    }
}

// replyEmpty() sends nothing when an answer already went out, so this also suits an action that
// failed after replying. The release follows even if the reply throws.
void base_ending(Venlark_Page_Request& page) noexcept {
    try {
        page.replyEmpty();
    } catch (...) {
    }
    page.release();
}

}  // namespace

void browser_sdk_ui_callback::js_call_native(sdk_ui_callback* self, sdk_ui_request* request) {
    PageCall call;
    call.page = Venlark_Page_Request(request);
    // A page still open once quit began starts nothing (no logout, no request, no window
    // command): its call is only released.
    if (sdk_quitting()) return;
    bool readable = false;
    try {
        const bool enoughArgs =
            request != nullptr && request->argc >= 4 && request->argv != nullptr;
        const bool dataGiven = enoughArgs && request->argv[2] != nullptr;
        const std::wstring dataText = dataGiven ? call.page.arg(2) : std::wstring();
        readable = dataGiven && DataHelper::TryParseJson(dataText, call.data);
        if (!readable) {
            log_page_line(L"browser_sdk_ui_callback", kCallName, __LINE__,
                          page_data_for_log(dataText));
        }
    } catch (...) {
        readable = false;
    }
    if (readable) {
        const std::optional<std::string> failure = failure_of([&] {
            call.action = lower(call.page.arg(0));
            call.platform = lower(call.page.arg(1));
            dispatch(call);
        });
        if (failure) {
            call.closeWindow = false;
            log_call_failure(__LINE__, *failure);
        }
    }
    if (call.page) base_ending(call.page);
    if (call.closeWindow && self != nullptr && self->ui_command != nullptr) {
        // The UI library may free the object inside this call: nothing touches it afterwards.
        auto command = self->ui_command;
        void* context = self->ui_context;
        command(context, u"close", u"");
    }
}

// Parses the message only to log one that cannot be read; the data goes no further.
void browser_sdk_ui_callback::js_send_native(sdk_ui_callback*, sdk_ui_request* request) {
    Venlark_Page_Request message(request);
    try {
        const bool given = request != nullptr && request->argc >= 3 && request->argv != nullptr &&
                           request->argv[2] != nullptr;
        const std::wstring dataText = given ? message.arg(2) : std::wstring();
        Json data;
        if (!given || !DataHelper::TryParseJson(dataText, data)) {
            log_page_line(source_file_name(), kSendName, __LINE__, page_data_for_log(dataText));
        }
    } catch (...) {
    }
    message.release();
}
