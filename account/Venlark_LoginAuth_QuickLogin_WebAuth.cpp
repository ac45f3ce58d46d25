// Web authorisation of a google account: the platform hands out a link and a code, the link
// opens in the system browser, and the outcome is polled for until it is known. One poll runs at
// a time: a newer authorisation ends the one before it, so that polls never hold the pool.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "account/QuickLoginPageResult.h"
#include "account/Venlark_LoginAuth_Reply.h"
#include "core/DataHelper.h"
#include "core/StopSignal.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "net/GetDataRequest.h"
#include "net/Venlark_GetData.h"
#include "platform/Platform.h"

namespace {

using QL = Venlark_LoginAuth_QuickLogin;
using VenlarkJson::optional_member;
using VenlarkJson::required_member;
using VenlarkJson::strict_text;

// Each try is preceded by the pause, so 30 tries at 1200 ms mean at least 36 s of waiting, request
// time not counted, before the poll gives up.
constexpr int kPollTries = 30;
// Exceptions on these first tries let the poll go on.
constexpr int kForgivenTries = 4;
constexpr std::chrono::milliseconds kPollPause{1200};
// Loaded afresh before every wait, so a new value takes effect at the next pause of a poll already
// running; atomic because the setter may be on another thread.
std::atomic<int64_t> pollPauseMs{kPollPause.count()};

// The fixed failure answer, for ends where no readable server status can be passed on: a refused
// link, an empty reply, an exception or a poll that ran out of tries.
void answer_fail(QuickLoginRequestContext* context) {
    QL::ProcessCallBack(context, L"1", L"21145", L"fail");
}

std::mutex g_pollMutex;
// The stop of the poll that runs now; empty when none runs.
std::shared_ptr<StopSignal::Source> g_runningPoll;

// One poll's turn, for as long as it lives on the polling worker: taking it ends the poll before
// (its wait or request in flight ends at once); a newer poll's turn ends this one the same way.
class PollTurn {
  public:
    PollTurn() : stop_(std::make_shared<StopSignal::Source>()) {
        std::shared_ptr<StopSignal::Source> older;
        {
            std::lock_guard<std::mutex> lock(g_pollMutex);
            older = std::exchange(g_runningPoll, stop_);
        }
        if (older) StopSignal::instance().request_stop(*older);
    }
    ~PollTurn() {
        std::lock_guard<std::mutex> lock(g_pollMutex);
        if (g_runningPoll == stop_) g_runningPoll.reset();
    }
    PollTurn(const PollTurn&) = delete;
    PollTurn& operator=(const PollTurn&) = delete;

    // The pause before a request; true when it ended early (quit, or a newer poll).
    bool pause() {
        const StopSignal::ThreadScope carried(stop_);
        return StopSignal::instance().wait_for(std::chrono::milliseconds(pollPauseMs.load()));
    }
    std::wstring request(GetDataRequest& record) {
        const StopSignal::ThreadScope carried(stop_);
        return Venlark_GetData::getdata(START_REQUEST_WEB_AUTH, &record);
    }
    bool replaced() const { return stop_->requested(); }

  private:
    std::shared_ptr<StopSignal::Source> stop_;
};

// Stop means the page has had its answer from this reply; Next means nothing was sent and another
// try is due.
enum class PollStep { Next, Stop };

// One poll reply. Throws on a reply that cannot be read or a failed binding update.
PollStep apply_poll_reply(QuickLoginRequestContext* context, const std::wstring& reply,
                          const std::wstring& usage) {
    ResultInfo info;
    // Preset before the read, so this text is what the page gets when readResultInfo leaves the
    // description alone.
    info.desc = L"network_fail";
    const Json parsed = QL::readResultInfo(reply, info);
    if (info.succeeded()) {
        // The work for the usage comes before the success answer: if it throws, no success goes
        // out and the poll loop's catch takes over. A usage other than these two gets the answer
        // alone.
        if (usage == L"bind") {
            update_binding_list_from(parsed);
        } else if (usage == L"login") {
            // The login type is given as 10, quick login, and not taken from the shared
            // mLoginType.
            QL::QuickLoginByOpenIdCheckResult(context, reply, 10);
        }
        QL::ProcessCallBack(context, info.status, info.reset, L"success");
        return PollStep::Stop;
    }
    // Just this pair keeps the poll alive. Status "1" with any other reset value falls through and
    // ends it with the server's own status and description.
    if (info.status == L"1" && info.reset == L"1023") return PollStep::Next;
    QL::ProcessCallBack(context, info.status, info.desc, L"fail");
    return PollStep::Stop;
}

}  // namespace

void Venlark_LoginAuth_QuickLogin::RequestWebAuthUrl(void* arg) {
    run_quick_login_page_task(
        arg, REQUEST_WEB_AUTH_URL, "Venlark_LoginAuth_QuickLogin::RequestWebAuthUrl",
        [](QuickLoginRequestContext* context, const std::wstring& reply) {
            QL::RequestWebAuthUrlCheckResult(context, reply, context->dataRequest->usage);
        });
}

void Venlark_LoginAuth_QuickLogin::RequestWebAuthUrlCheckResult(QuickLoginRequestContext* context,
                                                                const std::wstring& reply,
                                                                const std::wstring& usage) {
    if (quick_login_cut_short_by_quit()) return;
    if (TraceOn()) {
        Log(kLogNormal, L"trace", L"{0},line={1},data={2}",
            L"Venlark_LoginAuth_QuickLogin::RequestWebAuthUrlCheckResult", __LINE__,
            web_auth_reply_for_log(reply));
    }
    if (reply.empty()) {
        answer_fail(context);
        return;
    }
    ResultInfo info;
    info.desc = L"network_fail";
    const std::optional<std::string> failure = failure_of([&] {
        const Json parsed = readResultInfo(reply, info);
        const Json* linkInfo = optional_member(parsed, "linkInfo");
        if (info.succeeded() && linkInfo != nullptr && linkInfo->is_object() &&
            linkInfo->contains("link") && linkInfo->contains("code")) {
            std::wstring code = strict_text(required_member(*linkInfo, "code"));
            std::wstring link = strict_text(required_member(*linkInfo, "link"));
            StartRequestWebAuthCheckResult(context, link, std::move(code), usage);
            return;
        }
        ProcessCallBack(context, info.status, info.desc, L"fail");
    });
    if (!failure) return;
    LogErrorA("info", "__FILE__ __FUNCTION__ exception e = {}", *failure);
    answer_fail(context);
}

void Venlark_LoginAuth_QuickLogin::StartRequestWebAuthCheckResult(QuickLoginRequestContext* context,
                                                                  const std::wstring& link,
                                                                  std::wstring code,
                                                                  const std::wstring& usage) {
    // The authorisation the user started last is the one polled for: the poll before ends here,
    // before the browser shows the new link.
    PollTurn turn;
    // Only http(s) links reach the browser; a refused one starts no poll.
    if (!venlark::platform::open_url_in_browser(DataHelper::WideToUtf8(link))) {
        LogA(kLogError, "info", "StartRequestWebAuthCheckResult link refused");
        answer_fail(context);
        return;
    }
    GetDataRequest& record = *context->dataRequest;
    record.params.clear();
    record.jsonParams.clear();
    record.params[L"code"] = std::move(code);
    // Quit ends the poll with no answer; a newer poll ends it with a failure.
    auto ended = [&] {
        if (quick_login_cut_short_by_quit()) return true;
        if (!turn.replaced()) return false;
        answer_fail(context);
        return true;
    };
    for (int attempt = 0; attempt < kPollTries; ++attempt) {
        const bool cutShort = turn.pause();
        if (ended() || cutShort) return;
        Log(kLogNormal, L"info", L"StartRequestWebAuthCheckResult try num={0}", attempt);
        const std::wstring reply = turn.request(record);
        if (ended()) return;
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"{0},line={1},response={2}",
                L"Venlark_LoginAuth_QuickLogin::StartRequestWebAuthCheckResult", __LINE__,
                web_auth_reply_for_log(reply));
        }
        if (reply.empty()) {
            answer_fail(context);
            return;
        }
        PollStep step = PollStep::Stop;
        const std::optional<std::string> failure =
            failure_of([&] { step = apply_poll_reply(context, reply, usage); });
        if (!failure) {
            if (step == PollStep::Stop) return;
            continue;
        }
        LogErrorA("info", "__FILE__ __FUNCTION__ exception e = {}", *failure);
        answer_fail(context);
        if (attempt >= kForgivenTries) return;
    }
    // Still pending after the last try: the page must not wait for ever.
    answer_fail(context);
}

void venlark_testing::set_web_auth_poll_pause(std::chrono::milliseconds pause) {
    pollPauseMs.store(pause.count() > 0 ? pause.count() : kPollPause.count());
}
