// Who holds a page call: every call of the account pages is answered at most once, before its
// single release, whatever the action, the data, the server's reply and the close mode; calls
// from two UI threads meet requests on workers; quit while a call is held.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "tests/unit/account_pages_test_support.h"

using namespace pages_test;
using namespace std::chrono_literals;

namespace {

// Starts its tests from a logged-in user with bindings, so that the calls get past the early
// refusals and their ownership is tested across requests and replies.
class PageOwnership : public PagesFixture {
  protected:
    void SetUp() override {
        PagesFixture::SetUp();
        setLoggedInUser();
        // One record each for fb, twitter, vk and google, which gives their unbinds a user id to
        // send.
        setBindings(R"([{"binddingPlatformId":"0231","binddingUserId":"F"},)"
                    R"({"binddingPlatformId":"0325","binddingUserId":"T"},)"
                    R"({"binddingPlatformId":"0488","binddingUserId":"V"},)"
                    R"({"binddingPlatformId":"0330","binddingUserId":"G"}])");
    }

    // The release must happen exactly once. Replies may be zero, because a call can be made
    // without wanting one or be cut short by quit, but two are an error. The flags catch what
    // counts cannot show, such as a reply that comes after the release.
    static void expectHeldRightly(const RequestRecord& r) {
        EXPECT_EQ(r.releases, 1) << r.id;
        EXPECT_LE(r.replies, 1) << r.id;
        EXPECT_FALSE(r.secondReply || r.replyAfterRelease || r.doubleRelease || r.canaryBroken ||
                     r.badReply)
            << r.id;
    }
};

// Every action with good and broken data.
std::vector<Step> every_action() {
    // Both tokens are JSON text inside a JSON string, with the members their platform needs.
    const std::string fbToken =
        R"({"token":"{\"accessToken\":\"a\",\"Uid\":\"u\",\"NickName\":\"n\"}"})";
    const std::string twToken =
        R"({"token":"{\"user_id\":1,\"oauth_token_secret\":\"s\",\"oauth_token\":\"t\"}"})";
    std::vector<Step> steps;
    // Five actions, eight platform and data pairs, with and without a reply: 80 steps. Google is
    // left out because its actions close the window, and the rest of the table would not run.
    for (const char* action : {"get_page_data", "bind", "unbind", "login_bind", "nothing"}) {
        for (const auto& [platform, data] : std::vector<std::pair<std::string, std::string>>{
                 {"fb", fbToken},
                 {"fb", R"({"token":"x"})"},
                 {"fb", "{}"},
                 {"twitter", twToken},
                 {"twitter", R"({"token":7})"},
                 {"vk", R"({"token":"v"})"},
                 {"vk", R"({"token":[1]})"},
                 {"myspace", "{}"},
             }) {
            steps.push_back(page_call(action, platform, data));
            steps.push_back(page_call(action, platform, data, false));
        }
    }
    // Seven actions, five data texts, with and without a reply: 70 steps. The first two literals
    // join into one text that satisfies each of the email actions.
    for (const char* action : {"bind", "unbind", "login_bind", "get_verify_code", "modify_password",
                               "reset_password", "nothing"}) {
        for (const char* data :
             {R"({"email":"a@x.test","password":"p","verify_code":"1","usage":"u",)"
              R"("oldPassword":"o","newPassword":"n"})",
              R"({"email":1})", R"({"email":"a@x.test"})", "[]", "{"}) {
            steps.push_back(page_call(action, "email", data));
            steps.push_back(page_call(action, "email", data, false));
        }
    }
    // Four odd steps end the table and bring it to 154: too few arguments, null data, and a
    // readable and a broken one-way message.
    Step three = UiStandIn::call({u"get_page_data", u"fb", u"{}"});
    steps.push_back(three);
    Step nullData = page_call("bind", "fb", "{}");
    nullData.nullArg = 2;
    steps.push_back(nullData);
    steps.push_back(UiStandIn::send({u"a", u"b", u"{}"}));
    steps.push_back(UiStandIn::send({u"a", u"b", u"{"}, false));
    return steps;
}

TEST_F(PageOwnership, EveryCallIsAnsweredAtMostOnceAndReleasedOnceInBothCloseModes) {
    // One reply for each way a request can end: success, a refusal by the server, text that is not
    // JSON, and an empty body with status 503.
    const std::vector<std::pair<std::string, std::vector<ScriptedReply>>> replies = {
        {"ok", {ScriptedReply::text(ok_reply(R"(,"bindInfo":[])"))}},
        {"failure", {ScriptedReply::text(triple("1", "2001", "no"))}},
        {"garbage", {ScriptedReply::text("<html>")}},
        {"empty", {ScriptedReply::text("", 503)}},
    };
    for (bool freeAtOnce : {false, true}) {
        for (const auto& [name, sequence] : replies) {
            SCOPED_TRACE(name + (freeAtOnce ? " free at once" : " deferred"));
            for (const char* id :
                 {"0049", "0050", "0067", "0073", "0074", "0075", "0076", "0077", "0078", "0079"}) {
                script.set(id, sequence);
            }
            ui.setCloseMode(freeAtOnce);
            // One window runs the whole table; google's actions each close a window of their
            // own.
            std::vector<RequestRecord> records = runPage(every_action(), 20000);
            // One record per step shows that no call was dropped and that the window lasted to the
            // end of the table.
            EXPECT_EQ(records.size(), every_action().size());
            for (const char* action : {"bind", "unbind", "login_bind", "nothing"}) {
                for (bool withReply : {true, false}) {
                    // The second call is queued behind google's, which closes the window, so it
                    // would show a use of the object after it is freed.
                    auto google = runPage({page_call(action, "google", "{}", withReply),
                                           page_call("get_page_data", "fb", "{}")});
                    // Wait for this window before the next one opens, since lastWindow then
                    // changes.
                    EXPECT_TRUE(ui.waitClosed(lastWindow));
                    for (const auto& r : google) records.push_back(r);
                }
            }
            // Ownership is judged after the google windows have closed, so a late second release
            // would be seen too.
            for (const RequestRecord& r : records) expectHeldRightly(r);
            EXPECT_EQ(ui.faultCount(), 0);
        }
    }
}

TEST_F(PageOwnership, TwoUiThreadsReadTheBindListWhileRequestsChangeIt) {
    script.set("0049",
               ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0231","bindingUserId":"F"}])"));
    script.set("0067", ok_reply(R"(,"bindInfo":[])"));
    script.set("0074",
               ok_reply(R"(,"bindInfo":[{"bindingPlatformId":"0488","bindingUserId":"V"}])"));
    script.set("0075", ok_reply(R"(,"bindInfo":[])"));
    script.set("0076",
               R"({"status":"0","reset":"1000","desc":"in","uid":"U-E",)"
               R"("tokenId":"T-E","loginType":"10","bindingMode":"1","userPlatformId":"0001",)"
               R"("userInfo":{"id":"U-E","userName":"e","email":"e@x.test"}})");
    // Two windows run this script, which makes 80 reads in total.
    std::vector<Step> readers(40, page_call("get_page_data", "fb", "{}"));
    std::vector<Step> writers;
    // Ten rounds of four calls change the bind list, the email account and the logged-in user
    // while the readers build their lists.
    for (int i = 0; i < 10; ++i) {
        writers.push_back(page_call("bind", "vk", R"({"token":"v"})"));
        writers.push_back(
            page_call("bind", "email", R"({"email":"c@x.test","password":"p","verify_code":"1"})"));
        writers.push_back(
            page_call("unbind", "email", R"({"email":"c@x.test","verify_code":"1"})"));
        writers.push_back(
            page_call("login_bind", "email", R"({"email":"e@x.test","password":"p"})"));
    }
    // A script belongs to the page opened next, so it has to be set again before each opening.
    ui.setNextScript(readers);
    open_user_center_page();
    ui.setNextScript(readers);
    open_user_center_page();
    ui.setNextScript(writers);
    open_user_center_page();
    ASSERT_TRUE(ui.waitOpens(3));
    ASSERT_TRUE(ui.waitSettled(30000));
    std::set<std::thread::id> uiThreads;
    int lists = 0;
    for (int id = 0; id < ui.requestCount(); ++id) {
        const RequestRecord r = ui.request(id);
        expectHeldRightly(r);
        // Window 2 is the third one opened and runs the writers, whose answers are not bind lists.
        if (r.window == 2) continue;
        uiThreads.insert(r.callThread);
        ASSERT_EQ(r.lastReplyCode, 1);
        const Json list = Json::parse(from16(r.lastReplyText));
        const Json email = list["data"]["binddingInfo"]["email"];
        // Never an address without its state, or a state without its address.
        EXPECT_EQ(email["bindstate"] == "1", email["email"] != "") << email.dump();
        ++lists;
    }
    // Twice the 40 reads, so none was skipped.
    EXPECT_EQ(lists, 80);
    // Proves that the two reading windows ran on different threads. On one thread the test would
    // not show readers overlapping.
    EXPECT_EQ(uiThreads.size(), 2u);
}

TEST_F(PageOwnership, QuitWhileAnOpenIdLoginHoldsTheUiThreadReturnsPromptly) {
    ScriptedReply stalled = ScriptedReply::text(ok_reply());
    // The reply is held back, which keeps the login, and with it the UI thread, waiting.
    stalled.stall = true;
    script.set("0050", std::vector<ScriptedReply>{stalled});
    const int window = ui.openCount();
    ui.setNextScript({page_call("login_bind", "vk", R"({"token":"v"})")});
    open_user_center_page();
    ASSERT_TRUE(ui.waitOpens(window + 1));
    // Quit must meet a request already under way. Stopping earlier would test a login that had not
    // begun.
    ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
    const auto before = std::chrono::steady_clock::now();
    stop_task_system();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    // The held call comes back to the UI thread, and the page hears nothing.
    ASSERT_TRUE(ui.waitSettled(2000));
    // Measured from the same start as above, so stopping and the return of the held call share the
    // two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    // The login was the last call made, so it has the highest id.
    const RequestRecord r = ui.request(ui.requestCount() - 1);
    EXPECT_EQ(r.replies, 0);
    EXPECT_EQ(r.releases, 1);
    // The game hears neither outcome, as the login was abandoned and not decided.
    EXPECT_TRUE(calls_of("loginSuccess").empty());
    EXPECT_TRUE(calls_of("loginFail").empty());
    // Starts the task system again, so that what runs after this test finds it working.
    init_task_system();
}

}  // namespace
