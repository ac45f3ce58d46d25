// Registration, identity authentication and the agreement versions from the API table to
// their slots, and the QQ game hall's session check, against the local platform server.
#include <gtest/gtest.h>

#include "account/Venlark_LoginAuth.h"
#include "entry/Venlark_ApiTable.h"
#include "net/UserInfo.h"
#include "tests/unit/account_test_support.h"

using namespace account_test;
using venlark_test::ScriptedReply;

namespace {

// Sends registration, identity and agreement requests through the API table and compares the JSON
// that arrives in the result slot, character by character. A test sets the server's reply with
// answer(), result_of() makes the call and waits for the slot, and seen() then shows what was
// sent. The session check differs: it is called directly and its return value is the whole result.
// kServiceFail is the shared answer for replies that are missing or cannot be read.
const std::string kServiceFail = R"({"code":"-5","desc":"service fail","success":"0"})";

class Requests : public AccountFixture {
  protected:
    // Runs one API call and returns the JSON its slot received.
    std::string result_of(const std::string& slot, const std::function<int()>& call) {
        // Answers of earlier calls would otherwise satisfy the wait and spoil the count.
        Recorder::get().clear();
        // Zero means only that the call was accepted; the outcome arrives through the slot.
        EXPECT_EQ(call(), 0);
        // This text equals no expected JSON, so a missing answer shows up as a failed comparison
        // and calls[0] is never read from an empty list.
        if (!wait_slot(slot)) return "<no answer>";
        const auto calls = calls_of(slot);
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, 0);
        return calls[0].text1;
    }
    const VenlarkSDKApiTable& api = mApiTable;
};

}  // namespace

TEST_F(Requests, AgreementWithThePromptOffAnswersOnTheCallersThreadBeforeReturning) {
    mEnableProtocolPrompt.set(0);
    EXPECT_EQ(api.GetPROTOCOL(u""), 0);
    // No wait: the answer is already there.
    const auto calls = calls_of("protocol");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].code, 0);
    EXPECT_EQ(calls[0].text1,
              R"({"ConfirmPrivacyAgreementVer":"0","ConfirmUserAgreementVer":"0","code":"0",)"
              R"("data":{"privacyAgreementContentVersion":"0","url":"",)"
              R"("userAgreementContentVersion":"0"},"desc":"","success":"1"})");
    settle();
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(Requests, AgreementVersionsTakeOnlyIntegersAndTheConfirmedOnesFromTheDatabase) {
    mEnableProtocolPrompt.set(1);
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    auto ok = [](const std::string& privacy, const std::string& url, const std::string& user,
                 const std::string& confirmed = R"("ConfirmPrivacyAgreementVer":"",)"
                                                R"("ConfirmUserAgreementVer":"",)") {
        return "{" + confirmed + R"("code":"0","data":{"privacyAgreementContentVersion":")" +
               privacy + R"(","url":")" + url + R"(","userAgreementContentVersion":")" + user +
               R"("},"desc":"","success":"1"})";
    };
    const std::vector<Case> cases = {
        {"number and string",
         R"({"status":"1","errorCode":"0","errorDesc":"","data":{"privacyAgreementContentVersion":3,"userAgreementContentVersion":"5"}})",
         ok("3", "", "0")},
        {"floating point and url",
         R"({"status":"1","errorCode":"0","errorDesc":"","data":{"privacyAgreementContentVersion":2.0,"userAgreementContentVersion":-4,"url":"https://a.test/p"}})",
         ok("0", "https://a.test/p", "-4")},
        {"data not an object", R"({"status":"1","errorCode":"0","errorDesc":"","data":[1]})",
         ok("0", "", "0")},
        {"failure reply", R"({"status":"0","errorCode":1001,"errorDesc":"no"})",
         R"({"code":"1001","desc":"no","success":"0"})"},
        {"failure without errorCode", R"({"status":"0"})",
         R"({"code":"","desc":"","success":"0"})"},
        {"url not a string", R"({"status":"1","errorCode":"0","errorDesc":"","data":{"url":7}})",
         kServiceFail},
        {"no reply", "", kServiceFail},
        {"not json", "<html>", kServiceFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        answer("agreementVersion", c.reply);
        EXPECT_EQ(result_of("protocol", [&] { return api.GetPROTOCOL(u""); }), c.expected);
        if (c.expected == kServiceFail) {
            EXPECT_EQ(
                log.matching("[info]Venlark_LoginAuth::GetPROTOCOLResult exception e = ").size(),
                1u);
        }
    }

    // The versions the user confirmed come from the local user data.
    EXPECT_EQ(api.ConfirmationProtocol(
                  u"{\"ConfirmUserAgreementVer\":\"u-2\",\"ConfirmPrivacyAgreementVer\":\"p-1\"}"),
              0);
    answer("agreementVersion", cases[0].reply);
    EXPECT_EQ(
        result_of("protocol", [&] { return api.GetPROTOCOL(u""); }),
        ok("3", "", "0", R"("ConfirmPrivacyAgreementVer":"p-1","ConfirmUserAgreementVer":"u-2",)"));
    const auto sent = seen("agreementVersion");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path, "/entry");
}

TEST_F(Requests, IdentityAuthenticationReadsValStatusAsText) {
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    // Code and success say different things: code "0" means the server handled the request,
    // success "1" that valStatus was 2, as number or text. Another value, a missing one or data
    // that is no object therefore gives code "0" with success "0". A boolean cannot be read as
    // text and ends in the service failure.
    const std::vector<Case> cases = {
        {"verified as number",
         R"({"status":"1","errorCode":"0","errorDesc":"ok","data":{"valStatus":2}})",
         R"({"code":"0","desc":"ok","success":"1"})"},
        {"verified as text",
         R"({"status":"1","errorCode":"0","errorDesc":"ok","data":{"valStatus":"2"}})",
         R"({"code":"0","desc":"ok","success":"1"})"},
        {"not verified",
         R"({"status":"1","errorCode":"0","errorDesc":"ok","data":{"valStatus":"1"}})",
         R"({"code":"0","desc":"ok","success":"0"})"},
        {"no valStatus", R"({"status":"1","errorCode":"0","errorDesc":"ok","data":{}})",
         R"({"code":"0","desc":"ok","success":"0"})"},
        {"data not an object", R"({"status":"1","errorCode":"0","errorDesc":"ok","data":"x"})",
         R"({"code":"0","desc":"ok","success":"0"})"},
        {"failure reply", R"({"status":"0","errorCode":"2001","errorDesc":"mismatch"})",
         R"({"code":"2001","desc":"mismatch","success":"0"})"},
        {"valStatus boolean",
         R"({"status":"1","errorCode":"0","errorDesc":"ok","data":{"valStatus":true}})",
         kServiceFail},
        {"no reply", "", kServiceFail},
    };
    // Set once before the loop, so a failure in any case that cleared the flag would show in the
    // check after it.
    mUserLoginSuccess.store(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("identityAuth", c.reply);
        EXPECT_EQ(result_of("identity",
                            [&] {
                                return api.IdentityAuthentication(
                                    u"{\"idType\":\"0\",\"realName\":\"李四\",\"idNum\":"
                                    u"\"110101199001011234\"}");
                            }),
                  c.expected);
    }
    EXPECT_TRUE(mUserLoginSuccess.load()) << "identity authentication leaves the flag";
    const auto sent = seen("identityAuth");
    // One request for each case, the one without a reply included, so a failure is not tried
    // again.
    ASSERT_EQ(sent.size(), cases.size());
    EXPECT_EQ(sent[0].path, "/core");
    // The name goes in as UTF-16 and has to arrive as the same characters in UTF-8.
    EXPECT_EQ(sent[0].body.value("realName", ""), "李四");
    EXPECT_EQ(sent[0].body.value("idNum", ""), "110101199001011234");
    // The caller passes idType, but it is not sent on.
    EXPECT_FALSE(sent[0].body.contains("idType"));
    // Neither the name nor the number reaches a log line.
    EXPECT_TRUE(log.matching("李四").empty());
    EXPECT_TRUE(log.matching("110101199001011234").empty());
}

TEST_F(Requests, RegistrationSuccessReportsOnSeventeenAloneAndLogsTheUserIn) {
    answer("userNameRegister", login_reply("userNameRegister", kNoLimit));
    EXPECT_EQ(result_of("register",
                        [&] {
                            return api.Venlark_Register(
                                u"{\"loginName\":\"新玩家\",\"userPwd\":\"pw-9\"}");
                        }),
              R"({"code":"0","desc":"success","success":"1"})");
    settle();
    EXPECT_EQ(slots(), (std::vector<std::string>{"register"}));
    EXPECT_TRUE(mUserLoginSuccess.load());
    EXPECT_EQ(mSdkContext.mUserInfo().getUserId(), L"U-77");
    EXPECT_EQ(account_events(), (std::vector<std::string>{"account-register"}));
    const auto sent = seen("userNameRegister");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.value("userName", ""), "新玩家");
    EXPECT_EQ(sent[0].body.value("userPwd", ""), "pw-9");
    EXPECT_FALSE(requestParamMap.find(L"userPwd").has_value());
    EXPECT_TRUE(log.matching("pw-9").empty());
}

TEST_F(Requests, RegistrationFailuresClearTheFlag) {
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
        bool screen;  // slot 21 first
    };
    // A limit that puts up the real-name screen; its age "15" is looked for again after the call.
    const std::string realname =
        R"("realnameLimit":{"status":"2","age":"15","is_limit":"1","limit_code":"R2",)"
        R"("limit_desc":"禁止"})";
    // Under an account or real-name limit the server has accepted the registration, so code "0"
    // and its desc are passed on, but success is "0" because the user may not go on. Only the
    // real-name limit shows a screen. A refusal keeps the server's own code, empty when it sent
    // none.
    const std::vector<Case> cases = {
        {"failure reply", R"({"status":"0","errorCode":"3001","errorDesc":"taken"})",
         R"({"code":"3001","desc":"taken","success":"0"})", false},
        {"failure without errorCode", R"({"status":"0","errorDesc":"taken"})",
         R"({"code":"","desc":"taken","success":"0"})", false},
        {"account limit", login_reply("aRegister", R"({"isLimit":"1","limitDesc":"lim"})"),
         R"({"code":"0","desc":"desc text","success":"0"})", false},
        {"real-name limit", login_reply("aRegister", kNoLimit, realname),
         R"({"code":"0","desc":"desc text","success":"0"})", true},
        {"no limit", login_reply("aRegister", ""), kServiceFail, false},
        {"no reply", "", kServiceFail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised again for each case, so finding it cleared afterwards is the work of that case
        // and not of an earlier one.
        mUserLoginSuccess.store(true);
        answer("userNameRegister", c.reply);
        EXPECT_EQ(
            result_of(
                "register",
                [&] { return api.Venlark_Register(u"{\"loginName\":\"n\",\"userPwd\":\"p\"}"); }),
            c.expected);
        settle();
        EXPECT_FALSE(mUserLoginSuccess.load());
        if (c.screen) {
            // The order counts: the screen is requested before the caller hears that the
            // registration failed.
            EXPECT_EQ(slots(), (std::vector<std::string>{"showUI", "register"}));
            EXPECT_TRUE(realnameLimitVerified.load());
            EXPECT_EQ(getRealnameLimitAge(), L"15");
        } else {
            EXPECT_EQ(slots(), (std::vector<std::string>{"register"}));
        }
    }
    // A successful registration reports "account-register"; none of these failures may.
    EXPECT_TRUE(account_events().empty());
}

TEST_F(Requests, QQGameSessionIsValidOnStatus1000Only) {
    struct Case {
        const char* name;
        std::string reply;
        bool valid;
    };
    // Only the status decides, and 1000 may be text or a number. Status "1", which is success for
    // the other requests here, is not enough, and neither is a reset of "1000" beside status "0".
    // Replies that are missing or cannot be read count as an invalid session.
    const std::vector<Case> cases = {
        {"1000 as text", R"({"status":"1000","errorCode":"0","errorDesc":""})", true},
        {"1000 as number", R"({"status":1000})", true},
        {"user-center success", R"({"status":"1","errorCode":"0"})", false},
        {"interface failure", R"({"status":"0","reset":"1000"})", false},
        {"no status", R"({"errorCode":"0"})", false},
        {"status boolean", R"({"status":true})", false},
        {"not json", "<html>oops</html>", false},
        {"no reply", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("init", c.reply);
        // The check takes no account lock: it runs even while another request holds it.
        std::lock_guard<std::mutex> held(Venlark_LoginAuth::accountRequestMutex());
        // The lock is held by this same thread, so a check that took the mutex too would not get
        // through. The guard is made anew in each round and released at its end.
        EXPECT_EQ(Venlark_LoginAuth::CheckQQGameSession(L"OPENID-1", L"OPENKEY-1"), c.valid);
    }
    const auto sent = seen("init");
    // Each case has reached the server once, so no result comes from a remembered earlier check.
    ASSERT_EQ(sent.size(), cases.size());
    EXPECT_EQ(sent[0].body.value("openid", ""), "OPENID-1");
    EXPECT_EQ(sent[0].body.value("openkey", ""), "OPENKEY-1");
    EXPECT_EQ(sent[0].path, "/entry/uMember/userLoginMgr.do");
    // The answer is the return value alone; no slot is called, not even for a failure.
    EXPECT_TRUE(Recorder::get().calls().empty());
}
