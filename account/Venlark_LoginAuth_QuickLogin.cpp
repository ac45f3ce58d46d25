// What the quick-login family shares: posting a request's task, reading a reply's triple, and
// answering the account page.
#include "account/Venlark_LoginAuth_QuickLogin.h"

#include <stdexcept>
#include <utility>

#include "core/LocaleRes.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"

namespace {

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
                // The entry owns the context from here; its argument is that context.
                [pending, entry](void*) { entry(pending->context.release()); }, argument);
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
