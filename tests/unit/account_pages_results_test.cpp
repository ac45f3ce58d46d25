// The results of the account pages' requests: binding and unbinding, the e-mail handlers'
// catch, and web authorisation with its poll.
#include <gtest/gtest.h>

#include "core/ThreadPool.h"
#include "net/UserInfo.h"
#include "tests/unit/account_pages_test_support.h"

using namespace pages_test;
using namespace std::chrono_literals;

namespace {

// Feeds prepared replies to the QuickLogin result handlers and checks the answer the page gets,
// how often its call is released and which bindings are stored afterwards. Some tests hand a reply
// straight to a handler; the poll tests let the code fetch it from the local server, which serves
// the sequences set in `script`. Results are read back from the recorder, the log, the server's
// request list and the recorded browser openings, so loops clear what they count between cases.
// kOldList is the stored list before a call; no reply uses its user id, so an untouched list can
// be told from a replaced one.
const std::string kOldList = R"([{"binddingPlatformId":"0231","binddingUserId":"OLD"}])";

class PageResults : public PagesFixture {
  protected:
    // The page's one answer, "" when none came.
    std::string pageAnswer() {
        auto answers = calls_of("page");
        EXPECT_LE(answers.size(), 1u);
        return answers.empty() ? std::string() : answers[0].text1;
    }
    static Json bindings() { return mSdkContext.mUserInfo().getBinddingInfo(); }
    static Json record(const std::string& platform, const std::string& user) {
        return Json{{"binddingPlatformId", platform},
                    {"binddingUserId", user},
                    {"originalPlatformId", "0003"},
                    {"originalUserId", "U-1"}};
    }
    // A context for "0330" that polls with `usage`, holding `page`.
    std::unique_ptr<QuickLoginRequestContext> pollContext(PageCall& page,
                                                          const std::wstring& usage = L"bind") {
        auto context = make_context(L"0330", &page);
        context->dataRequest->usage = usage;
        context->dataRequest->params[L"usage"] = usage;
        return context;
    }
    // Declared after the pages a test's polls hold: on every way out of the test the polls end
    // (unanswered) before their pages go.
    struct EndPollsFirst {
        ~EndPollsFirst() { stop_task_system(); }
    };
    // Waits until the n-th authorisation polls: its link opened, and when `inRequest` its first
    // poll request out.
    bool waitPolling(size_t n, bool inRequest) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (opened().size() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !inRequest || waitReceived("0079", n);
    }
    void poll(QuickLoginRequestContext* context, const std::wstring& usage = L"bind") {
        QuickLogin::StartRequestWebAuthCheckResult(context, L"https://auth.example/sign?x=1",
                                                   L"CODE-7", usage);
    }
};

// Bind and unbind share one table because both handlers must give the same answer and the same
// list for the same reply.
TEST_F(PageResults, BindAndUnbindResultsReplaceTheListOnlyOnReadableSuccess) {
    struct Case {
        const char* name;
        std::string reply;
        std::string answered;
        Json list;  // afterwards
        bool exceptionLine;
    };
    const Json old = Json::parse(kOldList);
    // The list changes only for status "0" with reset "1000" and a readable bindInfo: an empty
    // array clears it, a missing one leaves it alone. A readable reply passes its status and reset
    // on, and "1000" with status "0" turns the desc "done" into "[1000]success". A numeric user id
    // breaks off the update, so the old list stays whole and the page gets "[0]network_fail". A
    // numeric status leaves status and reset empty but keeps the reply's desc, giving "[]d".
    const std::vector<Case> cases = {
        {"empty", "", answer("1", "0", "network_fail"), old, false},
        {"success with a list",
         ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0488","bindingUserId":"V"}])"),
         answer("0", "1000", "success"), Json::array({record("0488", "V")}), false},
        {"success without a list", ok_reply(), answer("0", "1000", "success"), old, false},
        {"success with an empty list", ok_reply(R"(,"bindInfo":[])"),
         answer("0", "1000", "success"), Json::array(), false},
        {"entry without a platform is skipped",
         ok_reply(R"(,"bindInfo":[{"bindingUserId":"X"},)"
                  R"({"bindingPlatformId":"0325","bindingUserId":"T"}])"),
         answer("0", "1000", "success"), Json::array({record("0325", "T")}), false},
        {"numeric user id",
         ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0325","bindingUserId":5}])"),
         answer("1", "0", "network_fail"), old, true},
        {"reset 1001", triple("0", "1001", "taken"), answer("0", "1001", "taken"), old, false},
        {"status 1 with 1000", triple("1", "1000", "odd"), answer("1", "1000", "odd"), old, false},
        {"numeric status", R"({"desc":"d","status":0,"reset":"1000"})", answer("", "", "d"), old,
         true},
        {"not JSON", "<html>", answer("", "", "network_fail"), old, true},
    };
    for (bool unbind : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unbind ? " (unbind)" : " (bind)"));
            Recorder::get().clear();
            log.clear();
            setLoggedInUser();
            // Put back for each case, since a success before it has replaced the list.
            setBindings(kOldList);
            // Declared outside the block because the context points to it. The context is
            // destroyed at the block's end, and the release is counted after that.
            PageCall page;
            {
                auto context = make_context(L"0231", &page);
                if (unbind) {
                    QuickLogin::QuickLoginUnBindCheckResult(context.get(), W(c.reply));
                } else {
                    QuickLogin::QuickLoginBindCheckResult(context.get(), W(c.reply));
                }
            }
            EXPECT_EQ(pageAnswer(), c.answered);
            EXPECT_EQ(page.releases(), 1);
            EXPECT_EQ(bindings(), c.list);
            // Nothing is expanded inside a string literal, so the log line really contains the
            // words __FILE__ and __FUNCTION__.
            EXPECT_EQ(log.matching("[info]__FILE__ __FUNCTION__ exception e = ").size(),
                      c.exceptionLine ? 1u : 0u);
        }
    }
}

TEST_F(PageResults, BindTraceLineNamesTheHandlerAndMasksTokens) {
    // Tracing is on for the handler call alone; its lines stay in the log and are counted
    // afterwards.
    mTraceEnabled.store(true);
    PageCall page;
    {
        auto context = make_context(L"0231", &page);
        QuickLogin::QuickLoginUnBindCheckResult(
            context.get(), W(ok_reply(R"(,"tokenId":"TOKEN-IN-REPLY-SECRET-1")")));
    }
    mTraceEnabled.store(false);
    EXPECT_EQ(log.matching("[trace]Venlark_LoginAuth_QuickLogin::QuickLoginUnBindCheckResult,line=")
                  .size(),
              1u);
    expectNoLineShows({"TOKEN-IN-REPLY-SECRET-1"});
}

TEST_F(PageResults, WebAuthTraceLinesMaskTheCodeTheLinkAndTheOutcome) {
    const std::string code = "Qz7Xk2Vp9Lm4Rt";
    const std::string token = "Hb3Nw8Tf1Yc6Jd";
    mTraceEnabled.store(true);
    script.set("0079", ok_reply(R"(,"tokenId":")" + token + R"(","bindInfo":[])"));
    PageCall page;
    {
        auto context = pollContext(page);
        QuickLogin::RequestWebAuthUrlCheckResult(
            context.get(),
            W(ok_reply(R"(,"linkInfo":{"link":"https://auth.example/sign?code=)" + code +
                       R"(&x=1","code":")" + code + R"("})")),
            L"bind");
    }
    mTraceEnabled.store(false);
    ASSERT_EQ(received("0079").size(), 1u);
    EXPECT_EQ(log.matching("RequestWebAuthUrlCheckResult,line=").size(), 1u);
    EXPECT_EQ(log.matching("StartRequestWebAuthCheckResult,line=").size(), 1u);
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(shows_more_than_four(line.utf8, code)) << line.utf8;
        EXPECT_FALSE(shows_more_than_four(line.utf8, token)) << line.utf8;
    }
}

TEST_F(PageResults, EmailHandlersLeaveUnreadableRepliesToTheBaseEnding) {
    using Handler = void (*)(QuickLoginRequestContext*, const std::wstring&);
    const std::vector<Handler> handlers = {
        &QuickLogin::QuickLoginEmailBindCheckResult, &QuickLogin::QuickLoginEmailUnBindCheckResult,
        &QuickLogin::EmailSendVerifyCodeCheckResult, &QuickLogin::EmailModifyPasswordCheckResult};
    for (Handler handler : handlers) {
        Recorder::get().clear();
        setBindings(kOldList, L"keep@x.test");
        PageCall page;
        {
            auto context = make_context(L"0001", &page);
            context->dataRequest->params[L"email"] = L"new@x.test";
            handler(context.get(),
                    W(ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0231","bindingUserId":1}])")));
        }
        // The bind and unbind fail inside the list update; the others have read a success.
        const auto answers = calls_of("page");
        ASSERT_EQ(answers.size(), 1u);
        if (handler == &QuickLogin::QuickLoginEmailBindCheckResult ||
            handler == &QuickLogin::QuickLoginEmailUnBindCheckResult) {
            EXPECT_EQ(answers[0].code, 0);
            EXPECT_EQ(answers[0].text1, "<null>");
            EXPECT_EQ(mSdkContext.mUserInfo().get().emailAccount, L"keep@x.test");
            EXPECT_EQ(bindings(), Json::parse(kOldList));
        } else {
            EXPECT_EQ(answers[0].text1, answer("0", "1000", "success"));
        }
        EXPECT_EQ(page.releases(), 1);
    }
}

TEST_F(PageResults, ThePollWaitsBeforeEveryRequestAndBindsOnSuccess) {
    // SetUp() shortens the pause to 2 ms; zero brings back the built-in one, which the time checks
    // below need.
    venlark_testing::set_web_auth_poll_pause(0ms);  // the real pause
    setLoggedInUser();
    setBindings(kOldList);
    // The first request is told to wait with reset "1023", the second gets the binding, so exactly
    // two requests are expected.
    script.pendingThen("0079", 1,
                       ScriptedReply::text(ok_reply(
                           R"(,"bindInfo":[{"bindingPlatformId":"0231","bindingUserId":"F"}])")));
    PageCall page;
    auto context = pollContext(page);
    // Set only to prove below that it stays out of the request body.
    context->dataRequest->jsonParams[L"extend"] = Json::object();
    poll(context.get());
    const auto polls = received("0079");
    // These two sizes are asserted, not merely expected, because the elements are indexed next.
    ASSERT_EQ(polls.size(), 2u);
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].first, "https://auth.example/sign?x=1");
    // The pause comes before the first request as well, counted from the opening of the browser.
    // Only lower bounds are checked, so a slow machine does not fail the test.
    EXPECT_GE(polls[0].arrived - opened()[0].second, 1200ms);
    EXPECT_GE(polls[1].arrived - polls[0].arrived, 1200ms);
    // The body carries the code alone.
    const Json body = Json::parse(polls[0].json());
    EXPECT_EQ(body["code"], "CODE-7");
    EXPECT_FALSE(body.contains("usage"));
    EXPECT_FALSE(body.contains("extend"));
    EXPECT_EQ(pageAnswer(), answer("0", "1000", "success"));
    EXPECT_EQ(bindings(), Json::array({record("0231", "F")}));
    // The new binding also has to reach the list built for the page, where platform "0231" appears
    // under "fb".
    EXPECT_EQ(Json::parse(U(build_account_bind_list()))["data"]["binddingInfo"]["fb"]["bindstate"],
              "1");
    EXPECT_EQ(log.matching("[info]StartRequestWebAuthCheckResult try num=").size(), 2u);
}

TEST_F(PageResults, PollEndings) {
    const ScriptedReply garbage = ScriptedReply::text("garbage");
    const ScriptedReply bindOk = ScriptedReply::text(
        ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0488","bindingUserId":"V"}])"));
    // The server sends `pending` waiting replies, then `last`, then `tail`, and repeats the final
    // one for further requests.
    struct Case {
        const char* name;
        int pending;
        ScriptedReply last;
        std::vector<ScriptedReply> tail;  // after `last`
        size_t requests;
        std::string answered;
        bool bound;
    };
    // Tries count from 0, so two pending replies put the garbage at try 2, the third request. Up
    // to try 3 the poll goes on after an unreadable reply and a later success still binds, though
    // the page's answer stays "fail"; at try 4 it stops. A numeric status is just as unreadable,
    // so repeating it ends after tries 0 to 4, five requests. Waiting replies end after thirty
    // requests, an empty reply at once. A refusal puts the reply's desc where the reset stands,
    // giving "[denied]fail".
    const std::vector<Case> cases = {
        {"thirty pending",
         30,
         ScriptedReply::text(triple("1", "1023", "wait")),
         {},
         30,
         answer("1", "21145", "fail"),
         false},
        {"refused",
         1,
         ScriptedReply::text(triple("1", "2001", "denied")),
         {},
         2,
         answer("1", "denied", "fail"),
         false},
        {"empty", 2, ScriptedReply::text("", 500), {}, 3, answer("1", "21145", "fail"), false},
        {"garbage at try 2 goes on", 2, garbage, {bindOk}, 4, answer("1", "21145", "fail"), true},
        {"garbage at try 3 goes on", 3, garbage, {bindOk}, 5, answer("1", "21145", "fail"), true},
        {"garbage at try 4 stops", 4, garbage, {bindOk}, 5, answer("1", "21145", "fail"), false},
        {"numeric status",
         0,
         ScriptedReply::text(R"({"desc":"d","status":1,"reset":"1023"})"),
         {},
         5,
         answer("1", "21145", "fail"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::get().clear();
        // received() looks through everything the server has kept, so requests of the previous
        // case would be counted again.
        platform_.https().clearRequests();
        setBindings(kOldList);
        std::vector<ScriptedReply> replies(c.pending,
                                           ScriptedReply::text(triple("1", "1023", "wait")));
        replies.push_back(c.last);
        for (const auto& r : c.tail) replies.push_back(r);
        // Setting a sequence also restarts it at its first reply.
        script.set("0079", replies);
        PageCall page;
        {
            auto context = pollContext(page);
            poll(context.get());
        }
        EXPECT_EQ(received("0079").size(), c.requests);
        EXPECT_EQ(pageAnswer(), c.answered);
        EXPECT_EQ(page.releases(), 1);
        EXPECT_EQ(bindings() != Json::parse(kOldList), c.bound);
    }
}

TEST_F(PageResults, PollUsagesLoginAndOther) {
    mLoginType.store(0);
    script.set("0079", R"({"status":"0","reset":"1000","desc":"ok","uid":"U-G",)"
                       R"("tokenId":"TOKEN-GOOGLE-SECRET-2","loginType":"10","bindingMode":"1",)"
                       R"("userPlatformId":"0330","userInfo":{"id":"U-G","userName":"g"}})");
    {
        PageCall page;
        auto context = pollContext(page, L"login");
        poll(context.get(), L"login");
        EXPECT_EQ(pageAnswer(), answer("0", "1000", "success"));
    }
    ASSERT_EQ(calls_of("loginSuccess").size(), 1u);
    EXPECT_EQ(calls_of("loginSuccess")[0].text1, "TOKEN-GOOGLE-SECRET-2");
    EXPECT_EQ(mSdkContext.mUserInfo().get().userId, L"U-G");

    Recorder::get().clear();
    setBindings(kOldList);
    script.set("0079", ok_reply(R"(,"bindInfo":[])"));
    {
        PageCall page;
        auto context = pollContext(page, L"other");
        poll(context.get(), L"other");
        EXPECT_EQ(pageAnswer(), answer("0", "1000", "success"));
    }
    EXPECT_EQ(bindings(), Json::parse(kOldList));
}

TEST_F(PageResults, LinkRepliesThatStartNoPoll) {
    struct Case {
        const char* name;
        std::string reply;
        std::string answered;
        bool exceptionLine;
    };
    // Two kinds of failure are told apart. A readable reply without a usable link and code passes
    // on its status and puts its desc in place of the reset, as in "[done]fail". An empty or
    // unreadable reply, or a link that does not start as a web address, gives "[21145]fail"; of
    // these only the unreadable ones log an exception.
    const std::vector<Case> cases = {
        {"empty", "", answer("1", "21145", "fail"), false},
        {"no linkInfo", ok_reply(), answer("0", "done", "fail"), false},
        {"linkInfo not an object", ok_reply(R"(,"linkInfo":"x")"), answer("0", "done", "fail"),
         false},
        {"no code", ok_reply(R"(,"linkInfo":{"link":"https://a.test"})"),
         answer("0", "done", "fail"), false},
        {"refused", triple("1", "1003", "busy", R"(,"linkInfo":{"link":"https://a","code":"c"})"),
         answer("1", "busy", "fail"), false},
        {"numeric code", ok_reply(R"(,"linkInfo":{"link":"https://a.test","code":7})"),
         answer("1", "21145", "fail"), true},
        {"not JSON", "{", answer("1", "21145", "fail"), true},
        {"not a web link", ok_reply(R"(,"linkInfo":{"link":"file:///etc/passwd","code":"c"})"),
         answer("1", "21145", "fail"), false},
        {"a command line", ok_reply(R"(,"linkInfo":{"link":"-a https://x.test","code":"c"})"),
         answer("1", "21145", "fail"), false},
    };
    // A poll started by mistake would get a success here and change the page's answer.
    script.set("0079", ok_reply());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::get().clear();
        log.clear();
        PageCall page;
        {
            auto context = pollContext(page);
            QuickLogin::RequestWebAuthUrlCheckResult(context.get(), W(c.reply), L"bind");
        }
        EXPECT_EQ(pageAnswer(), c.answered);
        EXPECT_EQ(page.releases(), 1);
        EXPECT_EQ(log.matching("[info]__FILE__ __FUNCTION__ exception e = ").size(),
                  c.exceptionLine ? 1u : 0u);
    }
    // Neither record is cleared inside the loop, so one check at the end covers all the cases.
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(received("0079").empty());
}

TEST_F(PageResults, QuitEndsAPollPromptlyWithoutAnAnswer) {
    // With the long pause, the stop below falls into the wait after the first poll.
    venlark_testing::set_web_auth_poll_pause(0ms);  // the real pause
    script.set("0078", ok_reply(R"(,"linkInfo":{"link":"https://a.test/x","code":"c"})"));
    script.set("0079", triple("1", "1023", "wait"));
    PageCall page;
    ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::RequestWebAuthUrl, pollContext(page)));
    ASSERT_TRUE(platform_.https().waitForRequests(2, 5s));  // the link and the first poll
    // Thirty tries at 1200 ms or more would take over 36 seconds, so stopping within two shows
    // that the poll is cut short, not waited out.
    const auto before = std::chrono::steady_clock::now();
    stop_task_system();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    // The page gets no answer on quitting, yet its call must still be released once.
    EXPECT_EQ(page.replies(), 0);
    EXPECT_EQ(page.releases(), 1);
    EXPECT_EQ(received("0079").size(), 1u);
    // Balances the stop above, so the task system is running again when the fixture is torn down.
    init_task_system();
}

TEST_F(PageResults, ANewPollEndsTheOneBeforeWithAFailureAnswer) {
    struct Case {
        const char* name;
        std::chrono::milliseconds pause;
        ScriptedReply poll;  // every poll request's reply
    };
    ScriptedReply stalled = ScriptedReply::text(triple("1", "1023", "wait"));
    stalled.stallBeforeReply = true;
    const std::vector<Case> cases = {
        {"the older in its pause", 10s, ScriptedReply::text(triple("1", "1023", "wait"))},
        {"the older in its request", 2ms, stalled},
    };
    script.set("0078", ok_reply(R"(,"linkInfo":{"link":"https://a.test/x","code":"c"})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::get().clear();
        platform_.https().clearRequests();
        venlark_testing::set_web_auth_poll_pause(c.pause);
        script.set("0079", std::vector<ScriptedReply>{c.poll});
        init_task_system();
        PageCall first;
        PageCall second;
        PageCall third;
        const EndPollsFirst endPolls;
        ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::RequestWebAuthUrl, pollContext(first)));
        ASSERT_TRUE(waitPolling(1, c.pause < 1s));
        // Each newer authorisation's poll ends the one before it, which hears a failure.
        ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::RequestWebAuthUrl, pollContext(second)));
        // The answer, then the release once the older task has ended.
        ASSERT_TRUE(wait_slot("pageRelease", 5s));
        EXPECT_EQ(first.replies(), 1);
        EXPECT_EQ(calls_of("page")[0].text1, answer("1", "21145", "fail"));
        EXPECT_EQ(first.releases(), 1);
        ASSERT_TRUE(waitPolling(2, c.pause < 1s));
        ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::RequestWebAuthUrl, pollContext(third)));
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (second.replies() == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            Recorder::get().waitCalls(Recorder::get().calls().size() + 1, 20ms);
        }
        EXPECT_EQ(calls_of("page")[1].text1, answer("1", "21145", "fail"));
        EXPECT_EQ(third.replies(), 0) << "the newest still polls";
        // Quit ends the one that polls, without an answer.
        stop_task_system();
        EXPECT_EQ(third.replies(), 0);
        EXPECT_EQ(third.releases(), 1);
    }
}

TEST_F(PageResults, SixteenBindsLeaveThePoolToOtherPagesRequests) {
    // Long pauses: sixteen polls would sit in them holding every worker.
    venlark_testing::set_web_auth_poll_pause(10s);
    script.set("0078", ok_reply(R"(,"linkInfo":{"link":"https://a.test/x","code":"c"})"));
    script.set("0079", triple("1", "1023", "wait"));
    script.set("0073", ok_reply());
    constexpr int kBinds = static_cast<int>(venlark::threadpool::kMaxThreads);
    std::vector<std::unique_ptr<PageCall>> pages;
    PageCall email;
    const EndPollsFirst endPolls;
    for (int i = 0; i < kBinds; ++i) {
        pages.push_back(std::make_unique<PageCall>());
        ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::RequestWebAuthUrl, pollContext(*pages[i])));
    }
    ASSERT_TRUE(waitReceived("0078", kBinds));
    // All but the newest poll have ended, each with a failure answer.
    const auto until = std::chrono::steady_clock::now() + 5s;
    auto answered = [&] {
        int n = 0;
        for (const auto& page : pages) n += page->replies();
        return n;
    };
    while (answered() < kBinds - 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << answered() << " answered";
        Recorder::get().waitCalls(Recorder::get().calls().size() + 1, 20ms);
    }
    for (const Call& call : calls_of("page")) EXPECT_EQ(call.text1, answer("1", "21145", "fail"));
    // Another page's e-mail request goes out at once.
    auto context = make_context(L"0001", &email);
    context->dataRequest->params[L"email"] = L"a@x.test";
    context->dataRequest->params[L"usage"] = L"bind";
    ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::EmailSendVerifyCode, std::move(context)));
    EXPECT_TRUE(waitReceived("0073", 1, 3s));
    stop_task_system();
    EXPECT_EQ(answered(), kBinds - 1) << "the last poll ended with the quit, unanswered";
    for (const auto& page : pages) EXPECT_EQ(page->releases(), 1);
}

}  // namespace
