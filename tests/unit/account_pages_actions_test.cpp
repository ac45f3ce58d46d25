// The account pages' calls through the stand-in UI library: argument checks, the bind list,
// the dispatch to the bind, unbind, open-id and e-mail requests, google's window close, and
// what reaches the log.
#include <gtest/gtest.h>

#include "net/UserInfo.h"
#include "tests/unit/account_pages_test_support.h"

using namespace pages_test;
using namespace std::chrono_literals;

namespace {

// The tests here hold a page call against up to three records: how it was answered and released,
// which requests arrived under an interface id, and which lines were logged.
class PageActions : public PagesFixture {
  protected:
    // Returns the latest parse-failure line, so callers clear the log first when an older one
    // could be there. With no such line it gives an empty string, which fails the callers'
    // comparisons instead of calling back() on an empty vector.
    std::string failureLine() {
        auto lines = log.matching("DataHelper::TryParseJson faild,string=");
        return lines.empty() ? std::string() : lines.back().utf8;
    }
    // Returned by value because the parsed document dies with the return statement. at() throws
    // when the body has no sdkParams, so a missing member fails the test rather than comparing as
    // null.
    static Json sdkParams(const RecordedRequest& r) {
        return Json::parse(r.json()).at("sdkParams");
    }
};

TEST_F(PageActions, CallsWithoutReadableDataGetTheParseLineAndTheBaseEnding) {
    struct Case {
        const char* name;
        Step step;
        std::string logged;  // the text after "string="
    };
    // The fourth argument is missing here, so the call must be refused although the third would
    // parse as JSON.
    Step three = UiStandIn::call({u"get_page_data", u"fb", u"{}"});
    Step nullData = page_call("get_page_data", "fb", "{}");
    // Index 2 is the data, in the order action, platform, data.
    nullData.nullArg = 2;
    Step claimsThree = page_call("get_page_data", "fb", "{}");
    // Here the strings are as page_call made them and just the count is lowered, so the check must
    // go by argc and not by what the array holds.
    claimsThree.argcOverride = 3;
    // The first three cases leave nothing after "string=". The last has data without its closing
    // brace, so there is a text to report, and it must appear as six asterisks.
    const std::vector<Case> cases = {
        {"three arguments", three, ""},
        {"argc says three", claimsThree, ""},
        {"null data", nullData, ""},
        {"not JSON", page_call("bind", "email", R"({"password":"PW-SECRET-0001")"), "******"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, failureLine could return the line of the previous case and hide that this
        // one logged nothing.
        log.clear();
        const RequestRecord r = runOne(c.step);
        EXPECT_TRUE(base_ending(r));
        const std::string line = failureLine();
        // rfind with position 0 can match at the start alone, so it yields 0 for this prefix and
        // npos otherwise. The start and the end are checked apart because the source line number
        // between them changes with edits.
        EXPECT_EQ(line.rfind("[info]browser_sdk_ui_callback::browser_sdk_ui_callback::"
                             "js_call_native,line=",
                             0),
                  0u)
            << line;
        const std::string tail = ",DataHelper::TryParseJson faild,string=" + c.logged;
        // The size test comes first because line.size() - tail.size() is unsigned and would wrap
        // for a short or empty line.
        EXPECT_TRUE(line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << line;
    }
    EXPECT_EQ(platform_.https().requestCount(), 0u);
    expectNoLineShows({"PW-SECRET-0001"});
}

TEST_F(PageActions, PageDataIsTheBindListInAnyLetterCaseForAnyPlatform) {
    // The trace switch is turned off here because the check below expects no "BinddingInfos="
    // line.
    mTraceEnabled.store(false);
    // "nosuch" is no known platform, yet the call succeeds: for this action the platform does not
    // matter.
    const RequestRecord upper = runOne(page_call("GET_PAGE_DATA", "nosuch", "{}"));
    EXPECT_EQ(upper.replies, 1);
    EXPECT_EQ(upper.lastReplyCode, 1);
    EXPECT_EQ(from16(upper.lastReplyText), kFreshList);
    EXPECT_EQ(upper.releases, 1);
    // Answered on the UI library's thread, within the call.
    EXPECT_EQ(upper.replyThread, upper.callThread);
    EXPECT_TRUE(log.matching("BinddingInfos=").empty());

    // The last argument, false, makes a call that wants no reply. Nothing is answered, but the
    // release is still owed.
    const RequestRecord silent = runOne(page_call("Get_Page_Data", "fb", "{}", false));
    EXPECT_EQ(silent.replies, 0);
    EXPECT_EQ(silent.releases, 1);
}

TEST_F(PageActions, TheBindListShowsBoundPlatformsAndOnlyTheEmailAccount) {
    // The two 0488 records yield one "1" for vk. The 0001 record leaves the email state at "0",
    // and the string "odd" and the object without the id members are passed over. Google and
    // twitter have no record and show "0".
    setBindings(R"([{"binddingPlatformId":"0231","binddingUserId":"F1"},)"
                R"({"binddingPlatformId":"0488","binddingUserId":"V1"},)"
                R"({"binddingPlatformId":"0488","binddingUserId":"V2"},)"
                R"({"binddingPlatformId":"0001","binddingUserId":"E1"},"odd",{"x":1}])");
    EXPECT_EQ(U(build_account_bind_list()),
              R"({"data":{"binddingInfo":{"email":{"bindstate":"0","email":""},)"
              R"("fb":{"bindstate":"1"},"google":{"bindstate":"0"},"twitter":{"bindstate":"0"},)"
              R"("vk":{"bindstate":"1"}}},"desc":"ok","reset":"1000","status":"0"})");
    // The list is empty now and the email still shows as bound, because its state follows the
    // stored address and not a record.
    setBindings("[]", L"me@x.test");
    EXPECT_EQ(Json::parse(U(build_account_bind_list()))["data"]["binddingInfo"]["email"],
              (Json{{"bindstate", "1"}, {"email", "me@x.test"}}));

    // A record without the id member is skipped, but one whose id has the wrong type, the number
    // 231 instead of "0231", makes the builder throw.
    setBindings(R"([{"binddingPlatformId":231,"binddingUserId":"F1"}])");
    EXPECT_THROW(build_account_bind_list(), std::exception);
    // Through a page call the same exception must stay inside js_call_native: the page gets the
    // base ending and the log gets the parse line, this time under the actions source file's name.
    const RequestRecord r = runOne(page_call("get_page_data", "fb", "{}"));
    EXPECT_TRUE(base_ending(r));
    EXPECT_NE(failureLine().find("browser_sdk_ui_callback_actions.cpp::browser_sdk_ui_callback::"
                                 "js_call_native,line="),
              std::string::npos);
}

TEST_F(PageActions, TokensAreReadPerPlatformBeforeAnythingStarts) {
    // Twitter and vk have bindings, so their unbinds below have a user id to send.
    setBindings(R"([{"binddingPlatformId":"0325","binddingUserId":"T-1"},)"
                R"({"binddingPlatformId":"0488","binddingUserId":"V-1"}])");
    // In this table 0049 receives the binds and 0067 the unbinds.
    script.set("0049", ok_reply());
    script.set("0067", ok_reply());
    struct Case {
        const char* name;
        std::string action, platform, data;
        bool starts;  // the call is handed on (and answered by the result)
        std::string interfaceId;
    };
    // The token of fb and twitter is JSON text inside a JSON string, so it is parsed a second time
    // and can fail there. Fb's is needed even for an unbind, while twitter's unbind goes ahead
    // without one. Vk's token is plain text and goes unparsed, but a bind must have it.
    const std::vector<Case> cases = {
        {"fb token not JSON", "bind", "fb", R"({"token":"not json"})", false, ""},
        {"fb unbind without token", "unbind", "fb", "{}", false, ""},
        {"twitter token not JSON", "login_bind", "twitter", R"({"token":"{"})", false, ""},
        {"fb token without NickName", "bind", "FB",
         R"({"token":"{\"accessToken\":\"a\",\"Uid\":1}"})", false, ""},
        {"fb other action", "other", "fb", R"({"token":"{}"})", false, ""},
        {"twitter unbind without token", "UNBIND", "twitter", "{}", true, "0067"},
        {"vk token taken as it is", "bind", "vk", R"({"token":"not json"})", true, "0049"},
        {"vk unbind", "unbind", "Vk", "{}", true, "0067"},
        {"vk without token", "bind", "vk", "{}", false, ""},
        {"unknown platform", "bind", "myspace", R"({"token":"x"})", false, ""},
    };
    // Bodies are kept by case name because the recorded requests are cleared at the start of the
    // next round.
    std::map<std::string, Json> bodies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the counts below belong to this case: one request if it starts, none if it is
        // refused.
        platform_.https().clearRequests();
        const RequestRecord r = runOne(page_call(c.action, c.platform, c.data));
        EXPECT_EQ(r.releases, 1);
        EXPECT_EQ(r.replies, 1);
        if (c.starts) {
            EXPECT_EQ(from16(r.lastReplyText), answer("0", "1000", "success"));
            EXPECT_NE(r.replyThread, r.callThread);  // a pool worker answers
            // An ASSERT, since the next line reads element 0.
            ASSERT_EQ(received(c.interfaceId).size(), 1u);
            bodies[c.name] = Json::parse(received(c.interfaceId)[0].json());
        } else {
            EXPECT_TRUE(base_ending(r));
            EXPECT_EQ(platform_.https().requestCount(), 0u);
        }
    }
    // The text is wrapped whole as accessToken, although it is not JSON.
    EXPECT_EQ(bodies["vk token taken as it is"]["sdkParams"], (Json{{"accessToken", "not json"}}));
    // The page data of these unbinds was "{}", so V-1 and T-1 can have come from the bind list
    // alone.
    EXPECT_EQ(bodies["vk unbind"]["unbindUserId"], "V-1");
    EXPECT_EQ(bodies["twitter unbind without token"]["unbindUserId"], "T-1");
    EXPECT_EQ(bodies["twitter unbind without token"]["unbindPlatformId"], "0325");
}

TEST_F(PageActions, BindCarriesTheTokenFieldsAsTexts) {
    script.set("0049", ok_reply());
    // The user_id is a number too large for 32 bits. It must arrive with its digits intact as the
    // text "12345678901", neither cut nor in exponent form.
    runOne(page_call("bind", "twitter",
                     R"({"token":"{\"user_id\":12345678901,\"oauth_token_secret\":\"S\",)"
                     R"(\"oauth_token\":\"T\"}"})"));
    // A whole-number double loses its fraction, so 7.0 becomes "7", and a null NickName becomes an
    // empty text. Null is accepted here, whereas a token that lacks NickName altogether is refused
    // in the test above.
    runOne(page_call("bind", "fb",
                     R"({"token":"{\"accessToken\":\"A\",\"Uid\":7.0,\"NickName\":null}"})"));
    const auto binds = received("0049");
    // The two calls run one after the other, so index 0 is twitter's bind and index 1 is fb's.
    ASSERT_EQ(binds.size(), 2u);
    // Twitter's members are renamed on the way: user_id to id, oauth_token_secret to tokenSecret
    // and oauth_token to token.
    EXPECT_EQ(sdkParams(binds[0]),
              (Json{{"id", "12345678901"}, {"tokenSecret", "S"}, {"token", "T"}}));
    EXPECT_EQ(Json::parse(binds[0].json())["userPlatformId"], "0325");
    EXPECT_EQ(sdkParams(binds[1]), (Json{{"accessToken", "A"}, {"Uid", "7"}, {"NickName", ""}}));
}

TEST_F(PageActions, UnbindTakesTheFirstExactRecordAndAnEmptyUserIdIsNoBinding) {
    script.set("0067", ok_reply());
    // The search stops at the first 0231 record. Its user id is empty, which counts as no binding,
    // and F-2 behind it is not tried.
    setBindings(R"([{"binddingPlatformId":"0231","binddingUserId":""},)"
                R"({"binddingPlatformId":"0231","binddingUserId":"F-2"}])");
    // Fb's token is parsed before an unbind as well, so the data carries one. An empty object is
    // enough, as the accepted unbind further down shows.
    const RequestRecord none = runOne(page_call("unbind", "fb", R"({"token":"{}"})"));
    EXPECT_TRUE(base_ending(none));
    EXPECT_EQ(log.matching("[info]StartQuickLoginUnBind no binding bindingInfos=[").size(), 1u);
    EXPECT_TRUE(received("0067").empty());

    // The first record has another platform's id and is passed over. Of the two 0231 records the
    // earlier wins, so F-1 is sent and F-2 is not.
    setBindings(R"([{"binddingPlatformId":"0330X","binddingUserId":"G-0"},)"
                R"({"binddingPlatformId":"0231","binddingUserId":"F-1"},)"
                R"({"binddingPlatformId":"0231","binddingUserId":"F-2"}])");
    runOne(page_call("unbind", "fb", R"({"token":"{}"})"));
    ASSERT_EQ(received("0067").size(), 1u);
    const Json body = Json::parse(received("0067")[0].json());
    EXPECT_EQ(body["unbindPlatformId"], "0231");
    EXPECT_EQ(body["unbindUserId"], "F-1");
}

TEST_F(PageActions, GoogleActionsEndTheCallThenCloseTheWindowInBothCloseModes) {
    setLoggedInUser();
    script.set("0078", triple("1", "2", "no link"));
    script.set("0067", ok_reply(R"(,"bindInfo":[])"));
    setBindings(R"([{"binddingPlatformId":"0330","binddingUserId":"G-1"}])");
    for (bool freeAtOnce : {false, true}) {
        for (const char* action : {"bind", "LOGIN_BIND", "unbind", "other"}) {
            SCOPED_TRACE(std::string(action) + (freeAtOnce ? " free at once" : " deferred"));
            ui.setCloseMode(freeAtOnce);
            // A step queued after the call must not run on a freed object.
            const RequestRecord r = runPage(
                {page_call(action, "Google", "{}"), page_call("get_page_data", "", "{}")})[0];
            EXPECT_TRUE(base_ending(r));
            EXPECT_TRUE(ui.waitClosed(lastWindow));
            const auto window = ui.open(lastWindow);
            EXPECT_EQ(window.commands, std::vector<std::u16string>{u"close"});
            EXPECT_EQ(window.commandArguments, std::vector<std::u16string>{u""});
        }
    }
    ASSERT_TRUE(waitReceived("0078", 4));
    ASSERT_TRUE(waitReceived("0067", 1));
    const auto links = received("0078");
    ASSERT_EQ(links.size(), 4u);
    // The pool sends them in any order.
    std::map<std::string, int> usages;
    for (const auto& link : links) {
        const Json body = Json::parse(link.json());
        usages[body["usage"].get<std::string>()]++;
        EXPECT_EQ(body["thirdPlatformId"], "0330");
        EXPECT_EQ(body["extend"], (Json{{"tokenId", "TOKEN-USER-SECRET-1"},
                                        {"originalUserPlatformId", "0003"},
                                        {"originalUserId", "U-1"}}));
    }
    EXPECT_EQ(usages, (std::map<std::string, int>{{"bind", 2}, {"login", 2}}));
    EXPECT_EQ(Json::parse(received("0067").at(0).json())["unbindUserId"], "G-1");
    // The google unbind had no page to answer; its success still replaced the list.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (mSdkContext.mUserInfo().getBinddingInfo() != Json::array() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(mSdkContext.mUserInfo().getBinddingInfo(), Json::array());
}

TEST_F(PageActions, WithoutUiCommandTheWindowStays) {
    // The object is created directly and no page is opened for it, so there is no window to close.
    sdk_ui_callback_ptr object = browser_sdk_ui_callback::create(544, 532, 96);
    PageCall page;
    // argv below holds bare pointers into these strings, so they have to outlive the call.
    const std::u16string args[] = {u"bind", u"google", u"{}", u""};
    const char16_t* argv[] = {args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str()};
    page.get()->argc = 4;
    page.get()->argv = argv;
    // Goes through the ops table, the way the UI library enters the object.
    object->ops->js_call_native(object.get(), page.get());
    // The missing window changes nothing for the page: google's bind still gives one reply and one
    // release.
    EXPECT_EQ(page.releases(), 1);
    EXPECT_EQ(page.replies(), 1);
}

TEST_F(PageActions, EmailActionsSendTheirFieldsAndNeedAStringEmail) {
    setLoggedInUser();
    for (const char* id : {"0073", "0074", "0075", "0077"}) script.set(id, ok_reply());
    struct Case {
        const char* name;
        std::string action, data;
        std::string interfaceId;  // empty: nothing starts
        Json params;              // members the body must carry
    };
    // Values become texts, so the number 123456 is sent as "123456". The reset shares 0073 with
    // the verify code but sets its own usage: "other" from the page is replaced by "resetpwd". In
    // the last five cases a needed member is absent, the email is the number 5, or the action is
    // unknown, and nothing may be sent.
    const std::vector<Case> cases = {
        {"bind",
         "bind",
         R"({"email":"a@x.test","password":"PW-1","verify_code":123456})",
         "0074",
         {{"email", "a@x.test"}, {"password", "PW-1"}, {"verifyCode", "123456"}}},
        {"unbind",
         "unbind",
         R"({"email":"a@x.test","verify_code":"VC-2"})",
         "0075",
         {{"email", "a@x.test"}, {"verifyCode", "VC-2"}}},
        {"verify code",
         "GET_VERIFY_CODE",
         R"({"email":"a@x.test","usage":"bind"})",
         "0073",
         {{"email", "a@x.test"}, {"usage", "bind"}}},
        {"reset",
         "reset_password",
         R"({"email":"a@x.test","usage":"other"})",
         "0073",
         {{"email", "a@x.test"}, {"usage", "resetpwd"}}},
        {"modify",
         "modify_password",
         R"({"email":"a@x.test","oldPassword":"OLD-3","newPassword":"NEW-4"})",
         "0077",
         {{"email", "a@x.test"}, {"oldPassword", "OLD-3"}, {"newPassword", "NEW-4"}}},
        {"verify code without usage", "get_verify_code", R"({"email":"a@x.test"})", "", {}},
        {"numeric email", "unbind", R"({"email":5,"verify_code":"1"})", "", {}},
        {"no email", "reset_password", R"({})", "", {}},
        {"bind without code", "bind", R"({"email":"a@x.test","password":"p"})", "", {}},
        {"other action", "nothing", R"({"email":"a@x.test"})", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the zero and one counts below tied to this case.
        platform_.https().clearRequests();
        const RequestRecord r = runOne(page_call(c.action, "EMAIL", c.data));
        if (c.interfaceId.empty()) {
            EXPECT_TRUE(base_ending(r));
            EXPECT_EQ(platform_.https().requestCount(), 0u);
            continue;
        }
        EXPECT_EQ(from16(r.lastReplyText), answer("0", "1000", "success"));
        EXPECT_NE(r.replyThread, r.callThread);  // a pool worker answers
        ASSERT_EQ(received(c.interfaceId).size(), 1u);
        const Json body = Json::parse(received(c.interfaceId)[0].json());
        // Compares just the members listed in the case, so the body may hold more. The key is
        // printed because the loop checks several.
        for (auto it = c.params.begin(); it != c.params.end(); ++it) {
            EXPECT_EQ(body[it.key()], it.value()) << it.key();
        }
        // These actions act for the logged-in user and carry that user's token, unlike the email
        // login further down.
        EXPECT_EQ(body["tokenId"], "TOKEN-USER-SECRET-1");
    }
}

TEST_F(PageActions, EmailBindAndUnbindSetTheEmailAccount) {
    script.set("0074", ok_reply());
    runOne(page_call("bind", "email", R"({"email":"b@x.test","password":"p","verify_code":"1"})"));
    EXPECT_EQ(Json::parse(U(build_account_bind_list()))["data"]["binddingInfo"]["email"],
              (Json{{"bindstate", "1"}, {"email", "b@x.test"}}));

    script.set("0075",
               ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0231","bindingUserId":"F"}])"));
    runOne(page_call("unbind", "email", R"({"email":"b@x.test","verify_code":"1"})"));
    EXPECT_EQ(U(build_account_bind_list()),
              R"({"data":{"binddingInfo":{"email":{"bindstate":"0","email":""},)"
              R"("fb":{"bindstate":"1"},"google":{"bindstate":"0"},"twitter":{"bindstate":"0"},)"
              R"("vk":{"bindstate":"0"}}},"desc":"ok","reset":"1000","status":"0"})");

    // A reply that cannot be read: the page hears only the base ending, nothing changes.
    script.set("0074", "not json");
    const RequestRecord broken = runOne(
        page_call("bind", "email", R"({"email":"c@x.test","password":"p","verify_code":"1"})"));
    EXPECT_TRUE(base_ending(broken));
    EXPECT_EQ(log.matching("[info]__FILE__ __FUNCTION__ exception e = reply is not JSON").size(),
              1u);
    EXPECT_EQ(mSdkContext.mUserInfo().get().emailAccount, L"");
}

TEST_F(PageActions, EmailLoginChecksItsFieldsBeforeTheLogoutAndSendsNoToken) {
    setLoggedInUser();
    const RequestRecord malformed =
        runOne(page_call("login_bind", "email", R"({"email":"a@x.test"})"));
    EXPECT_TRUE(base_ending(malformed));
    EXPECT_TRUE(calls_of("logout").empty());

    // An empty reply: a login failure for the game and "network_fail" for the page.
    const RequestRecord empty =
        runOne(page_call("login_bind", "email", R"({"email":"a@x.test","password":"PW-5"})"));
    EXPECT_EQ(from16(empty.lastReplyText), answer("1", "0", "network_fail"));
    ASSERT_EQ(calls_of("loginFail").size(), 1u);
    EXPECT_EQ(calls_of("loginFail")[0].code, -3);
    EXPECT_EQ(slot_order().front(), "logout");
    const auto logins = received("0076");
    ASSERT_EQ(logins.size(), 1u);
    const Json body = Json::parse(logins[0].json());
    EXPECT_FALSE(body.contains("tokenId"));
    EXPECT_EQ(body["email"], "a@x.test");
    EXPECT_EQ(body["password"], "PW-5");

    mLoginType.store(10);
    script.set(
        "0076",
        R"({"status":"0","reset":"1000","desc":"welcome","uid":"U-E",)"
        R"("tokenId":"TOKEN-EMAIL-SECRET-6","loginType":"10","bindingMode":"1",)"
        R"("userPlatformId":"0001","userInfo":{"id":"U-E","userName":"eu","email":"e@x.test"}})");
    const RequestRecord ok =
        runOne(page_call("login_bind", "email", R"({"email":"e@x.test","password":"PW-5"})"));
    EXPECT_EQ(from16(ok.lastReplyText), answer("0", "1000", "welcome"));
    EXPECT_EQ(mSdkContext.mUserInfo().get().emailAccount, L"e@x.test");
    EXPECT_EQ(calls_of("loginSuccess").size(), 1u);
}

TEST_F(PageActions, OpenIdLoginRunsOnTheUiThreadAndAnswersFromItsResult) {
    // Same value as the loginType in the reply below.
    mLoginType.store(10);
    script.set("0050", R"({"status":"0","reset":"1000","desc":"ok","uid":"U-V",)"
                       R"("tokenId":"TOKEN-VK-SECRET-7","loginType":"10","bindingMode":"1",)"
                       R"("userPlatformId":"0488","userInfo":{"id":"U-V","userName":"vu"}})");
    const RequestRecord r =
        runOne(page_call("login_bind", "vk", R"({"token":"VK-ACCESS-SECRET-8"})"));
    EXPECT_EQ(from16(r.lastReplyText), answer("0", "1000", "success"));
    // Equal threads here, where binds expect different ones: the open-id login keeps the UI thread
    // until its result is known.
    EXPECT_EQ(r.replyThread, r.callThread);
    // The game's callbacks must run on that same thread, and once apiece.
    for (const char* slot : {"logout", "loginSuccess", "loginResult"}) {
        ASSERT_EQ(calls_of(slot).size(), 1u) << slot;
        EXPECT_EQ(calls_of(slot)[0].thread, r.callThread) << slot;
    }
    EXPECT_EQ(sdkParams(received("0050").at(0)), (Json{{"accessToken", "VK-ACCESS-SECRET-8"}}));

    // fb's and twitter's logins, and a failed login's report, come on the UI thread as well.
    const std::vector<std::pair<std::string, std::string>> others = {
        {"fb", R"({"token":"{\"accessToken\":\"a\",\"Uid\":\"u\",\"NickName\":\"n\"}"})"},
        {"twitter",
         R"({"token":"{\"user_id\":\"1\",\"oauth_token_secret\":\"s\",\"oauth_token\":\"t\"}"})"}};
    // The successful reply scripted for 0050 above is still in force during these logins.
    for (const auto& [platform, data] : others) {
        SCOPED_TRACE(platform);
        // Drops the callbacks of the login before, so that the count of one belongs to this
        // platform.
        Recorder::get().clear();
        const RequestRecord other = runOne(page_call("login_bind", platform, data));
        ASSERT_EQ(calls_of("loginSuccess").size(), 1u);
        EXPECT_EQ(calls_of("loginSuccess")[0].thread, other.callThread);
        EXPECT_EQ(other.replyThread, other.callThread);
    }
    Recorder::get().clear();
    // A failure status now, to show that loginFail is reported on the UI thread too.
    script.set("0050", triple("1", "2001", "nope"));
    const RequestRecord failed = runOne(page_call("login_bind", "vk", R"({"token":"x"})"));
    ASSERT_EQ(calls_of("loginFail").size(), 1u);
    EXPECT_EQ(calls_of("loginFail")[0].thread, failed.callThread);
}

TEST_F(PageActions, OneWayMessagesAreReleasedAndBadOnesLogged) {
    // Despite its name this message has two arguments, one fewer than the readable one below. The
    // bool in the table says whether a line must be logged.
    Step three = UiStandIn::send({u"a", u"b"});
    const std::vector<std::pair<Step, bool>> cases = {
        {UiStandIn::send({u"a", u"b", u"{}"}), false},
        {UiStandIn::send({u"a", u"b", u"{\"token\":\"TK-SECRET-9\""}), true},
        {three, true},
    };
    for (const auto& [step, logged] : cases) {
        log.clear();
        const RequestRecord r = runOne(step);
        EXPECT_EQ(r.replies, 0);
        EXPECT_EQ(r.releases, 1);
        // The count is exact in both directions: a readable message leaves no line, a bad one
        // leaves a single line.
        EXPECT_EQ(log.matching("::browser_sdk_ui_callback::js_send_native,line=").size(),
                  logged ? 1u : 0u);
    }
    expectNoLineShows({"TK-SECRET-9"});
}

TEST_F(PageActions, NoCredentialOfPageDataReachesTheLog) {
    // Trace is on so that the lines it adds are searched as well.
    mTraceEnabled.store(true);
    // Unreadable replies drive the calls into their error handling, which writes to the log too.
    for (const char* id : {"0073", "0074", "0075", "0076", "0077", "0049", "0050"}) {
        script.set(id, "not json");
    }
    // The first five calls reach the server. The sixth has no verify_code and the seventh no
    // closing brace, so these two are refused, and their passwords must stay out of the failure
    // lines as well.
    runPage({
        page_call("bind", "email",
                  R"({"email":"a@x.test","password":"PW-SECRET-A","verify_code":"VC-SECRET-B"})"),
        page_call(
            "modify_password", "email",
            R"({"email":"a@x.test","oldPassword":"OLD-SECRET-C","newPassword":"NEW-SECRET-D"})"),
        page_call("login_bind", "email", R"({"email":"a@x.test","password":"PW-SECRET-E"})"),
        page_call(
            "bind", "fb",
            R"({"token":"{\"accessToken\":\"TK-SECRET-F\",\"Uid\":\"1\",\"NickName\":\"n\"}"})"),
        page_call("login_bind", "vk", R"({"token":"TK-SECRET-G"})"),
        page_call("bind", "email", R"({"email":"a@x.test","password":"PW-SECRET-H"})"),
        page_call("bind", "email", R"({"email":"a@x.test","password":"PW-SECRET-I")"),
    });
    // The switch is shared with other tests, so it is put back before the checks.
    mTraceEnabled.store(false);
    // Shows that the five complete calls were really sent. Had they been refused early, the search
    // of the log would prove little.
    EXPECT_GE(platform_.https().requestCount(), 5u);
    expectNoLineShows({"PW-SECRET", "VC-SECRET", "OLD-SECRET", "NEW-SECRET", "TK-SECRET"});
}

}  // namespace

TEST_F(PageActions, APageStillOpenAfterQuitStartsNothingAndHearsNothing) {
    setLoggedInUser();
    mUserLoginSuccess.store(true);
    setBindings(R"([{"binddingPlatformId":"0231","binddingUserId":"F-1"}])", L"a@x.test");
    for (const char* id : {"0069", "0073", "0078", "0049", "0050", "0067"}) {
        script.set(id, ok_reply());
    }
    // The page the UI library still shows: its calls come in after the game quit.
    sdk_ui_callback_ptr object = browser_sdk_ui_callback::create(544, 532, 96);
    static std::atomic<int> commands{0};
    commands.store(0);
    object->ui_command = [](void*, const char16_t*, const char16_t*) { commands.fetch_add(1); };
    Venlark_OnApplicationQuit();
    struct Case {
        const char* action;
        const char* platform;
        const char* data;
    };
    const std::vector<Case> cases = {
        {"login_bind", "email", R"({"email":"e@x.test","password":"PW-5"})"},
        {"get_verify_code", "email", R"({"email":"e@x.test","usage":"bind"})"},
        {"get_page_data", "fb", "{}"},
        {"bind", "google", "{}"},
        {"login_bind", "vk", R"({"token":"VK-1"})"},
        {"unbind", "fb", R"({"token":"{}"})"},
        {"login_bind", "email", "not json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.platform);
        PageCall page;
        const std::u16string args[] = {u16(c.action), u16(c.platform), u16(c.data), u""};
        const char16_t* argv[] = {args[0].c_str(), args[1].c_str(), args[2].c_str(),
                                  args[3].c_str()};
        page.get()->argc = 4;
        page.get()->argv = argv;
        object->ops->js_call_native(object.get(), page.get());
        EXPECT_EQ(page.releases(), 1);
        EXPECT_EQ(page.replies(), 0);
    }
    // Nobody was logged out and the game heard nothing: only the releases were recorded.
    for (const Call& call : Recorder::get().calls()) {
        EXPECT_EQ(call.slot, "pageRelease") << call.text1;
    }
    EXPECT_EQ(mSdkContext.mUserInfo().get().userId, L"U-1");
    EXPECT_EQ(mSdkContext.mUserInfo().get().emailAccount, L"a@x.test");
    EXPECT_EQ(commands.load(), 0) << "no window command either";
    EXPECT_FALSE(platform_.https().waitForRequests(1, 300ms)) << "no request was started";
}
