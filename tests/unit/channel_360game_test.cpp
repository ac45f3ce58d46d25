// The 360 game hall channel against the stand-in engine loaded through the platform loader:
// start with each engine mode, the launch parameters in two steps, login parameters, the pay
// preparation and pay, release, Spreads, and a release while a pay is inside the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_360game.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_ApiTable.h"
#include "info/Venlark_Pay_Handlers.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/RequestParamMaps.h"
#include "net/ServiceUtilities.h"
#include "net/UserInfo.h"
#include "platform/PlatformLoader.h"
#include "platform/PlatformWindows.h"
#include "tests/support/BillingScript.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/UiStandIn.h"
#include "tests/unit/channel_login_check_server.h"
#include "tests/unit/channel_standin_drivers.h"
#include "tests/unit/entry_test_support.h"

using namespace entry_test;
using namespace channel_test;
using namespace std::chrono_literals;
namespace es = engine360_standin;

namespace {

// A channel object of its own per test: the registry's one lives on with its engine state.
class Fresh360 : public channel_sdk_360game {};

const char* const kParamNames[] = {"uid",     "skey",    "time",    "is_adult", "sign",
                                   "setuser", "browser", "os_type", "exts"};

class Game360 : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        ASSERT_TRUE(wait_no_login_check());
        savedDllDir_ = mSdkDllDir;
        useFolder(standin_folder());
        venlark::settings::set_prop_values({{L"gkey", L"G-KEY"},
                                            {L"pkey", L"P-KEY"},
                                            {L"skey", L"S-KEY"},
                                            {L"pay_key", L"PAY-KEY"}});
        window_ = venlark_platform_register_window(0);
        thirdLoginParamMap.clear();
        engine.setLaunchText("qid=1&skey=2");
        for (const char* name : kParamNames) {
            engine.setParam(name, (std::string("v-") + name).c_str());
        }
    }
    void TearDown() override {
        EXPECT_TRUE(wait_no_login_check());
        EntryFixture::TearDown();
        venlark_platform_destroy_window(window_);
        mSdkDllDir = savedDllDir_;
        venlark::settings::reset(venlark::settings::File::Prop);
        thirdLoginParamMap.clear();
        mSdkContext.mOrderInfo().clearOrderAndPropId();
    }

    static void useFolder(const std::string& folder) {
        mSdkDllDir = DataHelper::Utf8ToWide(folder);
    }

    static void store_order(const std::string& dataJson) {
        OrderInfo order = OrderInfo::praseToChargeInfo(
            L"P1", L"CNY",
            Json::parse(R"({"chargeType":"1","combinePrice":"600","currencyPrice":6,"data":)" +
                        dataJson + R"(,"orderId":"O-1","shortOrderId":"s-O-1"})"));
        mSdkContext.mOrderInfo().storeCharge(std::move(order), {});
    }

    std::vector<std::string> trace_lines() {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) {
            if (line.utf8.rfind("[trace]", 0) == 0) out.push_back(line.utf8);
        }
        return out;
    }

    LogCapture log;
    EngineStandIn engine;
    Fresh360 channel;
    VpWindow window_ = 0;

  private:
    std::wstring savedDllDir_;
};

const char kOrder[] = R"({"amount":"600","rid":"R-9","pid":"P-3","exts_cp":"ext"})";

// The pay results the game hears while a test runs (code, product id).
std::vector<std::pair<int, std::wstring>>& pay_results() {
    static std::vector<std::pair<int, std::wstring>> results;
    return results;
}

void record_pay_result(int code, std::wstring, std::wstring propId) {
    pay_results().emplace_back(code, std::move(propId));
}

// Slot 3 is recorded while it lives.
class PayResults {
  public:
    PayResults() : saved_(mPayResultCallback.exchange(&record_pay_result)) {
        pay_results().clear();
    }
    ~PayResults() { mPayResultCallback.store(saved_); }

  private:
    PayResultHandler saved_;
};

std::shared_ptr<Venlark_Pay_Context> pay_context(const std::wstring& propId) {
    auto context = std::make_shared<Venlark_Pay_Context>();
    context->propId = propId;
    return context;
}

}  // namespace

TEST_F(Game360, JoinsTheRegistryWithItsPlainSlots) {
    Venlark_Channels_Manage::Load(L"channel_sdk_360game");
    channel_sdk_interface* registered = p_channel_sdk_interface.load();
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered, channel_sdk_360game::GetInstance());
    EXPECT_EQ(channel.Channel_ExitGame(), 0);
    EXPECT_EQ(channel.Channel_LoginEx(L"{}"), -1);
    EXPECT_TRUE(channel.Channel_SetSpecialAttributes(Json::object()));
    channel.Channel_GoCenter();
    channel.Channel_SwitchAccount();
    EXPECT_EQ(trace_lines(),
              (std::vector<std::string>{"[trace]Channel_GoCenter,此渠道不支持用户中心",
                                        "[trace]Channel_SwitchAccount,此渠道不支持切换账号"}));
    EXPECT_EQ(channel.Channel_Logout(0), 0);
    ASSERT_EQ(Recorder::get().calls().size(), 1u);
    EXPECT_EQ(Recorder::get().calls()[0].slot, "logout");
}

TEST_F(Game360, InitStartsTheEngineWithTheKeyAndWindowAndReadsTheLaunch) {
    ASSERT_EQ(channel.Channel_Init(), 0);
    ASSERT_EQ(engine.initCount(), 1);
    const es::InitRecord init = engine.init(0);
    EXPECT_EQ(init.gkey, "G-KEY");
    EXPECT_EQ(init.mode, 2);
    EXPECT_EQ(init.window, window_);
    EXPECT_EQ(trace_lines(),
              (std::vector<std::string>{
                  "[trace]channel_sdk_360game::Channel_Init(),game_param=qid=1&skey=2"}));
    EXPECT_EQ(engine.paramReads(), 18);  // nine parameters, two steps each
    EXPECT_EQ(channel.Channel_Pay_Prepare(nullptr, Json::object()), 0);
    EXPECT_EQ(engine.faults(), 0);
}

TEST_F(Game360, EachEngineModeGivesItsLineAndCode) {
    venlark_test::TempFolder empty("venlark-no-engine");
    const struct {
        const char* mode;
        std::string folder;
        bool nullInterface;
        const char* line;
        const char* prepareLine;
    } cases[] = {
        {"no file", empty.path().string(), false, "[trace]错误,GameEngine 文件没有找到",
         "[trace]错误,GameEngine 没初始化"},
        {"no GameEngine_Init", standin_folder() + "/no_init_export", false,
         "[trace]错误,GameEngine 初始化失败", "[trace]错误,GameEngine 没初始化"},
        {"null interface", standin_folder(), true, "[trace]错误,GameEngine 获取页游接口失败!",
         "[trace]错误,GameEngine 获取页游接口失败!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EngineStandIn modeEngine(c.mode == std::string("no file") ? standin_folder() : c.folder);
        modeEngine.setNullInterface(c.nullInterface);
        modeEngine.setLaunchText("x");
        Fresh360 fresh;
        useFolder(c.folder);
        log.clear();
        EXPECT_EQ(fresh.Channel_Init(), -1);
        EXPECT_EQ(trace_lines(), std::vector<std::string>{c.line});
        // With no interface the launch parameters are not read.
        EXPECT_EQ(modeEngine.launchTextReads(), 0);
        EXPECT_EQ(modeEngine.paramReads(), 0);
        log.clear();
        EXPECT_EQ(fresh.Channel_Pay_Prepare(nullptr, Json::object()), -2);
        EXPECT_EQ(trace_lines(), std::vector<std::string>{c.prepareLine});
        // Login still starts the check, with empty parameters.
        EXPECT_EQ(fresh.Channel_Login(0), 0);
        EXPECT_EQ(thirdLoginParamMap.get(L"qid"), L"");
        EXPECT_EQ(thirdLoginParamMap.get(L"server_id"), L"");
    }
}

TEST_F(Game360, TheLoadersLastErrorMirrorsGetLastError) {
    // The loader's last error mirrors GetLastError: a missing export sets it, success leaves it.
    void* library = venlark::platform::load_library_file(standin_folder() +
                                                         "/no_init_export/360GameEngine64.dll");
    ASSERT_NE(library, nullptr);
    venlark::platform::set_last_error(0);
    EXPECT_EQ(venlark::platform::library_function(library, "GameEngine_Init"), nullptr);
    EXPECT_EQ(venlark::platform::last_error(), venlark::platform::kErrorProcNotFound);
    EXPECT_NE(venlark::platform::library_function(library, "GameEngine_Release"), nullptr);
    EXPECT_EQ(venlark::platform::last_error(), venlark::platform::kErrorProcNotFound);
    venlark::platform::free_library(library);
    venlark::platform::set_last_error(0);
    EXPECT_EQ(venlark::platform::load_library_file(standin_folder() + "/none/360GameEngine64.dll"),
              nullptr);
    EXPECT_EQ(venlark::platform::last_error(), venlark::platform::kErrorModNotFound);
    EXPECT_EQ(venlark::platform::library_file_path("/a/b/360GameEngine64.dll"),
              "/a/b/lib360GameEngine64.so");
    EXPECT_EQ(venlark::platform::library_file_path("360GameEngine64.dll"), "");
}

TEST_F(Game360, AnEmptyLaunchTextIsLoggedAndTheParametersAreStillRead) {
    engine.setLaunchText("");
    ASSERT_EQ(channel.Channel_Init(), 0);
    EXPECT_EQ(trace_lines(),
              (std::vector<std::string>{"[trace]channel_sdk_360game::Channel_Init(),game_param=",
                                        "[trace]channel_sdk_360game::Channel_Init(),"
                                        "需要用360游戏大厅启动游戏"}));
    EXPECT_EQ(engine.paramReads(), 18);
}

TEST_F(Game360, ALaunchTextIsReadUpToItsFirstNul) {
    engine.setLaunchText(std::string("ab\0cd", 5));
    ASSERT_EQ(channel.Channel_Init(), 0);
    EXPECT_EQ(trace_lines().at(0), "[trace]channel_sdk_360game::Channel_Init(),game_param=ab");
}

TEST_F(Game360, LoginSendsTheLaunchParametersAndAShortLengthReadsAsEmpty) {
    engine.setParam("time", "1700000000", 0);  // reports 0 in the first step
    engine.setParam("sign", "SIG", -1);
    engine.setParam("skey", "服务器-7");
    ASSERT_EQ(channel.Channel_Init(), 0);
    const int reads = engine.paramReads();
    EXPECT_EQ(channel.Channel_Login(0), 0);
    EXPECT_EQ(engine.paramReads(), reads);  // uid was there: nothing read again
    EXPECT_EQ(thirdLoginParamMap.snapshot(), (std::map<std::wstring, std::wstring>{
                                                 {L"qid", L"v-uid"},
                                                 {L"server_id", L"服务器-7"},
                                                 {L"sign", L""},
                                                 {L"time", L""},
                                             }));
}

TEST_F(Game360, AReportedLengthOutsideZeroTo64KiBIsAFailedReadThatReadsAsMissing) {
    constexpr int kCap = 64 * 1024;
    const struct {
        const char* name;
        std::string value;
        int reported;
        std::string read;
        bool failed;
    } cases[] = {
        {"zero", "v", 0, "", false},
        {"minus one", "v", -1, "", true},
        {"negative", "v", -70000, "", true},
        {"INT_MIN", "v", INT_MIN, "", true},
        {"more than it gives", "abc", 10, "abc", false},
        {"the cap", std::string(kCap, 'x'), kCap, std::string(kCap, 'x'), false},
        {"one past the cap", std::string(kCap + 1, 'x'), kCap + 1, "", true},
        {"INT_MAX", "v", INT_MAX, "", true},
    };
    for (bool launchText : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(launchText ? "launch text, " : "sign, ") + c.name);
            engine.reset();
            for (const char* name : kParamNames) {
                engine.setParam(name, (std::string("v-") + name).c_str());
            }
            engine.setLaunchText("qid=1");
            if (launchText) {
                engine.setLaunchText(c.value);
                engine.setLaunchTextLength(c.reported);
            } else {
                engine.setParam("sign", c.value.c_str(), c.reported);
            }
            log.clear();
            thirdLoginParamMap.clear();
            Fresh360 fresh;
            ASSERT_EQ(fresh.Channel_Init(), 0);
            // A read that fails or finds nothing asks no second time.
            const bool fetched = !c.failed && c.reported != 0;
            EXPECT_EQ(engine.launchTextReads(), launchText && !fetched ? 1 : 2);
            EXPECT_EQ(engine.paramReads(), launchText || fetched ? 18 : 17);
            EXPECT_EQ(fresh.Channel_Login(0), 0);
            EXPECT_TRUE(wait_no_login_check());
            if (launchText) {
                EXPECT_EQ(log.matching("game_param=" + c.read).size(), 1u);
                EXPECT_EQ(thirdLoginParamMap.get(L"sign"), L"v-sign");
            } else {
                EXPECT_EQ(DataHelper::WideToUtf8(thirdLoginParamMap.get(L"sign")), c.read);
            }
            EXPECT_EQ(thirdLoginParamMap.get(L"qid"), L"v-uid") << "the other parameters stand";
            const auto lines = log.matching("引擎报告的长度");
            if (c.failed) {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].level, 0);
                EXPECT_EQ(lines[0].utf8,
                          std::string("[trace]错误,channel_sdk_360game::") +
                              (launchText ? "Channel_Init(),game_param" : "ReadLaunchParam(sign)") +
                              ",引擎报告的长度" + std::to_string(c.reported) +
                              "不在0到65536之间,按缺失处理");
            } else {
                EXPECT_TRUE(lines.empty());
            }
            EXPECT_EQ(engine.faults(), 0);
        }
    }
}

TEST_F(Game360, AUidEmptyAtInitIsReadAgainAtLogin) {
    engine.setParam("uid", "");
    ASSERT_EQ(channel.Channel_Init(), 0);
    engine.setParam("uid", "U-LATE");
    engine.setParam("sign", "S-LATE");
    EXPECT_EQ(channel.Channel_Login(0), 0);
    EXPECT_EQ(thirdLoginParamMap.get(L"qid"), L"U-LATE");
    EXPECT_EQ(thirdLoginParamMap.get(L"sign"), L"S-LATE");
    EXPECT_EQ(thirdLoginParamMap.get(L"server_id"), L"v-skey");
    EXPECT_EQ(thirdLoginParamMap.get(L"time"), L"v-time");
}

TEST_F(Game360, PayHandsTheOrderToTheEngine) {
    ASSERT_EQ(channel.Channel_Init(), 0);
    store_order(kOrder);
    EXPECT_EQ(channel.Channel_Pay(nullptr), 0);
    // Handed to the engine on a thread of its own.
    ASSERT_TRUE(engine.waitPays(1));
    ASSERT_EQ(engine.payCount(), 1);
    const es::PayRecord pay = engine.pay(0);
    EXPECT_EQ(pay.uid, "v-uid");
    EXPECT_EQ(pay.skey, "S-KEY");  // the configured one, not the launch parameter
    EXPECT_EQ(pay.amount, "600");
    EXPECT_EQ(pay.rid, "R-9");
    EXPECT_EQ(pay.pid, "P-3");
    EXPECT_EQ(pay.extsCp, "ext");
    EXPECT_EQ(pay.payKey, "PAY-KEY");
}

TEST_F(Game360, APayHeldInTheEngineHoldsNeitherItsCallerNorTheNextPay) {
    ASSERT_EQ(channel.Channel_Init(), 0);
    engine.holdPays(true);
    store_order(kOrder);
    // Returns on this thread while the engine holds the pay.
    EXPECT_EQ(channel.Channel_Pay(nullptr), 0);
    ASSERT_TRUE(engine.waitPays(1));
    store_order(R"({"amount":"100","rid":"R-10","pid":"P-4","exts_cp":"ext2"})");
    EXPECT_EQ(channel.Channel_Pay(nullptr), 0);
    ASSERT_TRUE(engine.waitPays(2));
    // Each pay took its own order's texts, copied before the next order came.
    std::vector<std::string> rids = {engine.pay(0).rid, engine.pay(1).rid};
    std::sort(rids.begin(), rids.end());
    EXPECT_EQ(rids, (std::vector<std::string>{"R-10", "R-9"}));
    for (int i = 0; i < 2; ++i) EXPECT_NE(engine.pay(i).thread, std::this_thread::get_id());
    engine.holdPays(false);
    EXPECT_EQ(channel.Channel_Release(), 0);
    EXPECT_EQ(engine.releaseCount(), 1);
    EXPECT_EQ(engine.faults(), 0);
}

TEST_F(Game360, AnOrderWithoutItsTextsIsNotPaidAndReports106) {
    ASSERT_EQ(channel.Channel_Init(), 0);
    PayResults results;
    const auto context = pay_context(L"P-3");
    for (const char* data :
         {R"({"amount":"600","pid":"P-3","exts_cp":"ext"})",
          R"({"amount":600,"rid":"R","pid":"P-3","exts_cp":"ext"})", R"(null)"}) {
        store_order(data);
        log.clear();
        pay_results().clear();
        EXPECT_EQ(channel.Channel_Pay(context.get()), -1) << data;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << data;
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(pay_results(), (std::vector<std::pair<int, std::wstring>>{{106, L"P-3"}}))
            << data;
    }
    EXPECT_EQ(engine.payCount(), 0);
}

TEST_F(Game360, ReleaseEndsTheEngineOnceAndPayIsRefusedAfterIt) {
    Fresh360 never;
    EXPECT_EQ(never.Channel_Release(), -1);
    EXPECT_EQ(trace_lines(), std::vector<std::string>{"[trace]错误,GameEngine 没初始化"});

    ASSERT_EQ(channel.Channel_Init(), 0);
    EXPECT_EQ(channel.Channel_Release(), 0);
    EXPECT_EQ(engine.releaseCount(), 1);
    log.clear();
    EXPECT_EQ(channel.Channel_Pay_Prepare(nullptr, Json::object()), -2);
    EXPECT_EQ(trace_lines(), std::vector<std::string>{"[trace]错误,GameEngine 获取页游接口失败!"});
    store_order(kOrder);
    {
        PayResults results;
        const auto context = pay_context(L"P-3");
        EXPECT_EQ(channel.Channel_Pay(context.get()), -1);
        EXPECT_EQ(pay_results(), (std::vector<std::pair<int, std::wstring>>{{106, L"P-3"}}));
    }
    EXPECT_EQ(channel.Channel_Release(), 0);
    EXPECT_EQ(engine.releaseCount(), 1);
    EXPECT_EQ(channel.Channel_Login(0), 0);  // reads nothing from a released engine
    EXPECT_EQ(engine.payCount(), 0);
    EXPECT_EQ(engine.faults(), 0);

    // A new start brings the engine back.
    ASSERT_EQ(channel.Channel_Init(), 0);
    EXPECT_EQ(engine.initCount(), 2);
    EXPECT_EQ(channel.Channel_Pay_Prepare(nullptr, Json::object()), 0);
}

TEST_F(Game360, ReleaseWaitsForAPayInsideTheEngine) {
    ASSERT_EQ(channel.Channel_Init(), 0);
    store_order(kOrder);
    engine.holdPays(true);
    auto paying = std::async(std::launch::async, [&] { return channel.Channel_Pay(nullptr); });
    ASSERT_TRUE(engine.waitPays(1));
    auto releasing = std::async(std::launch::async, [&] { return channel.Channel_Release(); });
    // The release cannot end while the pay is inside; a new pay is refused at once.
    EXPECT_EQ(releasing.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(engine.releaseCount(), 0);
    engine.holdPays(false);
    EXPECT_EQ(paying.get(), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(releasing.get(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(engine.releaseCount(), 1);
    EXPECT_EQ(engine.faults(), 0);
}

TEST_F(Game360, AReleaseThatCannotWaitLeavesTheEngineLoadedAndReturnsInTime) {
    ASSERT_EQ(channel.Channel_Init(), 0);
    store_order(kOrder);
    engine.holdPays(true);
    auto paying = std::async(std::launch::async, [&] { return channel.Channel_Pay(nullptr); });
    ASSERT_TRUE(engine.waitPays(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.Channel_Release(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(engine.releaseCount(), 0);
    EXPECT_EQ(channel.Channel_Pay(nullptr), -1);  // closing: no new engine call
    engine.holdPays(false);
    EXPECT_EQ(paying.get(), 0);
    EXPECT_EQ(engine.payCount(), 1);
    EXPECT_EQ(channel.Channel_Release(), 0);
    EXPECT_EQ(engine.faults(), 0);
}

TEST_F(Game360, SpreadsClaimsNoKey) {
    EXPECT_EQ(channel.Venlark_Channel_Spreads(L"any", L"{\"a\":1}"), -1);
    EXPECT_EQ(channel.Venlark_Channel_Spreads(nullptr, L"[]"), -1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(channel.Venlark_Channel_Spreads(L"k1", nullptr), 0);
    EXPECT_EQ(channel.Venlark_Channel_Spreads(L"k2", L"{bad"), 0);
    const auto lines = log.matching("jsonExtendParams不是合法的json格式");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].utf8,
              "[trace]Venlark_Channel_Spreads被调用, key=k1,jsonExtendParams=,"
              "jsonExtendParams不是合法的json格式");
    EXPECT_EQ(lines[1].level, 2);
    EXPECT_NE(lines[1].utf8.find("key=k2,jsonExtendParams={bad,"), std::string::npos);
}

TEST_F(Game360, LoginStartsTheCheckWithTheLaunchParameters) {
    ASSERT_TRUE(wait_no_login_check());
    LoginCheckServer server;
    engine.setParam("uid", "Q-42");
    ASSERT_EQ(channel.Channel_Init(), 0);
    EXPECT_EQ(channel.Channel_Login(0), 0);
    ASSERT_TRUE(server.waitForChecks(1));
    const Json body = server.body(0);
    EXPECT_EQ(body.value("userPlatformId", ""), "0535");
    EXPECT_EQ(body["sdkParams"], Json::parse(R"({"qid":"Q-42","server_id":"v-skey",)"
                                             R"("sign":"v-sign","time":"v-time"})"));
    ASSERT_TRUE(Recorder::get().waitCalls(2));
    const auto calls = Recorder::get().calls();
    EXPECT_EQ(calls[0].slot, "loginSuccess");
    EXPECT_EQ(calls[0].text2, "U-CHK");
    EXPECT_EQ(calls[1].slot, "loginResult");
    for (const auto& call : calls) EXPECT_NE(call.thread, std::this_thread::get_id());
    EXPECT_TRUE(wait_no_login_check());
}

namespace {

// The pay flow from the API to the engine: the channel's preparation on the game's thread,
// the charge order from the local platform server, the engine's pay handed over on a pool
// worker and made on a thread of its own.
class Game360PayFlow : public Game360 {
  protected:
    void SetUp() override {
        Game360::SetUp();
        mSdkContext.mRoleInfo.clear();
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
            f = UserInfo::Fields();
            f.userId = L"U1";
            f.userName = L"player";
        });
        venlark_draw_session_key();
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(DataHelper::Utf8ToWide(
            R"({"status":"1","errorCode":"0","data":{"sessionId":"S","initInfo":{)"
            R"("bcenterUrl":")" +
            platform_.https().baseUrl() + R"(/bill"}}})")));
        Venlark_Channels_Manage::Load(L"channel_sdk_360game");
        registered = p_channel_sdk_interface.load();
    }
    void TearDown() override {
        mUserLoginSuccess.store(false);
        Game360::TearDown();
        if (registered != nullptr) registered->Channel_Release();
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
    }

    venlark_test::TestPlatform platform_{5};
    channel_sdk_interface* registered = nullptr;
};

}  // namespace

TEST_F(Game360PayFlow, TheEnginePaysOffTheGameAndSchedulerThreads) {
    ASSERT_EQ(registered->Channel_Init(), 0);
    venlark_test::BillingScript billing(
        platform_.https(), [](venlark_test::BillingScript::Kind, const Json&) {
            venlark_test::BillingReply r;
            r.options = venlark_test::order_options("O-360", "1", kOrder);
            return r;
        });
    mUserLoginSuccess.store(true);
    const char16_t extend[] =
        u"{\"roleID\":\"R1\",\"rolelv\":\"3\",\"roleviplv\":\"0\",\"roleName\":\"r\","
        u"\"serverID\":\"S1\",\"gameServerName\":\"g\",\"Params\":\"p\"}";
    ASSERT_EQ(mApiTable.Venlark_Pay(u"P1", u"6", u"CNY", u"Gold", u"1", u"d", u"", extend), 0);
    ASSERT_TRUE(engine.waitPays(1, 10000));
    const es::PayRecord pay = engine.pay(0);
    EXPECT_EQ(pay.rid, "R-9");
    EXPECT_EQ(pay.uid, "v-uid");
    EXPECT_NE(pay.thread, std::this_thread::get_id());
    EXPECT_NE(pay.thread, background_thread_id());
}

TEST_F(Game360PayFlow, APayIsRefusedAtOnceWithoutTheEngine) {
    useFolder(standin_folder() + "/none");
    Fresh360 fresh;
    EXPECT_EQ(fresh.Channel_Init(), -1);
    mUserLoginSuccess.store(true);
    log.clear();
    p_channel_sdk_interface.store(&fresh);
    const char16_t extend[] =
        u"{\"roleID\":\"R1\",\"rolelv\":\"3\",\"roleviplv\":\"0\",\"roleName\":\"r\","
        u"\"serverID\":\"S1\",\"gameServerName\":\"g\",\"Params\":\"p\"}";
    EXPECT_EQ(mApiTable.Venlark_Pay(u"P1", u"6", u"CNY", u"Gold", u"1", u"d", u"", extend), -1);
    p_channel_sdk_interface.store(registered);
    EXPECT_EQ(log.matching("GameEngine 没初始化").size(), 1u);
    EXPECT_EQ(engine.payCount(), 0);
}

TEST_F(Game360, TheServicePageOpensWithTheClientInformation) {
    UiStandIn ui;
    mSdkContext.mInitInfo().praseToBaseInfo(
        LR"({"status":"1","errorCode":"0","data":{"sessionId":"S","initInfo":{}}})");
    venlark::settings::initGscUrl.set(L"https://gsc.test/front/x");
    channel.EnterServiceQuestion();
    venlark::settings::initGscUrl.set({});
    ASSERT_TRUE(ui.waitOpens(1));
    const auto open = ui.open(0);
    Json extra;
    ASSERT_TRUE(VenlarkJson::try_parse(DataHelper::Utf16ToWide(open.extraJsonText), extra));
    ASSERT_TRUE(extra.is_object());
    EXPECT_EQ(extra.size(), Venlark_Statics::getClientInfoHeaders().size());
    EXPECT_EQ(DataHelper::Utf16ToWide(open.url),
              L"https://gsc.test/customerservice/sdk/001012.htm");
}
