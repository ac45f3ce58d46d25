// What the quick-login family shares: posting a request's task, reading a reply's triple, and
// answering the account page.
#include "account/Venlark_LoginAuth_QuickLogin.h"

#include <stdexcept>
#include <utility>

#include "core/DataHelper.h"
#include "core/LocaleRes.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"

namespace {

// Deeper replies are masked whole rather than walked.
constexpr size_t kMaxMaskedDepth = 64;

bool is_secret_key(const std::string& key) {
    static const char* const kSecretKeys[] = {
        "tokenId",    "sessionId",   "deviceUniqueId",  "deviceUniqueID", "realName", "idNum",
        "loginToken", "bindTokenId", "activateTokenId", "userPwd",        "password", "token"};
    for (const char* secret : kSecretKeys) {
        if (key == secret) return true;
    }
    return false;
}

void mask_secrets(Json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (!is_secret_key(key)) {
                mask_secrets(member);
                continue;
            }
            std::wstring text;
            member = VenlarkJson::text(VenlarkJson::as_text(member, text) && !text.empty()
                                           ? DataHelper::MaskText(text)
                                           : std::wstring(L"******"));
        }
    } else if (value.is_array()) {
        for (Json& element : value) mask_secrets(element);
    }
}

// The pending task's hold on its context: the context goes with the task when the pool drops
// it unrun, and to the entry when it runs.
struct PendingContext {
    std::unique_ptr<QuickLoginRequestContext> context;
};

}  // namespace

bool Venlark_LoginAuth_QuickLogin::postTask(TaskEntry entry,
                                            std::unique_ptr<QuickLoginRequestContext> context) {
    auto pending = std::make_shared<PendingContext>();
    pending->context = std::move(context);
    void* argument = pending->context.get();
    const bool posted =
        run_guarded("info", "Venlark_LoginAuth_QuickLogin::postTask exception e = {}", [&] {
            post_task_with_arg(
                [pending, entry](void* arg) {
                    pending->context.release();
                    entry(arg);
                },
                argument);
        });
    // Refused: the context ends here, before the starter returns.
    if (!posted) pending->context.reset();
    return posted;
}

Json Venlark_LoginAuth_QuickLogin::readResultInfo(const std::wstring& reply, ResultInfo& info) {
    Json parsed;
    // The parser's own message would quote the reply.
    if (!VenlarkJson::try_parse(reply, parsed)) throw std::runtime_error("reply is not JSON");
    info.desc = VenlarkJson::strict_text(VenlarkJson::required_member(parsed, "desc"));
    info.status = VenlarkJson::strict_text(VenlarkJson::required_member(parsed, "status"));
    info.reset = VenlarkJson::strict_text(VenlarkJson::required_member(parsed, "reset"));
    return parsed;
}

std::wstring Venlark_LoginAuth_QuickLogin::maskedReply(const std::wstring& reply) {
    std::wstring text = reply;
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (text.empty()) return text;
    Json parsed;
    if (!VenlarkJson::try_parse(text, parsed) ||
        !VenlarkJson::depth_at_most(parsed, kMaxMaskedDepth)) {
        return DataHelper::MaskText(text);
    }
    mask_secrets(parsed);
    return VenlarkJson::dump_wide(parsed);
}

void Venlark_LoginAuth_QuickLogin::ProcessCallBack(QuickLoginRequestContext* context,
                                                   std::wstring status, std::wstring reset,
                                                   std::wstring desc) {
    if (context == nullptr || !context->pageRequest) return;
    run_guarded("info", "Venlark_LoginAuth_QuickLogin::ProcessCallBack exception e = {}", [&] {
        desc = LocaleRes::getErrorCodeText(reset, desc);
        Json answer = Json::object();
        answer["desc"] = VenlarkJson::text(L"[" + reset + L"]" + desc);
        answer["reset"] = VenlarkJson::text(reset);
        answer["status"] = VenlarkJson::text(status);
        context->pageRequest.replyJson(VenlarkJson::dump_wide(answer));
        context->pageRequest.release();
    });
}
