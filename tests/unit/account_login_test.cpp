// The publisher's login and the channel login check against the local platform server: reply
// reading, limits, the real-name end, events in the database, the pending check, credentials.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "account/Venlark_LoginAuth.h"
#include "core/StopSignal.h"
#include "info/Venlark_Statics.h"
#include "net/UserInfo.h"
#include "tests/unit/account_test_support.h"

using namespace account_test;
using venlark_test::ScriptedReply;

namespace {

// Which flow a case runs through.
enum class Flow { Login, LoginCheck };

// Both flows are driven with fixed input, so the table-driven tests differ only in the server's
// reply and in what each flow reports.
void start(Flow flow) {
    if (flow == Flow::Login) {
        Venlark_LoginAuth::VenlarkLogin(L"player", L"secret-pwd");
    } else {
        Venlark_Statics::loginCheck(L"0535");
    }
}

// The service name under which the local server sees the flow's request. It has to match the flow,
// or the scripted answer would not reach it.
const char* service(Flow flow) {
    return flow == Flow::Login ? "login" : "thirdHiddenLogin";
}

// Starts as true, so a callback that never ran fails the test just as a flag set too early does.
std::atomic<bool> g_flagInsideSuccess{true};
// Samples the login flag while the success report is being delivered, then passes the call on to
// the usual recorder so that the slot checks still see it.
void recordFlagOnSuccess(const char16_t* t1, int l1, const char16_t* t2, int l2) {
    g_flagInsideSuccess.store(mUserLoginSuccess.load());
    entry_test::onLoginSuccess(t1, l1, t2, l2);
}

class Login : public AccountFixture {
  protected:
    // Gives a null Json when fewer than index + 1 failures were recorded. Callers wait for the
    // loginFail slot first, as a null value has no fields to read.
    Json fail_json(size_t index = 0) {
        const auto fails = calls_of("loginFail");
        return fails.size() > index ? Json::parse(fails[index].text1) : Json();
    }
};

}  // namespace

TEST_F(Login, SuccessStoresUserRecordsEventReportsSessionIdThenSetsFlag) {
    VenlarkSDKInitStruct table = account_table();
    table.onLoginSuccess = &recordFlagOnSuccess;
    entry_test::install_table(table);
    answer("login", login_reply("userNameLogin", kNoLimit));

    Venlark_LoginAuth::VenlarkLogin(L"玩家", L"pw-1");
    ASSERT_TRUE(wait_slot("loginResult"));
    settle();

    const auto calls = Recorder::get().calls();
    std::vector<std::string> order;
    for (const Call& c : calls) {
        if (c.slot == "loginSuccess" || c.slot == "loginResult" || c.slot == "loginFail") {
            order.push_back(c.slot);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"loginSuccess", "loginResult"}));
    const Call success = calls_of("loginSuccess").at(0);
    EXPECT_EQ(success.text1, "SESSION-A");
    EXPECT_EQ(success.text2, "U-77");
    EXPECT_NE(success.thread, std::this_thread::get_id());
    EXPECT_NE(success.thread, entry_test::background_thread_id());
    EXPECT_FALSE(g_flagInsideSuccess.load()) << "the flag is set only after the report";
    EXPECT_TRUE(mUserLoginSuccess.load());
    EXPECT_EQ(mSdkContext.mUserInfo().getUserId(), L"U-77");
    EXPECT_EQ(account_events(), (std::vector<std::string>{"account-login"}));

    const auto bodies = seen("login");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].body.value("loginName", ""), "玩家");
    EXPECT_EQ(bodies[0].body.value("userPwd", ""), "pw-1");
    EXPECT_EQ(bodies[0].path, "/entry");
    // The password left the shared map with its request.
    EXPECT_FALSE(requestParamMap.find(L"userPwd").has_value());
}

// Each reply goes through both flows. A null message marks the exception path, where the login
// reports -5 and the check reports 13; otherwise code and message must match the table in both.
TEST_F(Login, FailuresAndExceptionPathsOfBothFlows) {
    struct Case {
        const char* name;
        std::string reply;
        int code;             // login flow; the check's exception code is 13
        const char* message;  // null: the exception path
    };
    const std::string limited1 = R"({"isLimit":"1","limitDesc":"limited text"})";
    // std::stoi skips leading blanks and stops at the first non-digit, so " 12abc" gives 12, while
    // "99999999999" exceeds a 32-bit int and throws. A limited account reports limitDesc rather
    // than errorDesc. limitDesc is needed even when isLimit is "0", so a reply without it ends in
    // the exception path.
    const std::vector<Case> cases = {
        {"failure reply", R"({"status":"0","errorCode":"1001","errorDesc":"bad pw"})", 1001,
         "bad pw"},
        {"numeric errorCode", R"({"status":"0","errorCode":1001,"errorDesc":"bad pw"})", 1001,
         "bad pw"},
        {"stoi takes the leading number", R"({"status":"0","errorCode":" 12abc","errorDesc":"x"})",
         12, "x"},
        {"status 1 without data", R"({"status":"1","errorCode":"7","errorDesc":"no data"})", 7,
         "no data"},
        {"account limit", login_reply("aLogin", limited1), 0, "limited text"},
        {"account limit without errorCode",
         R"({"status":"1","errorDesc":"d","data":{"limit":{"isLimit":"1","limitDesc":"l"}}})", -5,
         nullptr},
        {"isLimit as number", login_reply("aLogin", R"({"isLimit":1,"limitDesc":"l"})"), -5,
         nullptr},
        {"limitDesc missing", login_reply("aLogin", R"({"isLimit":"0"})"), -5, nullptr},
        {"no limit", login_reply("aLogin", ""), -5, nullptr},
        {"empty errorCode", R"({"status":"0","errorCode":"","errorDesc":"x"})", -5, nullptr},
        {"errorCode not a number", R"({"status":"0","errorCode":"abc","errorDesc":"x"})", -5,
         nullptr},
        {"errorCode out of range", R"({"status":"0","errorCode":"99999999999","errorDesc":"x"})",
         -5, nullptr},
        {"errorCode boolean", R"({"status":"0","errorCode":true,"errorDesc":"x"})", -5, nullptr},
        {"not json", "{oops", -5, nullptr},
        {"no reply", "", -5, nullptr},
        {"user record unreadable", login_reply("aLogin", kNoLimit, R"("phone":5)"), -5, nullptr},
    };
    for (Flow flow : {Flow::Login, Flow::LoginCheck}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flow == Flow::Login ? " (login)" : " (check)"));
            Recorder::get().clear();
            log.clear();
            const bool before = true;
            // The flag starts set so that both outcomes can be told apart: an ordinary failure
            // clears it, the exception path leaves it alone.
            mUserLoginSuccess.store(before);
            answer(service(flow), c.reply);
            start(flow);
            ASSERT_TRUE(wait_slot("loginFail"));
            EXPECT_TRUE(calls_of("loginSuccess").empty());
            const Json failure = fail_json();
            const bool exception = c.message == nullptr;
            if (exception) {
                const int code = flow == Flow::Login ? -5 : 13;
                EXPECT_EQ(calls_of("loginFail")[0].code, code);
                EXPECT_EQ(failure.value("message", ""),
                          flow == Flow::Login ? "service fail" : "venlark_net_logincheck_fail");
                EXPECT_EQ(mUserLoginSuccess.load(), before) << "the exception path keeps the flag";
                if (flow == Flow::Login) {
                    EXPECT_EQ(
                        log.matching("Venlark_LoginAuth::VenlarkLoginResult exception e = ").size(),
                        1u);
                } else {
                    EXPECT_EQ(
                        log.matching("Venlark_LoginAuth::LoginCheckResult exception e = ").size(),
                        1u);
                    // The check writes a second line for the same exception, which the login flow
                    // is not expected to do.
                    EXPECT_EQ(log.matching("LoginCheckResult, e == ").size(), 1u);
                }
            } else {
                EXPECT_EQ(calls_of("loginFail")[0].code, c.code);
                EXPECT_EQ(failure.value("message", ""), c.message);
                // The callback receives the code as an integer, but the JSON text carries it as a
                // string. The default "?" on the next check tells an absent desc from an empty
                // one.
                EXPECT_EQ(failure.value("code", ""), std::to_string(c.code));
                EXPECT_EQ(failure.value("desc", "?"), "");
                settle();
                EXPECT_FALSE(mUserLoginSuccess.load());
            }
            settle();
            // Checked after every case because a check left pending would make the next one be
            // dropped, and that case would wait in vain for its loginFail.
            EXPECT_FALSE(Venlark_Statics::loginCheckPending());
        }
    }
}

// Unlike isLimit, where a number leads to the exception path, a status given as a number is
// accepted.
TEST_F(Login, NumericStatusOneIsASuccess) {
    answer("login", login_reply("aLogin", kNoLimit, "", "1"));
    Venlark_LoginAuth::VenlarkLogin(L"n", L"p");
    ASSERT_TRUE(wait_slot("loginResult"));
    EXPECT_TRUE(calls_of("loginFail").empty());
}

// The event depends on how loginType ends: "Register" or "Login" with exactly that case.
// "quicklogin" fails on its small l and "Login2" on its last character, yet the login itself
// succeeds for all of them.
TEST_F(Login, EventFollowsTheCaseSensitiveSuffix) {
    struct Case {
        const char* loginType;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"userNameRegister", {"account-register"}},
        {"quickLogin", {"account-login"}},
        {"quicklogin", {}},
        {"REGISTER", {}},
        {"Login2", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loginType);
        Recorder::get().clear();
        // Events live in the database and not in the recorder, so they need their own clearing or
        // the previous case would be counted again.
        clear_account_events();
        answer("login", login_reply(c.loginType, kNoLimit));
        Venlark_LoginAuth::VenlarkLogin(L"n", L"p");
        ASSERT_TRUE(wait_slot("loginResult"));
        settle();
        EXPECT_EQ(account_events(), c.events);
    }
}

TEST_F(Login, RealNameEndShowsOnlyTheGameScreenAndEndsTheCheck) {
    const std::string realname =
        R"("realnameLimit":{"status":"2","age":"17","is_limit":"1","limit_code":"L1",)"
        R"("limit_desc":"未成年限制"})";
    // Switched off to show that the line checked further down does not depend on it.
    mTraceEnabled.store(false);
    for (Flow flow : {Flow::Login, Flow::LoginCheck}) {
        SCOPED_TRACE(flow == Flow::Login ? "login" : "check");
        Recorder::get().clear();
        log.clear();
        // Both flags start at the opposite of the expected result, so the checks below prove that
        // the flow wrote them.
        mUserLoginSuccess.store(true);
        realnameLimitVerified.store(false);
        answer(service(flow), login_reply("aLogin", kNoLimit, realname));
        start(flow);
        ASSERT_TRUE(wait_slot("showUI"));
        settle();
        // The whole slot list is compared: the real-name end must produce neither a success, a
        // login result nor a failure.
        EXPECT_EQ(slots(), (std::vector<std::string>{"showUI"}));
        // Compared as text, so key order counts too. The code and description come from the reply
        // and usage is added to them.
        EXPECT_EQ(calls_of("showUI")[0].text1,
                  R"({"limit_code":"L1","limit_desc":"未成年限制","usage":"ui_anti_addiction"})");
        EXPECT_TRUE(realnameLimitVerified.load());
        EXPECT_EQ(getRealnameLimitAge(), L"17");
        EXPECT_FALSE(mUserLoginSuccess.load());
        // Logged whatever the trace switch says.
        EXPECT_EQ(log.matching("[trace]Venlark_LoginAuth::showRealTip,调用游戏提供的界面,ui_params="
                               "{\"limit_code\":\"L1\"")
                      .size(),
                  1u);
        // "aLogin" would otherwise record account-login; the real-name end comes before that step.
        EXPECT_TRUE(account_events().empty());
        // The check is over: the next one of the process is not dropped.
        EXPECT_FALSE(Venlark_Statics::loginCheckPending());
    }

    // Any other status clears the verified state; the login then goes on.
    Recorder::get().clear();
    // The loop left the verified state true, so the change to false is visible here. This reply
    // has no is_limit, and with status "1" the login still completes.
    answer("login",
           login_reply("aLogin", kNoLimit, R"("realnameLimit":{"status":"1","age":"20"})"));
    Venlark_LoginAuth::VenlarkLogin(L"n", L"p");
    ASSERT_TRUE(wait_slot("loginResult"));
    EXPECT_FALSE(realnameLimitVerified.load());
    EXPECT_EQ(getRealnameLimitAge(), L"20");

    // A limit without its code is the exception path, after the state was written.
    Recorder::get().clear();
    // is_limit is "1" but limit_code is absent. Status and age are stored before the limit is
    // read, so verified is true and the age is 9 although the login fails with -5.
    answer("login", login_reply("aLogin", kNoLimit,
                                R"("realnameLimit":{"status":"2","age":"9","is_limit":"1"})"));
    Venlark_LoginAuth::VenlarkLogin(L"n", L"p");
    ASSERT_TRUE(wait_slot("loginFail"));
    EXPECT_EQ(calls_of("loginFail")[0].code, -5);
    EXPECT_TRUE(realnameLimitVerified.load());
    EXPECT_EQ(getRealnameLimitAge(), L"9");
    EXPECT_TRUE(calls_of("showUI").empty());
}

// The first check is kept in flight while a second one starts. The second must be dropped before
// it sends anything, and must not disturb the first one's report.
TEST_F(Login, SecondCheckWhilePendingIsDroppedAndTheFirstReportsOnce) {
    thirdLoginParamMap.set(L"qid", L"Q-1");
    thirdLoginParamMap.set(L"sign", L"S-1");
    script([](const Seen& seen) {
        ScriptedReply reply = ScriptedReply::text(
            seen.service == "thirdHiddenLogin" ? login_reply("qidLogin", kNoLimit) : "");
        // Holds the first check open long enough for the pending query and the second call to run
        // while it is still waiting.
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    Venlark_Statics::loginCheck(L"0535");
    EXPECT_TRUE(Venlark_Statics::loginCheckPending());
    Venlark_Statics::loginCheck(L"0532");
    // Looked up straight after the call without waiting, so the drop has to be decided and logged
    // on the caller's thread.
    EXPECT_EQ(log.matching("[info]loginCheck, mLoginAuth != nullptr return...").size(), 1u);
    ASSERT_TRUE(wait_slot("loginResult"));
    settle();
    EXPECT_EQ(calls_of("loginSuccess").size(), 1u);
    EXPECT_FALSE(Venlark_Statics::loginCheckPending());
    const auto checks = seen("thirdHiddenLogin");
    // A single request with platform id 0535 shows that the 0532 check never reached the server.
    // The two map entries set above arrive as its sdkParams.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].body.value("userPlatformId", ""), "0535");
    EXPECT_EQ(checks[0].body["sdkParams"], Json::parse(R"({"qid":"Q-1","sign":"S-1"})"));
    EXPECT_EQ(calls_of("loginSuccess")[0].text1, "SESSION-A");

    // Once it ended, the next check runs.
    Recorder::get().clear();
    Venlark_Statics::loginCheck(L"0202");
    ASSERT_TRUE(wait_slot("loginResult"));
    EXPECT_EQ(seen("thirdHiddenLogin").back().body.value("userPlatformId", ""), "0202");
}

// With the pool stopped, committing the task throws. loginCheck has to catch that and undo its
// pending state, otherwise every later check would be dropped as a duplicate.
TEST_F(Login, ACheckThePoolRefusesLeavesNothingPending) {
    stop_task_system();
    Venlark_Statics::loginCheck(L"0535");
    EXPECT_FALSE(Venlark_Statics::loginCheckPending());
    EXPECT_EQ(log.matching("Venlark_Statics::loginCheck exception e = commit on ThreadPool is "
                           "stopped.")
                  .size(),
              1u);
    init_task_system();
    answer("thirdHiddenLogin", login_reply("aLogin", kNoLimit));
    Venlark_Statics::loginCheck(L"0535");
    EXPECT_TRUE(wait_slot("loginResult"));
}

TEST_F(Login, ConcurrentLoginsEachSendTheirOwnCredentialsAndReportToTheirOwnSlots) {
    mEnableProtocolPrompt.set(1);
    script([](const Seen& seen) {
        if (seen.service == "login" || seen.service == "thirdHiddenLogin") {
            return ScriptedReply::text(login_reply("aLogin", kNoLimit));
        }
        if (seen.service == "userNameRegister") {
            return ScriptedReply::text(login_reply("aRegister", kNoLimit));
        }
        if (seen.service == "agreementVersion") {
            return ScriptedReply::text(
                R"({"status":"1","errorCode":"0","errorDesc":"","data":{"url":"u"}})");
        }
        return ScriptedReply::text("");
    });
    constexpr int kLogins = 16;
    std::vector<std::thread> starters;
    for (int i = 0; i < kLogins; ++i) {
        starters.emplace_back([i] {
            Venlark_LoginAuth::VenlarkLogin(L"user" + std::to_wstring(i),
                                            L"pwd" + std::to_wstring(i));
            if (i % 4 == 0) Venlark_Statics::loginCheck(L"0535");
        });
    }
    Venlark_LoginAuth::VenlarkRegister(L"newUser", L"newPwd");
    Venlark_LoginAuth::GetPROTOCOL();
    for (auto& t : starters) t.join();
    ASSERT_TRUE(wait_slot("register"));
    ASSERT_TRUE(wait_slot("protocol"));
    ASSERT_TRUE(wait_slot("loginResult", kLogins));
    // The checks that were taken end on their own; none can start once the starters are done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Venlark_Statics::loginCheckPending() ||
           calls_of("loginSuccess").size() < kLogins + seen("thirdHiddenLogin").size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    settle();

    std::set<std::string> names;
    for (const Seen& s : seen("login")) {
        const std::string name = s.body.value("loginName", "");
        EXPECT_EQ("pwd" + name.substr(4), s.body.value("userPwd", "")) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kLogins));
    const auto registers = seen("userNameRegister");
    ASSERT_EQ(registers.size(), 1u);
    EXPECT_EQ(registers[0].body.value("userName", ""), "newUser");
    EXPECT_EQ(registers[0].body.value("userPwd", ""), "newPwd");
    EXPECT_EQ(calls_of("register").size(), 1u);
    EXPECT_EQ(calls_of("protocol").size(), 1u);
    EXPECT_TRUE(calls_of("loginFail").empty());
    // Logins and the checks that ran: one success report each.
    EXPECT_EQ(calls_of("loginSuccess").size(), kLogins + seen("thirdHiddenLogin").size());
    EXPECT_FALSE(requestParamMap.find(L"userPwd").has_value());
}

TEST_F(Login, QuitDuringTheRequestReportsNothing) {
    script([](const Seen&) {
        ScriptedReply reply = ScriptedReply::text(login_reply("aLogin", kNoLimit));
        reply.delay = std::chrono::seconds(3);
        return reply;
    });
    Venlark_LoginAuth::VenlarkLogin(L"n", L"p");
    Venlark_Statics::loginCheck(L"0535");
    // The check waits behind the login for the account-request mutex.
    ASSERT_TRUE(platform_.https().waitForRequests(1, std::chrono::seconds(5)));
    const auto before = std::chrono::steady_clock::now();
    stop_task_system();
    // The reply takes 3 seconds, so a stop within 2 shows that the request in flight is given up,
    // not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Any recorded call fails the test, and its slot and text are printed to show which report
    // slipped through.
    for (const Call& c : Recorder::get().calls()) ADD_FAILURE() << c.slot << " " << c.text1;
    // The check was still waiting behind the login when the pool stopped, and its pending state
    // must be cleared all the same.
    EXPECT_FALSE(Venlark_Statics::loginCheckPending());
    init_task_system();
}

TEST_F(Login, NoServerIssuedSecretReachesALogLine) {
    // The values sit at several depths, among them an object inside an array, so masking only the
    // top-level keys would not be enough.
    const std::string secrets =
        R"("tokenId":"TOKEN-SECRET-1","bindPhone":{"isNeed":"0","bindTokenId":"BIND-SECRET-2"},)"
        R"("loginToken":"LOGIN-SECRET-3","sessionId":"SESSION-SECRET-4",)"
        R"("identityAuth":{"status":"1","idNum":"110101199001011234","realName":"张三丰"},)"
        R"("deviceUniqueId":"DEVICE-SECRET-5","nested":[{"activateTokenId":"ACT-SECRET-6"}])";
    answer("login", login_reply("aLogin", kNoLimit, secrets));
    Venlark_LoginAuth::VenlarkLogin(L"n", L"PASSWORD-SECRET-0");
    ASSERT_TRUE(wait_slot("loginResult"));
    settle();
    // The trace line must exist first; without it, finding no secret in the log would prove
    // nothing.
    ASSERT_EQ(log.matching("[trace]Venlark_LoginAuth::VenlarkLoginResult(").size(), 1u);
    for (const char* secret :
         {"PASSWORD-SECRET-0", "TOKEN-SECRET-1", "BIND-SECRET-2", "LOGIN-SECRET-3",
          "SESSION-SECRET-4", "110101199001011234", "张三丰", "DEVICE-SECRET-5", "ACT-SECRET-6"}) {
        // Searches the whole log, not only the trace line above. The list also holds the password
        // typed by the player, which comes from the client and not from the reply.
        for (const auto& line : log.matching(secret)) ADD_FAILURE() << line.utf8;
    }
}
