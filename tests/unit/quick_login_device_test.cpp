// The quick login of the default channel against the local platform server: the device id kept
// in a real database (across restarts too), the device-id request, the quick-login request and
// its reply applied through the family's login result.
#include <atomic>
#include <chrono>
#include <functional>

#include "core/DeviceInfo.h"
#include "net/InitInfo.h"
#include "net/UserInfo.h"
#include "tests/unit/quick_login_test_support.h"

using namespace quick_test;
using namespace std::chrono_literals;

namespace {

// A text that occurs nowhere else, so that a search of the log lines for it cannot hit by
// accident.
const std::string kToken = "TOKEN-QL-SECRET-0001";

// The same uid stands at the top level and inside userInfo, so a test gets the same user id
// whichever of the two the login result reads.
std::string success_reply(const std::string& uid = "U-77", const std::string& loginType = "10") {
    return R"({"status":"0","reset":"1000","desc":"ok","uid":")" + uid + R"(","tokenId":")" +
           kToken + R"(","loginType":")" + loginType +
           R"(","bindingMode":"0","userPlatformId":"0001","userInfo":{"id":")" + uid +
           R"(","userName":"player77","email":"p@x.test"}})";
}

std::string device_reply(const std::string& id) {
    return R"({"status":"0","deviceUniqueId":")" + id + "\"}";
}

// The usual course of a test is to script the server's answers, start a login and wait for a slot
// of the recorder; the requests the server kept and the database rows are then compared.
class QuickLoginByDevice : public QuickLoginFixture {
  protected:
    using Answer = std::function<ScriptedReply(const RecordedRequest&)>;

    // Answers the device-id request (interface 0052) and the quick login (0003).
    void script(Answer device, Answer login) {
        // The answers are captured by value because the handler goes on running on behalf of the
        // server after this call returns. A null answer lets its request fall through to the 404,
        // so a request that the test did not expect cannot succeed.
        platform_.https().setHandler([device, login](const RecordedRequest& request) {
            const std::string id = request.bodyMember("interfaceId");
            if (id == "0052" && device) return device(request);
            if (id == "0003" && login) return login(request);
            return ScriptedReply::text("", 404);
        });
    }
    // Makes an answer that gives the same body to whatever request it gets.
    static Answer reply(std::string body) {
        return [body](const RecordedRequest&) { return ScriptedReply::text(body); };
    }

    // Hands the login to the task pool with a context that has no page call. The result says
    // whether the pool accepted the task, not whether the login succeeded.
    static bool start() {
        return QuickLogin::postTask(&QuickLogin::QuickLoginByDevice, make_context(L"0001"));
    }
    // Starts a quick login and waits for its login report.
    void login_and_wait(const std::string& slot = "loginResult") {
        // A failed assertion leaves this helper alone; the calling test runs on.
        ASSERT_TRUE(start());
        ASSERT_TRUE(wait_slot(slot)) << "no " << slot;
    }

    // Gives the interface ids in the order the server recorded them, so comparing the whole list
    // checks both which requests were sent and their order.
    std::vector<std::string> interface_ids() {
        std::vector<std::string> ids;
        for (const auto& r : platform_.https().requests())
            ids.push_back(r.bodyMember("interfaceId"));
        return ids;
    }
    // Gives the body of the first quick-login request, or a null value if none was sent.
    Json login_body() {
        for (const auto& r : platform_.https().requests()) {
            if (r.bodyMember("interfaceId") == "0003") return Json::parse(r.json());
        }
        return Json();
    }
    // Reads the row from the database, which shows what was saved and not just what the user
    // object holds.
    static std::wstring stored(const wchar_t* key) { return Db::getUserData(L"User", key); }
};

}  // namespace

TEST_F(QuickLoginByDevice, StoredIdIsUsedAsItIsAndTheBodyIsExact) {
    Db::setUserData(L"User", L"DeviceUniqueId", L"abc");
    script(nullptr, reply(success_reply()));
    login_and_wait();

    EXPECT_EQ(interface_ids(), std::vector<std::string>{"0003"});
    const RecordedRequest request = platform_.https().requests().at(0);
    EXPECT_EQ(request.path, "/entry/uMember/userLoginMgr.do");
    EXPECT_EQ(request.opened.kind, EnvelopeKind::Des);
    Json expected = Json::object();
    expected["interfaceId"] = "0003";
    expected["loginFlag"] = "10";
    expected["tokenId"] = "";
    expected["gameKey"] = "";
    expected["serviceId"] = "S01";
    expected["channelId"] = "C02";
    expected["localeId"] = "L03";
    expected["deviceGroupId"] = "G04";
    expected["userInfo"] = {{"userName", ""}, {"mac", U(getDeviceInfoValue(L"p_info_mac"))},
                            {"userPwd", ""},  {"mobile", ""},
                            {"email", ""},    {"remark", ""},
                            {"IDFA", ""},     {"deviceUniqueID", "abc"}};
    EXPECT_EQ(login_body(), expected);
    EXPECT_EQ(mSdkContext.mUserInfo().getDeviceUniqueId(), L"abc");
    EXPECT_EQ(stored(L"DeviceUniqueId"), L"abc");
    EXPECT_EQ(stored(L"OrigDeviceUniqueId"), L"");
    EXPECT_EQ(mLoginType.load(), 10);
}

TEST_F(QuickLoginByDevice, SuccessReportsOnAPoolWorkerWithoutLogoutOrPage) {
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0001");
    script(nullptr, reply(success_reply()));
    login_and_wait();

    EXPECT_EQ(slot_order(), (std::vector<std::string>{"loginSuccess", "loginResult"}));
    const Call success = calls_of("loginSuccess").at(0);
    EXPECT_EQ(success.text1, kToken);
    EXPECT_EQ(success.text2, "U-77");
    EXPECT_NE(success.thread, std::this_thread::get_id());
    EXPECT_NE(success.thread, background_thread_id());
    const Json result = Json::parse(calls_of("loginResult").at(0).text1);
    EXPECT_EQ(result["userinfo"], "U-77");
    EXPECT_EQ(result["token"], "SESSION-QL-0001");
    EXPECT_TRUE(mUserLoginSuccess.load());
    EXPECT_TRUE(heartbeatStarted());
    EXPECT_EQ(mSdkContext.mUserInfo().getTokenId(), W(kToken));
    EXPECT_EQ(mSdkContext.mUserInfo().getUserName(), L"player77");
    EXPECT_EQ(stored_event_keys(), std::vector<std::string>{"account-login"});
    // The quick login keeps the id it sent, whatever the reply carries.
    EXPECT_EQ(mSdkContext.mUserInfo().getDeviceUniqueId(), L"DEVICE-KEPT-0001");
}

TEST_F(QuickLoginByDevice, AKeptIdOver256CharactersIsReplacedByANewOne) {
    Db::setUserData(L"User", L"DeviceUniqueId", std::wstring(300, L'k'));
    Db::setUserData(L"User", L"OrigDeviceUniqueId", std::wstring(300, L'o'));
    script([](const RecordedRequest&) { return ScriptedReply::text(device_reply("NEW-ID-0123")); },
           reply(success_reply()));
    login_and_wait();
    EXPECT_EQ(interface_ids(), (std::vector<std::string>{"0052", "0003"}));
    EXPECT_EQ(stored(L"DeviceUniqueId"), L"NEW-ID-0123");
    EXPECT_EQ(mSdkContext.mUserInfo().getDeviceUniqueId(), L"NEW-ID-0123");
}

TEST_F(QuickLoginByDevice, OriginalIdRestoresOnlyWhenLongerThanTen) {
    struct Case {
        std::wstring orig;
        bool requested;
        std::wstring inUse;
    };
    // The cases sit on both sides of the limit: ORIG-ID-011 has eleven characters and is used
    // without asking the platform, while ORIG-ID-10 has ten and is treated like a missing id.
    const std::vector<Case> cases = {
        {L"ORIG-ID-011", false, L"ORIG-ID-011"},
        {L"ORIG-ID-10", true, L"NEW-DEVICE-ID-01"},
        {L"", true, L"NEW-DEVICE-ID-01"},
    };
    script(reply(device_reply("NEW-DEVICE-ID-01")), reply(success_reply()));
    for (const Case& c : cases) {
        SCOPED_TRACE(U(c.orig));
        // Without this the id saved in the round before would be found first, and the original id
        // would not be looked at.
        clear_user_data();
        if (!c.orig.empty()) Db::setUserData(L"User", L"OrigDeviceUniqueId", c.orig);
        platform_.https().clearRequests();
        Recorder::get().clear();
        login_and_wait();
        EXPECT_EQ(interface_ids(), c.requested ? (std::vector<std::string>{"0052", "0003"})
                                               : std::vector<std::string>{"0003"});
        EXPECT_EQ(stored(L"DeviceUniqueId"), c.inUse);
        // An original id that is long enough stays as it is. A short or missing one is replaced,
        // so ORIG-ID-10 gives way to NEW-DEVICE-ID-01.
        EXPECT_EQ(stored(L"OrigDeviceUniqueId"), c.orig.size() > 10 ? c.orig : c.inUse);
        EXPECT_EQ(login_body()["userInfo"]["deviceUniqueID"], U(c.inUse));
    }
}

TEST_F(QuickLoginByDevice, NewIdIsKeptAcrossARestart) {
    script(reply(device_reply("NEW-DEVICE-ID-02")), reply(success_reply()));
    login_and_wait();
    EXPECT_EQ(interface_ids(), (std::vector<std::string>{"0052", "0003"}));

    // Both the open database and the user in memory are renewed, so the id of the second login can
    // come from the saved row alone.
    reopenDatabase();
    clearUser();
    platform_.https().clearRequests();
    Recorder::get().clear();
    login_and_wait();
    // The device-id answer is still scripted, so a second request for an id would succeed and show
    // up here.
    EXPECT_EQ(interface_ids(), std::vector<std::string>{"0003"});
    EXPECT_EQ(login_body()["userInfo"]["deviceUniqueID"], "NEW-DEVICE-ID-02");
}

TEST_F(QuickLoginByDevice, DeviceIdRepliesThatGiveNoIdFailTheLoginWithoutSendingIt) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::wstring id;  // empty: the login fails
    };
    auto text = [](std::string body) { return ScriptedReply::text(std::move(body)); };
    ScriptedReply raw = text("not json at all");
    raw.wrap = ScriptedReply::Wrap::Raw;
    const std::vector<Case> cases = {
        {"numeric status", text(R"({"status":0,"deviceUniqueId":"NUMERIC-STATUS-1"})"),
         L"NUMERIC-STATUS-1"},
        {"no id", text(R"({"status":"0"})"), L""},
        {"refused", text(R"({"status":"1","deviceUniqueId":"REFUSED-ID-0001"})"), L""},
        {"not json", text("device id please"), L""},
        {"undecodable", raw, L""},
        {"empty object", text("{}"), L""},
        {"null", text("null"), L""},
        {"status object", text(R"({"status":{},"deviceUniqueId":"OBJ-STATUS-0001"})"), L""},
        {"status boolean", text(R"({"status":false,"deviceUniqueId":"BOOL-STATUS-01"})"), L""},
        {"numeric id", text(R"({"status":"0","deviceUniqueId":12345678901})"), L""},
        {"server error", ScriptedReply::text("", 503), L""},
        // An id is at most 256 characters: a longer one would go with every request.
        {"256 characters", text(device_reply(std::string(256, 'd'))), std::wstring(256, L'd')},
        {"257 characters", text(device_reply(std::string(257, 'd'))), L""},
        {"200 KiB", text(device_reply(std::string(200 * 1024, 'd'))), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_user_data();
        platform_.https().clearRequests();
        Recorder::get().clear();
        const ScriptedReply deviceReply = c.reply;
        script([deviceReply](const RecordedRequest&) { return deviceReply; },
               reply(success_reply()));
        if (!c.id.empty()) {
            login_and_wait();
            EXPECT_EQ(stored(L"DeviceUniqueId"), c.id);
            continue;
        }
        login_and_wait("loginFail");
        const Call fail = calls_of("loginFail").at(0);
        EXPECT_EQ(fail.code, 10);
        EXPECT_EQ(fail.text1, R"({"code":"10","desc":"","message":"GetDeviceUniqueId faild"})");
        EXPECT_EQ(interface_ids(), std::vector<std::string>{"0052"});
        EXPECT_EQ(stored(L"DeviceUniqueId"), L"");
        EXPECT_EQ(stored(L"OrigDeviceUniqueId"), L"");
    }
}

TEST_F(QuickLoginByDevice, VersionTwoFailsWithoutARequest) {
    PlatformInterfaceVersion.set(2);
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0002");
    mUserLoginSuccess.store(true);
    script(nullptr, reply(success_reply()));
    login_and_wait("loginFail");
    const Call fail = calls_of("loginFail").at(0);
    EXPECT_EQ(fail.code, -3);
    EXPECT_EQ(fail.text1, R"({"code":"-3","desc":"network_fail","message":""})");
    EXPECT_EQ(platform_.https().requestCount(), 0u);
    EXPECT_FALSE(mUserLoginSuccess.load());
}

TEST_F(QuickLoginByDevice, NoReplyFailsAsNetworkFailure) {
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0003");
    // The device id is already stored, so the failing request is the login itself. An empty body
    // with status 500 reaches the result as an empty reply.
    script(nullptr, [](const RecordedRequest&) { return ScriptedReply::text("", 500); });
    login_and_wait("loginFail");
    EXPECT_EQ(calls_of("loginFail").at(0).text1,
              R"({"code":"-3","desc":"","message":"network_fail"})");
    EXPECT_EQ(calls_of("loginSuccess").size(), 0u);
}

TEST_F(QuickLoginByDevice, LoginTypeIsReadAfterTheRequest) {
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0004");
    // A login start through a channel runs while the request is in flight.
    script(nullptr, [](const RecordedRequest&) {
        mLoginType.store(1);
        return ScriptedReply::text(success_reply("U-88"));
    });
    login_and_wait();
    const Call success = calls_of("loginSuccess").at(0);
    EXPECT_EQ(success.text1, "");  // the short path has no token
    EXPECT_EQ(success.text2, "U-88");
    EXPECT_EQ(mSdkContext.mUserInfo().getTokenId(), L"");
    EXPECT_TRUE(stored_event_keys().empty());
    EXPECT_FALSE(heartbeatStarted());
}

TEST_F(QuickLoginByDevice, NoDeviceIdOrTokenReachesALogLine) {
    script(reply(device_reply("NEW-DEVICE-SECRET-9")), reply(success_reply()));
    login_and_wait();
    // Exactly one line reports the new id, and it must hold the masked form. The check after it
    // searches the log for the plain id, the token and the session.
    ASSERT_EQ(log.matching("[info]DeviceUniqueId  net = ").size(), 1u);
    EXPECT_EQ(log.matching("[info]DeviceUniqueId  net = ")[0].utf8,
              "[info]DeviceUniqueId  net = " + U(DataHelper::MaskText(L"NEW-DEVICE-SECRET-9")));
    expectNoLineShows({"NEW-DEVICE-SECRET-9", kToken, "SESSION-QL-0001"});
}

TEST_F(QuickLoginByDevice, QuitWhileTheLoginIsInFlightReturnsPromptlyAndReportsNothing) {
    for (const char* stalled : {"0052", "0003"}) {
        SCOPED_TRACE(stalled);
        clear_user_data();
        platform_.https().clearRequests();
        Recorder::get().clear();
        const std::string which = stalled;
        platform_.https().setHandler([which](const RecordedRequest& request) {
            // One of the two requests gets stuck. With 0052 the login hangs at its first request;
            // with 0003 the device id is answered normally and the login hangs at its second,
            // hence the different counts to wait for below.
            if (request.bodyMember("interfaceId") == which) {
                ScriptedReply reply = ScriptedReply::text(success_reply());
                reply.stall = true;
                return reply;
            }
            return ScriptedReply::text(device_reply("NEW-DEVICE-ID-03"));
        });
        ASSERT_TRUE(start());
        // Waiting for the server to see the stuck request makes sure that the stop hits a login in
        // flight and not one that has yet to begin.
        ASSERT_TRUE(platform_.https().waitForRequests(which == "0052" ? 1 : 2, 5s));
        const auto before = std::chrono::steady_clock::now();
        // The stop has to break off the waiting request; sitting out the stall would exceed the
        // two seconds.
        stop_task_system();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        // Not even a failure may be reported, since the game is already quitting.
        EXPECT_TRUE(Recorder::get().calls().empty());
        EXPECT_EQ(task_system_worker_count(), 0u);
        // The next round needs a running pool again.
        init_task_system();
    }
}

TEST_F(QuickLoginByDevice, ConcurrentLoginsEachReportOnce) {
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0005");
    script(nullptr, reply(success_reply()));
    constexpr int kLogins = 8;
    for (int i = 0; i < kLogins; ++i) ASSERT_TRUE(start());
    // Eight requests at the server show that the logins did not share one request or drop any.
    ASSERT_TRUE(platform_.https().waitForRequests(kLogins, 10s));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (calls_of("loginResult").size() < kLogins && std::chrono::steady_clock::now() < until) {
        // Waits for one more call than there are now, of whatever slot. The short limit covers a
        // call that arrives between the count and the wait.
        Recorder::get().waitCalls(Recorder::get().calls().size() + 1, 50ms);
    }
    // Equality matters on both lines: a login that reported twice would be found just like one
    // that stayed silent.
    EXPECT_EQ(calls_of("loginResult").size(), static_cast<size_t>(kLogins));
    EXPECT_EQ(calls_of("loginSuccess").size(), static_cast<size_t>(kLogins));
}

TEST_F(QuickLoginByDevice, QuitEndsRunningAndQueuedLoginsAndReleasesEveryPageUnanswered) {
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0006");
    platform_.https().setHandler([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::text(success_reply());
        reply.stall = true;
        return reply;
    });
    // More logins than the pool has workers: some are still queued at quit.
    constexpr int kLogins = 20;
    // The contexts keep plain pointers to the page calls. Holding each in its own allocation keeps
    // its address fixed while the vector grows.
    std::vector<std::unique_ptr<PageCall>> pages;
    for (int i = 0; i < kLogins; ++i) {
        pages.push_back(std::make_unique<PageCall>());
        ASSERT_TRUE(QuickLogin::postTask(&QuickLogin::QuickLoginByDevice,
                                         make_context(L"0001", pages.back().get())));
    }
    // No request is answered, so a worker that sent one stays busy. Twelve requests at the server
    // therefore mean twelve workers stuck at the same time.
    ASSERT_TRUE(platform_.https().waitForRequests(12, 10s));
    const auto before = std::chrono::steady_clock::now();
    stop_task_system();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    for (const auto& page : pages) {
        // Holds for logins that were running and for those that were still queued: the page call
        // is given back once, and no answer is sent.
        EXPECT_EQ(page->releases(), 1);
        EXPECT_EQ(page->replies(), 0);
    }
    EXPECT_TRUE(calls_of("loginFail").empty());
    EXPECT_TRUE(calls_of("loginSuccess").empty());
}

TEST_F(QuickLoginByDevice, SuccessStartsTheHeartbeatThatSendsTheAccountHeartbeat) {
    const std::string base = platform_.https().baseUrl();
    PlatformInterfaceVersion.set(2);
    ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(
        W(R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-QL-0001","initInfo":{)"
          R"("ucenterEntryUrl":")" +
          base + R"(/entry","ucenterHeartbeatUrl":")" + base +
          R"(/beat","heartBeatInterval":"5"}}})")));
    PlatformInterfaceVersion.set(1);
    venlark_testing::set_heartbeat_second(1ms);
    Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0007");
    platform_.https().setHandler([](const RecordedRequest& request) {
        if (request.path == "/beat") return ScriptedReply::text(R"({"status":"1"})");
        return ScriptedReply::text(success_reply());
    });
    login_and_wait();
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::vector<RecordedRequest> beats;
    while (beats.empty() && std::chrono::steady_clock::now() < until) {
        platform_.https().waitForRequests(platform_.https().requestCount() + 1, 50ms);
        for (const auto& r : platform_.https().requests()) {
            if (r.path == "/beat") beats.push_back(r);
        }
    }
    endHeartbeat();
    venlark_testing::set_heartbeat_second(0ms);
    ASSERT_FALSE(beats.empty());
    // The heartbeat carries the token of the login that started it.
    EXPECT_EQ(Json::parse(beats[0].json())["tokenId"], kToken);
}
