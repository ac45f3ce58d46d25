// The login result of the quick-login family (open-id, channel quick login, e-mail account) and
// what the family shares: the request context, its task, and the page answer.
#include <atomic>
#include <chrono>

#include "core/StopSignal.h"
#include "net/UserInfo.h"
#include "net/Venlark_GetData.h"
#include "tests/unit/quick_login_test_support.h"

using namespace quick_test;
using namespace std::chrono_literals;

namespace {

// Distinct enough to be searched for in the log without a chance match.
const std::string kToken = "TOKEN-OPENID-SECRET-7";

// The two user ids differ on purpose: U-INFO shows that the full path read userInfo, U-REPLY that
// the short path read the top level. The extra text goes in after userInfo and so has to begin
// with a comma.
std::string success_reply(const std::string& loginType = "10", const std::string& extra = "") {
    return R"({"status":"0","reset":"1000","desc":"ok","uid":"U-REPLY","tokenId":")" + kToken +
           R"(","loginType":")" + loginType +
           R"(","bindingMode":"2","userPlatformId":"0231","userInfo":{"id":"U-INFO",)"
           R"("userName":"fbuser","email":"fb@x.test"})" +
           extra + "}";
}

// The caller passes desc as the page should get it, with the reset in brackets in front, for
// example [1000]success.
std::string page_text(const std::string& status, const std::string& reset,
                      const std::string& desc) {
    Json answer = {{"desc", desc}, {"reset", reset}, {"status", status}};
    return VenlarkJson::dump(answer);
}

class LoginResultTest : public QuickLoginFixture {
  protected:
    void SetUp() override {
        QuickLoginFixture::SetUp();
        // Without localised texts the page gets the wording of the reply, which the expected
        // answers here rely on. Tests that want localised wording load it themselves.
        venlark_testing::reset_locale_res();
    }

    enum class Kind { OpenId, Quick, Email };
    // Runs the result of `kind` on this thread with a fresh context and, but for the channel's
    // quick login, a page call; the context ends afterwards, as its caller frees it.
    void run(Kind kind, const std::string& reply, int loginType = 10) {
        page_ = std::make_unique<PageCall>();
        auto context = make_context(L"0231", kind == Kind::Quick ? nullptr : page_.get());
        const std::wstring text = W(reply);
        switch (kind) {
            case Kind::OpenId:
                QuickLogin::QuickLoginByOpenIdCheckResult(context.get(), text, loginType);
                break;
            case Kind::Quick:
                QuickLogin::QuickLoginCheckResult(context.get(), text, loginType);
                break;
            case Kind::Email:
                QuickLogin::QuickLoginByEmailAccountCheckResult(context.get(), text, loginType);
                break;
        }
    }
    void setUser(const std::wstring& userId, const std::wstring& deviceId = L"") {
        mSdkContext.mUserInfo().update([&](UserInfo::Fields& f) {
            f.userId = userId;
            f.tokenId = L"OLD-TOKEN";
            f.deviceUniqueId = deviceId;
        });
    }
    std::string pageAnswer() {
        auto answers = calls_of("page");
        return answers.empty() ? "<none>" : answers.back().text1;
    }
    static void clearEvents() {
        try {
            Venlark_SQLiteOpenHelper::ExecSql(L"DELETE FROM Statistics_Info_Table");
        } catch (const std::exception&) {
        }
    }

    std::unique_ptr<PageCall> page_;
};

}  // namespace

TEST_F(LoginResultTest, PageIsAnsweredOnceAndReleased) {
    {
        // Without a page call the answer has nowhere to go and must be dropped quietly.
        auto context = make_context(L"0001");
        QuickLogin::ProcessCallBack(context.get(), L"0", L"1000", L"success");
    }
    EXPECT_TRUE(Recorder::get().calls().empty());

    PageCall page;
    {
        auto context = make_context(L"0001", &page);
        QuickLogin::ProcessCallBack(context.get(), L"0", L"1000", L"success");
        // Answering takes the page call out of the context. The second answer below therefore
        // finds nothing to send to, and freeing the context does not add the base ending.
        EXPECT_FALSE(context->pageRequest);
        QuickLogin::ProcessCallBack(context.get(), L"1", L"0", L"again");
    }
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"page", "pageRelease"}));
    // A real answer carries code 1, while the ending of an unanswered page carries 0.
    EXPECT_EQ(calls_of("page").at(0).code, 1);
    EXPECT_EQ(calls_of("page").at(0).text1,
              R"({"desc":"[1000]success","reset":"1000","status":"0"})");
    EXPECT_EQ(page.replies(), 1);
    EXPECT_EQ(page.releases(), 1);

    Recorder::get().clear();
    // Built so that no answer is recorded for it; the release must come all the same.
    PageCall silent(false);
    {
        auto context = make_context(L"0001", &silent);
        QuickLogin::ProcessCallBack(context.get(), L"1", L"0", L"network_fail");
    }
    EXPECT_EQ(slot_order(), std::vector<std::string>{"pageRelease"});
    EXPECT_EQ(silent.releases(), 1);
}

TEST_F(LoginResultTest, PageDescIsTheResetWithItsLocalisedText) {
    useLocalisedTexts();
    PageCall page;
    {
        auto context = make_context(L"0001", &page);
        // The localised text for 2001 takes the place of the wording passed in, and the reset is
        // still put in front of it.
        QuickLogin::ProcessCallBack(context.get(), L"1", L"2001", L"reply text");
    }
    EXPECT_EQ(pageAnswer(), page_text("1", "2001", "[2001]账号不存在"));
}

TEST_F(LoginResultTest, UnansweredPageGetsTheBaseEndingExceptAtQuit) {
    PageCall page;
    // Freeing a context whose page was not answered ends the call with code 0 and no text, and
    // then releases it.
    make_context(L"0001", &page).reset();
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"page", "pageRelease"}));
    EXPECT_EQ(calls_of("page").at(0).code, 0);
    EXPECT_EQ(calls_of("page").at(0).text1, "<null>");

    // No pool yet: the starter's refused post ends the page call with the base ending.
    stop_task_system();
    // Stopping the pool leaves the process looking as if it were quitting. Both marks are taken
    // back, so that the refused post is judged as one made before the start and the page still
    // gets its ending.
    StopSignal::instance().reset();
    mBackgroundStop.store(false);
    Recorder::get().clear();
    PageCall refused;
    // The refused task's context is already freed when postTask returns, so the page can be
    // checked without waiting.
    EXPECT_FALSE(
        QuickLogin::postTask(&QuickLogin::QuickLoginByDevice, make_context(L"0001", &refused)));
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"page", "pageRelease"}));
    EXPECT_EQ(refused.releases(), 1);
    EXPECT_FALSE(log.matching("[info]Venlark_LoginAuth_QuickLogin::postTask exception e = commit "
                              "on ThreadPool is stopped.")
                     .empty());

    // At quit the page hears nothing, but the call is still released.
    StopSignal::instance().request_stop();
    // The post is refused as before. The one difference is the stop signal set above, which holds
    // back the ending but not the release.
    Recorder::get().clear();
    PageCall quitting;
    EXPECT_FALSE(
        QuickLogin::postTask(&QuickLogin::QuickLoginByDevice, make_context(L"0001", &quitting)));
    EXPECT_EQ(slot_order(), std::vector<std::string>{"pageRelease"});
    // Brings back the pool that this test stopped.
    init_task_system();
}

TEST_F(LoginResultTest, EmptyReplyIsANetworkFailure) {
    run(Kind::OpenId, "");
    // The game hears of the failure before the page does, and the release comes last.
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"loginFail", "page", "pageRelease"}));
    EXPECT_EQ(calls_of("loginFail").at(0).code, -3);
    EXPECT_EQ(calls_of("loginFail").at(0).text1,
              R"({"code":"-3","desc":"","message":"network_fail"})");
    // There is no reply to take a status or a reset from, so the page gets 1 and 0 with the
    // general failure text.
    EXPECT_EQ(pageAnswer(), page_text("1", "0", "[0]network_fail"));
}

TEST_F(LoginResultTest, FullPathLogsOutThenReportsTheSuccessThenAnswersThePage) {
    mSdkContext.mRoleInfo.setRoleId(L"R1");
    run(Kind::OpenId, success_reply());
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"logout", "loginSuccess", "loginResult",
                                                      "page", "pageRelease"}));
    const Call success = calls_of("loginSuccess").at(0);
    EXPECT_EQ(success.text1, kToken);
    EXPECT_EQ(success.text2, "U-INFO");
    EXPECT_EQ(Json::parse(calls_of("loginResult").at(0).text1)["userinfo"], "U-INFO");
    EXPECT_EQ(pageAnswer(), page_text("0", "1000", "[1000]success"));
    const UserInfo::Fields user = mSdkContext.mUserInfo().get();
    EXPECT_EQ(user.userId, L"U-INFO");
    EXPECT_EQ(user.tokenId, W(kToken));
    EXPECT_EQ(user.userName, L"fbuser");
    EXPECT_EQ(user.email, L"fb@x.test");
    EXPECT_EQ(user.userPlatformId, L"0231");
    EXPECT_EQ(mSdkContext.mRoleInfo.get().roleId, L"");
    EXPECT_EQ(current_binding_mode(), L"2");
    EXPECT_TRUE(mUserLoginSuccess.load());
    EXPECT_TRUE(heartbeatStarted());
    expectNoLineShows({kToken});
}

TEST_F(LoginResultTest, ShortPathReportsTheReplyUidWithoutAToken) {
    setUser(L"U-OLD");
    run(Kind::OpenId, success_reply(), 1);
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"logout", "loginSuccess", "loginResult",
                                                      "page", "pageRelease"}));
    EXPECT_EQ(calls_of("loginSuccess").at(0).text1, "");
    EXPECT_EQ(calls_of("loginSuccess").at(0).text2, "U-REPLY");
    EXPECT_EQ(pageAnswer(), page_text("0", "1000", "[1000]success"));
    EXPECT_EQ(mSdkContext.mUserInfo().getTokenId(), L"");
    EXPECT_EQ(mSdkContext.mUserInfo().getUserId(), L"U-REPLY");
    EXPECT_TRUE(mUserLoginSuccess.load());
    EXPECT_FALSE(heartbeatStarted());
}

TEST_F(LoginResultTest, ANewDeviceIdOfElevenCharactersOrMoreIsKept) {
    struct Case {
        std::string member;  // JSON of "deviceUniqueId"
        std::wstring inUse;
        std::wstring stored;
    };
    const std::vector<Case> cases = {
        {R"("SHORT-ID10")", L"CURRENT-ID-001", L"KEPT-ROW"},
        {R"("CURRENT-ID-001")", L"CURRENT-ID-001", L"KEPT-ROW"},
        {R"("NEW-DEVICE-11")", L"NEW-DEVICE-11", L"NEW-DEVICE-11"},
        {"12345678901", L"12345678901", L"12345678901"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        Db::setUserData(L"User", L"DeviceUniqueId", L"KEPT-ROW");
        setUser(L"U-OLD", L"CURRENT-ID-001");
        run(Kind::OpenId, success_reply("10", R"(,"deviceUniqueId":)" + c.member));
        EXPECT_EQ(mSdkContext.mUserInfo().getDeviceUniqueId(), c.inUse);
        EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), c.stored);
    }
    // The channel's quick login keeps the id it sent.
    setUser(L"U-OLD", L"CURRENT-ID-001");
    run(Kind::Quick, success_reply("10", R"(,"deviceUniqueId":"NEW-DEVICE-12")"));
    EXPECT_EQ(mSdkContext.mUserInfo().getDeviceUniqueId(), L"CURRENT-ID-001");
}

TEST_F(LoginResultTest, LoginTypeChoosesTheAccountEvent) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"1", {"account-register"}},
        {"2", {"account-register"}},
        {"10", {"account-login"}},
        {"11", {"account-login"}},
        {"3", {}},
    };
    for (const auto& [type, keys] : cases) {
        SCOPED_TRACE(type);
        clearEvents();
        run(Kind::OpenId, success_reply(type));
        EXPECT_EQ(stored_event_keys(), keys);
        EXPECT_EQ(mSdkContext.mUserInfo().getLoginType(), W(type));
    }
}

TEST_F(LoginResultTest, ClosedAccountEitherFailsTheLoginOrAsksTheGameToExit) {
    struct Case {
        Kind kind;
        std::string members;
        const char* message;  // null: the exit notice instead of a login failure
    };
    const char* closure = "venlark_account_closure_customer_service_msg";
    // A login failure needs both isConfigured with the value 1 and a uid. If either is missing, or
    // isConfigured is 0, the game gets the exit notice instead. The quick login takes the same
    // branch as the others but carries a different message.
    const std::vector<Case> cases = {
        {Kind::OpenId, R"(,"isConfigured":"1","uid":"U-C")", closure},
        {Kind::Quick, R"(,"isConfigured":"1","uid":"U-C")", "venlark_http_error_nodata"},
        {Kind::Email, R"(,"isConfigured":"1","uid":"U-C")", closure},
        {Kind::OpenId, R"(,"uid":"U-C")", nullptr},
        {Kind::OpenId, R"(,"isConfigured":"1")", nullptr},
        {Kind::OpenId, R"(,"isConfigured":"0","uid":"U-C")", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        Recorder::get().clear();
        // Set anew in each round, since every one of these cases has to clear it.
        mUserLoginSuccess.store(true);
        run(c.kind, R"({"status":"1","reset":"1200","desc":"account closed")" + c.members + "}");
        EXPECT_FALSE(mUserLoginSuccess.load());
        const std::string page =
            c.kind == Kind::Quick ? "<none>" : page_text("1", "1200", "[1200]account closed");
        EXPECT_EQ(pageAnswer(), page);
        if (c.message != nullptr) {
            ASSERT_EQ(calls_of("loginFail").size(), 1u);
            EXPECT_EQ(calls_of("loginFail").at(0).code, -3);
            // The desc is the closure text for all three kinds; the message is the part that
            // varies.
            EXPECT_EQ(calls_of("loginFail").at(0).text1, std::string(R"({"code":"-3","desc":")") +
                                                             closure + R"(","message":")" +
                                                             c.message + "\"}");
            continue;
        }
        // The notice may come after the result has returned, so it has to be waited for.
        ASSERT_TRUE(wait_slot("exitNotice"));
        EXPECT_EQ(calls_of("exitNotice").at(0).code, 1200);
        // The reset appears twice, as a number in code and as a text in reason.
        EXPECT_EQ(calls_of("exitNotice").at(0).text1,
                  R"({"code":1200,"message":"account closed","reason":"1200"})");
        EXPECT_TRUE(calls_of("loginFail").empty());
    }
}

TEST_F(LoginResultTest, FailureReportsCodeTenWithTheResetAndLeavesTheUser) {
    useLocalisedTexts();
    setUser(L"U-OLD");
    mUserLoginSuccess.store(true);
    run(Kind::OpenId, R"({"status":"1","reset":"2001","desc":"no such account","uid":"U-NEW"})");
    EXPECT_EQ(slot_order(), (std::vector<std::string>{"loginFail", "page", "pageRelease"}));
    EXPECT_EQ(calls_of("loginFail").at(0).code, 10);
    EXPECT_EQ(calls_of("loginFail").at(0).text1,
              R"({"code":"10","desc":"no such account","message":"2001"})");
    EXPECT_EQ(pageAnswer(), page_text("1", "2001", "[2001]账号不存在"));
    EXPECT_EQ(mSdkContext.mUserInfo().getUserId(), L"U-OLD");
    EXPECT_TRUE(mUserLoginSuccess.load());
}

TEST_F(LoginResultTest, UnreadableRepliesFailWithWhatWasReadAndNeverAnswerSuccess) {
    struct Case {
        const char* name;
        std::string reply;
        std::string message;
        std::string desc;
        std::string page;
        bool loggedOut;
    };
    // The cases follow the order of reading: desc, status, reset. A missing desc leaves all three
    // empty even if the others are there, and a numeric status leaves just the desc. Once all
    // three are read, a later error must not pass the reply's success on to the page, which gets 1
    // and 0 instead. The last column tells whether the error came after the logout: a bad
    // extendInfo is met before it, a bad user or device id after it.
    const std::vector<Case> cases = {
        {"not json", "this is no reply", "", "network_fail", page_text("", "", "[]network_fail"),
         false},
        {"numeric status", R"({"desc":"d","status":0,"reset":"1000"})", "", "d",
         page_text("", "", "[]d"), false},
        {"no reset", R"({"desc":"d","status":"0"})", "", "d", page_text("0", "", "[]d"), false},
        {"no desc", R"({"status":"0","reset":"1000"})", "", "network_fail",
         page_text("", "", "[]network_fail"), false},
        {"success without token",
         R"({"status":"0","reset":"1000","desc":"ok","loginType":"10","bindingMode":"0",)"
         R"("userInfo":{"id":"U","userName":"n"}})",
         "1000", "ok", page_text("1", "0", "[0]network_fail"), true},
        {"success without user id",
         R"({"status":"0","reset":"1000","desc":"ok","tokenId":"T","loginType":"10",)"
         R"("bindingMode":"0","userInfo":{"userName":"n"}})",
         "1000", "ok", page_text("1", "0", "[0]network_fail"), true},
        {"extendInfo not a text", success_reply("10", R"(,"extendInfo":{"a":1})"), "1000", "ok",
         page_text("1", "0", "[0]network_fail"), false},
        {"deviceUniqueId an object", success_reply("10", R"(,"deviceUniqueId":{})"), "1000", "ok",
         page_text("1", "0", "[0]network_fail"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::get().clear();
        mUserLoginSuccess.store(true);
        run(Kind::OpenId, c.reply);
        // Cleared even where no logout was reported, so a reply that cannot be read does not leave
        // the old login standing.
        EXPECT_FALSE(mUserLoginSuccess.load());
        ASSERT_EQ(calls_of("loginFail").size(), 1u);
        EXPECT_EQ(calls_of("loginFail").at(0).code, -3);
        EXPECT_EQ(calls_of("loginFail").at(0).text1,
                  R"({"code":"-3","desc":")" + c.desc + R"(","message":")" + c.message + "\"}");
        EXPECT_EQ(pageAnswer(), c.page);
        EXPECT_EQ(calls_of("logout").size(), c.loggedOut ? 1u : 0u);
        EXPECT_TRUE(calls_of("loginSuccess").empty());
        // An error halfway through must not lead to a second answer or a missing release.
        EXPECT_EQ(page_->replies(), 1);
        EXPECT_EQ(page_->releases(), 1);
    }
    EXPECT_FALSE(log.matching("[info]__FILE__ __FUNCTION__ exception e = ").empty());
    // The parse error is logged, but without the text of the reply, which might hold a token.
    expectNoLineShows({"this is no reply"});
}

TEST_F(LoginResultTest, UserFillSaysWhetherItReadTheWholeReply) {
    UserInfo user;
    EXPECT_TRUE(user.praseToBaseInfo(Json::parse(success_reply())));
    // Without userInfo the token and type are readable, yet the fill counts as failed. The numeric
    // id in the next reply fails in the same way, because a text is required.
    EXPECT_FALSE(user.praseToBaseInfo(Json::parse(R"({"tokenId":"T","loginType":"10"})")));
    EXPECT_FALSE(user.praseToBaseInfo(
        Json::parse(R"({"tokenId":"T","loginType":"10","userInfo":{"id":7,"userName":"n"}})")));
    // One line for each failed fill and none for the successful one.
    EXPECT_EQ(log.matching("[info]praseToBaseInfo is error, e == ").size(), 2u);
}

TEST_F(LoginResultTest, ExtendInfoIsKeptAndLogged) {
    run(Kind::OpenId, success_reply("10", R"(,"extendInfo":"vip=1")"));
    EXPECT_EQ(current_extend_info(), L"vip=1");
    // The platform's text is masked like any reply that is no JSON.
    EXPECT_EQ(log.matching("[info]Response extendInfo = v******").size(), 1u);

    // The channel's quick login takes any value, in its written form.
    run(Kind::Quick, success_reply("10", R"(,"extendInfo":{"b":[1,2],"a":"x"})"));
    EXPECT_EQ(current_extend_info(), LR"({"a":"x","b":[1,2]})");
    EXPECT_TRUE(mUserLoginSuccess.load());

    // One nested past reason fails the login instead of the process.
    Recorder::get().clear();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    run(Kind::Quick, success_reply("10", R"(,"extendInfo":)" + deep));
    ASSERT_EQ(calls_of("loginFail").size(), 1u);
    EXPECT_EQ(calls_of("loginFail").at(0).code, -3);
    EXPECT_EQ(current_extend_info(), LR"({"a":"x","b":[1,2]})");
}

TEST_F(LoginResultTest, TraceLineMasksSecretsAndOnlyThePageResultsWriteIt) {
    const std::string reply = success_reply(
        "10", R"(,"deviceUniqueId":"DEVICE-SECRET-0042","sessionId":"SESS-42-SECRET")");
    run(Kind::OpenId, reply);
    const auto trace =
        log.matching("[trace]Venlark_LoginAuth_QuickLogin::QuickLoginByOpenIdCheckResult,line=");
    ASSERT_EQ(trace.size(), 1u);
    // The name shows that the trace line does hold the reply, so the missing secrets are due to
    // masking and not to an empty line.
    EXPECT_NE(trace[0].utf8.find("fbuser"), std::string::npos);
    expectNoLineShows({kToken, "DEVICE-SECRET-0042", "SESS-42-SECRET"});

    // Emptied so that the next search does not find the trace of the open-id run.
    log.clear();
    run(Kind::Quick, reply);
    EXPECT_TRUE(log.matching("[trace]").empty());
    log.clear();
    run(Kind::Email, reply);
    EXPECT_EQ(log.matching("[trace]Venlark_LoginAuth_QuickLogin::"
                           "QuickLoginByEmailAccountCheckResult,line=")
                  .size(),
              1u);
}

TEST_F(LoginResultTest, EmailLoginTakesTheEmailAsAccountAndAnswersTheReplyDesc) {
    run(Kind::Email, success_reply());
    EXPECT_EQ(mSdkContext.mUserInfo().get().emailAccount, L"fb@x.test");
    EXPECT_EQ(pageAnswer(), page_text("0", "1000", "[1000]ok"));
    EXPECT_EQ(calls_of("logout").size(), 1u);

    run(Kind::Email, success_reply("10", R"(,"emailAccount":"linked@x.test")"));
    EXPECT_EQ(mSdkContext.mUserInfo().get().emailAccount, L"linked@x.test");
}

TEST_F(LoginResultTest, NothingIsReportedOnceQuitBegan) {
    // The signal is set before the results run, as when a reply comes in while the game is
    // closing.
    StopSignal::instance().request_stop();
    // Outside a quit these replies would take three different ways: a network failure, a full
    // success and an unreadable reply.
    for (const std::string& reply : {std::string(), success_reply(), std::string("{}")}) {
        run(Kind::OpenId, reply);
        page_.reset();
    }
    // The releases are all that is left, one from each context as it is freed.
    EXPECT_EQ(slot_order(),
              (std::vector<std::string>{"pageRelease", "pageRelease", "pageRelease"}));
    EXPECT_FALSE(mUserLoginSuccess.load());
}

TEST_F(LoginResultTest, OpenIdLoginThroughThePlatform) {
    platform_.https().setHandler([](const RecordedRequest& request) {
        // Answers the open-id login alone, so a request with another interface id would come back
        // as an error.
        if (request.bodyMember("interfaceId") != "0050") return ScriptedReply::text("", 404);
        return ScriptedReply::text(success_reply("11"));
    });
    auto context = make_context(L"0231");
    // The provider's parameters are passed as an object and must reach the request body in that
    // form, not as quoted text.
    context->dataRequest->jsonParams[L"sdkParams"] = Json{{"token", "FB-ACCESS-1"}};
    // Fetches the reply on this thread, doing here what a task would otherwise do before it calls
    // the result.
    const std::wstring reply =
        Venlark_GetData::getdata(QUICK_LOGIN_BY_OPEN_ID, context->dataRequest.get());
    // The type 0 given here still leads to the full path, as the id from userInfo shows further
    // down. The stored event follows the reply's own type 11.
    QuickLogin::QuickLoginByOpenIdCheckResult(context.get(), reply, 0);

    ASSERT_EQ(platform_.https().requestCount(), 1u);
    const Json body = Json::parse(platform_.https().requests().at(0).json());
    EXPECT_EQ(body["userPlatformId"], "0231");
    EXPECT_EQ(body["sdkParams"], (Json{{"token", "FB-ACCESS-1"}}));
    EXPECT_EQ(calls_of("loginSuccess").at(0).text2, "U-INFO");
    EXPECT_EQ(stored_event_keys(), std::vector<std::string>{"account-login"});
}
