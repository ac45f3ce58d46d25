// Pay from the API table to the channel: the entry's checks, the queued pay task, the charge
// and gift requests against the local platform server, and the pay listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account/Venlark_Pay_Context.h"
#include "core/GameWindow.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_ApiTable.h"
#include "info/Venlark_Pay_Handlers.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "tests/support/BillingScript.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlatform.h"
#include "tests/unit/entry_test_support.h"

using namespace entry_test;
using namespace venlark_test;
using Kind = BillingScript::Kind;

namespace {

std::string narrow(const std::wstring& text) {
    return DataHelper::WideToUtf8(text);
}

// What the channel saw of one payment.
struct ChannelPay {
    std::string propId;
    std::string outTradeNo;
    std::string totalFee;
    std::string account;
    std::string chargeMapPropId;  // chargeParamMap while the listener ran
    std::thread::id thread;
};

// A channel that records the pay operations and answers as told.
class PayChannel : public RecordingChannel {
  public:
    // The answers are atomic because the test sets them while pool threads may be reading. Prepare
    // refuses on a negative value only; false from the attributes call makes the order fail with
    // code 106.
    std::atomic<int> prepareAnswer{0};
    std::atomic<bool> attributesAnswer{true};

    // The prop id becomes text1 and the JSON handed over by the entry becomes text2, so a test can
    // check what the channel was given before a payment is queued.
    int Channel_Pay_Prepare(Venlark_Pay_Context* context, Json params) override {
        Recorder::get().call(
            {"Channel_Pay_Prepare", 0, narrow(context->propId), params.dump(), {}});
        return prepareAnswer.load();
    }
    bool Channel_SetSpecialAttributes(Json data) override {
        Recorder::get().call({"Channel_SetSpecialAttributes", 0, data.dump(), "", {}});
        return attributesAnswer.load();
    }
    int Channel_Pay(Venlark_Pay_Context* c) override {
        // The payment is stored before the call is recorded, so a test that has waited for
        // "Channel_Pay" finds it in paid(). chargeParamMap is read here, while the listener runs,
        // to show that it holds this payment's values and not another's.
        std::lock_guard<std::mutex> lock(mutex);
        pays.push_back({narrow(c->propId), narrow(c->outTradeNo), narrow(c->totalFee),
                        narrow(c->account), narrow(chargeParamMap.get(L"propid")),
                        std::this_thread::get_id()});
        Recorder::get().call({"Channel_Pay", 0, narrow(c->propId), "", {}});
        return 0;
    }
    std::vector<ChannelPay> paid() {
        std::lock_guard<std::mutex> lock(mutex);
        return pays;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        pays.clear();
    }

  private:
    std::mutex mutex;
    std::vector<ChannelPay> pays;
};

PayChannel& load_pay_channel() {
    venlark_testing::register_channel_factory(L"api_pay_channel",
                                              &channel_sdk_singleton<PayChannel>);
    Venlark_Channels_Manage::Load(L"api_pay_channel");
    auto& channel = *dynamic_cast<PayChannel*>(p_channel_sdk_interface.load());
    // The channel object can be the one an earlier test used, so its answers go back to accepting
    // and its stored payments are dropped.
    channel.prepareAnswer.store(0);
    channel.attributesAnswer.store(true);
    channel.clear();
    return channel;
}

// A complete set of the members the entry asks for. The names are matched with their case, and
// "pass" turns up again as ExtendParams in the start event and as Params in the charge map.
const char16_t* kExtend =
    u"{\"roleID\":\"R1\",\"rolelv\":\"30\",\"roleviplv\":\"2\",\"roleName\":\"角色\","
    u"\"serverID\":\"S1\",\"gameServerName\":\"一服\",\"Params\":\"pass\"}";

std::vector<Call> calls_of(const std::string& slot) {
    std::vector<Call> out;
    for (const auto& c : Recorder::get().calls()) {
        if (c.slot == slot) out.push_back(c);
    }
    return out;
}

bool wait_calls_of(const std::string& slot, size_t count,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (calls_of(slot).size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        Recorder::get().waitCalls(Recorder::get().calls().size() + 1,
                                  std::chrono::milliseconds(50));
    }
    return true;
}

Json event_params(const std::string& key) {
    for (const auto& e : Recorder::get().events()) {
        // eventParams is JSON text inside a parameter, so it is parsed on its own. The first event
        // with the key wins, so the recorder has to be cleared before a second payment is checked.
        if (e.params.at("eventKey") == key) return Json::parse(e.params.at("eventParams"));
    }
    return Json();
}

std::string fail_message() {
    const Json params = event_params("BaseSdkPayFail");
    return params.is_object() ? params.value("message", "") : "<none>";
}

// Gives each test an empty user and role, a channel that accepts, and a local server for the
// billing requests. A payment accepted by pay() stays queued until log_in(), so the test chooses
// when the queue runs.
class Pay : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        savedGameType_ = mGameType;
        // Type "2" goes without the login check that type "1" makes, so tests can pay with the
        // empty user set below.
        mGameType = L"2";
        mSdkContext.mRoleInfo.clear();
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
        venlark_draw_session_key();
        std::string base = platform_.https().baseUrl();
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(DataHelper::Utf8ToWide(
            R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-1","initInfo":{)"
            R"("bcenterUrl":")" +
            base + R"(/bill"}}})")));
        channel = &load_pay_channel();
    }
    void TearDown() override {
        // Pays still held back would run in the next test: let them go now.
        mUserLoginSuccess.store(true);
        mSdkInitialized.store(true);
        // The marker enters the same after-login queue behind the payments held back, so they have
        // had their turn when it runs.
        run_marker([](std::unique_ptr<Runnable> task) { post_after_user_login(std::move(task)); });
        drain_held_back();
        // Stops the pool first: requests still running read what is reset below.
        EntryFixture::TearDown();
        script_.reset();
        mUserLoginSuccess.store(false);
        mGameType = savedGameType_;
        mLocaleName.set(L"");
        mSdkContext.mRoleInfo.clear();
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
    }

    void script(BillingScript::Script s) {
        // Destroys the old script before the new one is built on the same server. Assignment alone
        // would build the new one first and run the old destructor afterwards.
        script_.reset();
        script_ = std::make_unique<BillingScript>(platform_.https(), std::move(s));
    }
    BillingScript& billing() { return *script_; }

    // A return of 0 means queued, not paid; -1 means refused by the entry. The price is fixed at
    // "6", which the channel later sees as "6.00".
    int pay(const char16_t* propId, const char16_t* extend = kExtend,
            const char16_t* propName = u"Gold") {
        return mApiTable.Venlark_Pay(propId, u"6", u"CNY", propName, u"1", u"desc",
                                     u"https://game.test/cb", extend);
    }
    // The switch of the static library: releases the pay queue as a login would.
    static void log_in() { mUserLoginSuccess.store(true); }

    LogCapture log;
    PayChannel* channel = nullptr;
    TestPlatform platform_{5};

  private:
    std::unique_ptr<BillingScript> script_;
    std::wstring savedGameType_;
};

}  // namespace

// The log line tells which check failed first: role members, then server members, then Params.
// Input lacking several names the earliest, so the row with the four role members and nothing else
// gets the server line, not the Params line.
TEST_F(Pay, ChecksRunInOrderAndRefuseWithoutQueuing) {
    struct Case {
        const char16_t* extend;
        const char* line;  // null: refused without a line
    };
    const char* roles = "jsonExtendParams must contains:roleID,rolelv,roleviplv,roleName";
    const char* server = "jsonExtendParams must contains:serverID,gameServerName";
    const char* params = "jsonExtendParams must contains:Params 用于透传参数";
    // Presence and type are separate checks. "roleid" counts as a missing "roleID", since case
    // matters. A number for rolelv or null for Params is present, so no "must contains" line
    // appears, yet the call is refused because the value isn't text.
    const std::vector<Case> cases = {
        {u"", roles},
        {u"[]", roles},
        {u"\"text\"", roles},
        {u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\"}", roles},
        {u"{\"roleid\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\","
         u"\"serverID\":\"S\",\"gameServerName\":\"g\",\"Params\":\"\"}",
         roles},
        {u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\"}", server},
        {u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\","
         u"\"serverID\":\"S\",\"gameServerName\":\"g\"}",
         params},
        {u"{\"roleID\":\"R\",\"rolelv\":1,\"roleviplv\":\"1\",\"roleName\":\"n\","
         u"\"serverID\":\"S\",\"gameServerName\":\"g\",\"Params\":\"\"}",
         nullptr},
        {u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\","
         u"\"serverID\":\"S\",\"gameServerName\":\"g\",\"Params\":null}",
         nullptr},
        {u"{not json", nullptr},
    };
    // A valid request with a member nested 100,000 deep reads as malformed JSON.
    std::u16string deep =
        u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\","
        u"\"roleName\":\"n\",\"serverID\":\"S\",\"gameServerName\":\"g\","
        u"\"Params\":\"\",\"x\":";
    deep.append(100000, u'[');
    deep.append(100000, u']');
    deep.push_back(u'}');
    EXPECT_EQ(pay(u"P1", deep.c_str()), -1);
    EXPECT_EQ(log.matching("[info]DataHelper::TryParseJson,e=").size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(DataHelper::Utf16ToWide(c.extend)));
        log.clear();
        EXPECT_EQ(pay(u"P1", c.extend), -1);
        if (c.line != nullptr) {
            // Matching on the shared prefix counts the lines of all three checks, so a size of 1
            // shows that the first failure ended them.
            const auto lines = log.matching("jsonExtendParams must contains:");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 0);
            EXPECT_EQ(lines[0].utf8.rfind(std::string("[info]") + c.line, 0), 0u) << lines[0].utf8;
        } else {
            EXPECT_TRUE(log.matching("jsonExtendParams must contains:").empty());
        }
    }
    // Nothing was prepared, nothing installed, nothing queued.
    EXPECT_TRUE(calls_of("Channel_Pay_Prepare").empty());
    // The handlers are process-wide and may be left from an earlier test, so null can't be
    // expected. Only their agreement is checked: both set or both unset.
    EXPECT_EQ(mPayResultCallback.load() == nullptr, mPayFailCallback.load() == nullptr);

    // Switched off by "disable_sdk_act_log": -1 even with valid arguments.
    mSdkActLogEnabled.store(false);
    log.clear();
    EXPECT_EQ(pay(u"P1"), -1);
    EXPECT_EQ(
        log.matching("Venlark_Entry::Venlark_Pay(...),sdk初始化时添加了参数disable_sdk_act_log=1")
            .size(),
        1u);
    // With tracing off too, the refusal stays but leaves no line. Both switches are global and are
    // turned on again for the tests that follow.
    mTraceEnabled.store(false);
    log.clear();
    EXPECT_EQ(pay(u"P1"), -1);
    EXPECT_TRUE(log.lines().empty());
    mTraceEnabled.store(true);
    mSdkActLogEnabled.store(true);
    EXPECT_TRUE(calls_of("Channel_Pay_Prepare").empty());
}

// Without log_in() the accepted payments stay in the queue, so this covers just the entry: prepare
// runs on the caller's thread before queuing, and -2 refuses while 3 is accepted. TearDown lets
// the queued ones run.
TEST_F(Pay, ANegativePreparationRefusesAndHandlersAreInstalledOnce) {
    channel->prepareAnswer.store(-2);
    EXPECT_EQ(pay(u"P1"), -1);
    channel->prepareAnswer.store(3);  // only a negative answer refuses
    // "Params" as the empty string is accepted.
    EXPECT_EQ(pay(u"P2",
                  u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\","
                  u"\"serverID\":\"S\",\"gameServerName\":\"g\",\"Params\":\"\"}"),
              0);
    EXPECT_EQ(mPayResultCallback.load(), &Venlark_Entry::ReportPayResult);
    EXPECT_EQ(mPayFailCallback.load(), &Venlark_Entry::ReportPayResult);
    EXPECT_EQ(pay(u"P3"), 0);
    EXPECT_EQ(mPayResultCallback.load(), &Venlark_Entry::ReportPayResult);
    const auto prepared = calls_of("Channel_Pay_Prepare");
    // Three, because the refused P1 was prepared as well; P4 comes after this snapshot and finds
    // no channel.
    ASSERT_EQ(prepared.size(), 3u);
    for (const auto& c : prepared) EXPECT_EQ(c.thread, std::this_thread::get_id());
    // The channel sees the parsed JSON.
    EXPECT_NE(prepared[2].text2.find("\"roleID\":\"R1\""), std::string::npos);
    p_channel_sdk_interface.store(nullptr);
    EXPECT_EQ(pay(u"P4"), -1);
}

// The entry accepts these payments and returns 0; the queued task then refuses the first three
// with code 100, for the prop name, the user and the role in turn. The last payment passes, to
// show that a stored role is enough.
TEST_F(Pay, ValidationFailuresReport100OnTheSchedulerAfterTheStartEvent) {
    script([](Kind, const Json&) {
        BillingReply r;
        r.options = order_options("O1", "1");
        return r;
    });
    const std::thread::id scheduler = background_thread_id();
    EXPECT_EQ(pay(u"P1", kExtend, u""), 0);
    log_in();
    ASSERT_TRUE(wait_calls_of("pay", 1));
    Call c = calls_of("pay")[0];
    EXPECT_EQ(c.code, 100);
    EXPECT_EQ(c.text1, "");
    EXPECT_EQ(c.text2, "");
    EXPECT_EQ(c.thread, scheduler);
    ASSERT_TRUE(Recorder::get().waitEvents(2));
    // Both events were posted, the start first; the pool may record them in either order.
    const Json start = event_params("BaseSdkPayStart");
    EXPECT_EQ(start["ExtendParams"], "pass");
    EXPECT_EQ(start["propId"], "P1");
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters. The failure event must
    // carry the same one, which ties it to its start.
    EXPECT_EQ(start["payUUID"].get<std::string>().size(), 36u);
    EXPECT_EQ(event_params("BaseSdkPayFail")["payUUID"], start["payUUID"]);
    EXPECT_EQ(fail_message(), "propId or propName为空");

    // A user check only for game type "1".
    Recorder::get().clear();
    mGameType = L"1";
    EXPECT_EQ(pay(u"P2"), 0);
    ASSERT_TRUE(wait_calls_of("pay", 1));
    c = calls_of("pay")[0];
    EXPECT_EQ(c.code, 100);
    EXPECT_EQ(c.text2, "P2");
    ASSERT_TRUE(Recorder::get().waitEvents(2));
    EXPECT_EQ(fail_message(), "需账号登录后才能支付");

    // The role check reads the role after the context's non-empty values were copied.
    Recorder::get().clear();
    // An earlier payment may have left the role of kExtend in mRoleInfo, which would let P3 pass.
    mSdkContext.mRoleInfo.clear();
    mGameType = L"2";
    // The members are present and are text, so the entry accepts them; being empty, they fail only
    // at the role check in the task.
    const char16_t* noRole =
        u"{\"roleID\":\"\",\"rolelv\":\"\",\"roleviplv\":\"\",\"roleName\":\"\","
        u"\"serverID\":\"\",\"gameServerName\":\"\",\"Params\":\"\"}";
    EXPECT_EQ(pay(u"P3", noRole), 0);
    ASSERT_TRUE(wait_calls_of("pay", 1));
    EXPECT_EQ(calls_of("pay")[0].code, 100);
    EXPECT_EQ(calls_of("pay")[0].text2, "P3");

    Recorder::get().clear();
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& f) {
        f.roleId = L"earlier-role";
        f.serverId = L"earlier-server";
    });
    EXPECT_EQ(pay(u"P4", noRole), 0);
    ASSERT_TRUE(wait_calls_of("Channel_Pay", 1));
    EXPECT_TRUE(calls_of("pay").empty());
    // Empty values don't overwrite the stored role, so P4 passes, but the charge request still
    // sends the payment's own empty roleId and not "earlier-role".
    EXPECT_EQ(billing().bodies(Kind::Charge).back()["options"]["roleId"], "");
}

namespace {

// Slot 14 that, the first time, waits for a second gift request to reach the server.
std::atomic<PlatformTestServer*> g_giftServer{nullptr};
// The slot is a plain function pointer without a context argument, so its state has to live in
// globals.
std::atomic<int> g_giftCalls{0};
std::atomic<bool> g_secondRequestWhileTheGameWaited{false};

void slow_gift_slot(int code, const char16_t* t1, int l1, const char16_t* t2, int l2) {
    // fetch_add returns the old value, so just the first call sees 0 and waits, up to 3 seconds.
    // If a callback blocked later requests, the second could not arrive, the wait would time out
    // and the flag would stay false.
    if (g_giftCalls.fetch_add(1) == 0) {
        g_secondRequestWhileTheGameWaited =
            g_giftServer.load()->waitForRequests(2, std::chrono::seconds(3));
    }
    onGift(code, t1, l1, t2, l2);
}

}  // namespace

TEST_F(Pay, ASlowGameCallbackHoldsUpNoLaterGiftOrCharge) {
    script([](Kind, const Json&) {
        BillingReply r;
        r.options = R"({"packageId":"K"})";
        return r;
    });
    VenlarkSDKInitStruct table = recording_table();
    table.onGiftExchangeResult = &slow_gift_slot;
    install_table(table);
    g_giftServer = &platform_.https();
    g_giftCalls = 0;
    g_secondRequestWhileTheGameWaited = false;
    Venlark_Charge_GetChargeInfo::start_GiftExchange(
        std::make_shared<Venlark_Entry::GiftChargeInfo_Listener>(L"e1"), L"G1",
        L"https://game.test/gift", L"e1");
    ASSERT_TRUE(platform_.https().waitForRequests(1, std::chrono::seconds(5)));
    Venlark_Charge_GetChargeInfo::start_GiftExchange(
        std::make_shared<Venlark_Entry::GiftChargeInfo_Listener>(L"e2"), L"G2",
        L"https://game.test/gift", L"e2");
    ASSERT_TRUE(wait_calls_of("gift", 2));
    EXPECT_TRUE(g_secondRequestWhileTheGameWaited.load());
    install_table(recording_table());
}

// An empty prop name makes each payment yield a start and a failure from the task. Events of
// different payments may mix, so they are grouped by payUUID and the order is checked only within
// a group.
TEST_F(Pay, EachRefusalIsRecordedAfterItsStart) {
    constexpr size_t kPays = 200;
    log_in();
    for (size_t i = 0; i < kPays; ++i) ASSERT_EQ(pay(u"P1", kExtend, u""), 0);
    ASSERT_TRUE(wait_calls_of("pay", kPays));
    ASSERT_TRUE(Recorder::get().waitEvents(2 * kPays));
    std::map<std::string, std::vector<std::string>> byPayment;
    for (const Event& e : Recorder::get().events()) {
        const Json params = Json::parse(e.params.at("eventParams"));
        byPayment[params.at("payUUID").get<std::string>()].push_back(e.params.at("eventKey"));
    }
    // 200 payments give 400 events; exactly 200 groups means that no UUID was shared between
    // payments.
    ASSERT_EQ(byPayment.size(), kPays);
    for (const auto& [uuid, keys] : byPayment) {
        EXPECT_EQ(keys, (std::vector<std::string>{"BaseSdkPayStart", "BaseSdkPayFail"})) << uuid;
    }
}

TEST_F(Pay, ChargeParametersAreExactlyTheContextsAndLanguageOnlyWithALocale) {
    script([](Kind, const Json&) {
        BillingReply r;
        r.options = order_options("O1", "1");
        return r;
    });
    log_in();
    ASSERT_EQ(pay(u"P1"), 0);
    ASSERT_TRUE(wait_calls_of("Channel_Pay", 1));
    std::set<std::wstring> keys;
    for (const auto& [k, v] : chargeParamMap.snapshot()) keys.insert(k);
    // Comparing whole sets catches an extra key as well as a missing one. "language" is absent
    // here because the locale name is empty, and appears once it is set to zh_cn below.
    const std::set<std::wstring> expected = {
        L"propid",    L"propname",  L"propcount",       L"chargeCash",  L"currencyType",
        L"Params",    L"gameurl",   L"virtualCoinUnit", L"virtualCoin", L"rolelv",
        L"roleviplv", L"orderCode", L"uniqueCode",      L"roleId",      L"roleName",
        L"serverId",  L"pcParams"};
    EXPECT_EQ(keys, expected);
    const auto map = chargeParamMap.snapshot();
    EXPECT_EQ(map.at(L"roleName"), L"角色");
    EXPECT_EQ(map.at(L"serverId"), L"S1");
    EXPECT_EQ(map.at(L"Params"), L"pass");

    mLocaleName.set(L"zh_cn");
    ASSERT_EQ(pay(u"P2"), 0);
    ASSERT_TRUE(wait_calls_of("Channel_Pay", 2));
    EXPECT_EQ(chargeParamMap.get(L"language"), L"zh_cn");
    EXPECT_EQ(billing().bodies(Kind::Charge).back()["options"]["language"], "zh_cn");
}

// Follows one successful order: the order id of the reply goes into the context and into
// OrderInfo, and its data object goes to Channel_SetSpecialAttributes, whose refusal would keep
// Channel_Pay from running.
TEST_F(Pay, ACreatedOrderGoesToTheChannelWithItsNumbersInTheContext) {
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
        f.userId = L"U1";
        f.userName = L"player-name";
    });
    script([](Kind, const Json&) {
        BillingReply r;
        r.status = "0";  // numbers read as texts do
        r.reset = "21000";
        r.options = order_options("O-77", "1", R"({"k":"v"})");
        return r;
    });
    log_in();
    ASSERT_EQ(pay(u"P1"), 0);
    ASSERT_TRUE(wait_calls_of("Channel_Pay", 1));
    const ChannelPay paid = channel->paid().at(0);
    EXPECT_EQ(paid.propId, "P1");
    EXPECT_EQ(paid.outTradeNo, "O-77");
    EXPECT_EQ(paid.totalFee, "6.00");
    EXPECT_EQ(paid.account, narrow(DataHelper::MaskText(L"player-name")));
    EXPECT_EQ(paid.chargeMapPropId, "P1");
    EXPECT_EQ(calls_of("Channel_SetSpecialAttributes").at(0).text1, R"({"k":"v"})");
    EXPECT_TRUE(calls_of("pay").empty());
    const OrderInfo::Fields order = mSdkContext.mOrderInfo().get();
    EXPECT_EQ(order.orderId, L"O-77");
    EXPECT_EQ(order.propName, L"Gold");
    EXPECT_EQ(order.propDes, L"desc");
}

// Runs one payment per row. Status 0 with reset 21000 is the success pair: another pair, or a
// reply without options, gives 102, while an order that can't be used after the success pair gives
// 106 and an empty text. Status 1 with reset 26000 is reported as -4.
TEST_F(Pay, EveryFailureOfTheOrderReachesSlotThreeFromAPoolWorker) {
    struct Case {
        const char* name;
        BillingReply reply;
        bool attributes;
        int code;
        std::string text1;
    };
    // The texts are raw JSON, so "\"0\"" makes a text and "0" a number, and "5" or "null" makes a
    // description of the wrong type. nullopt leaves options out of the reply.
    auto reply = [](std::string status, std::string reset, std::string desc,
                    std::optional<std::string> options) {
        BillingReply r;
        r.status = std::move(status);
        r.reset = std::move(reset);
        r.desc = std::move(desc);
        r.options = std::move(options);
        return r;
    };
    BillingReply none;
    none.noReply = true;
    const std::vector<Case> cases = {
        {"refused", reply("\"0\"", "\"21001\"", "\"no stock\"", "{}"), true, 102, "no stock"},
        {"status 1", reply("1", "21000", "\"bad\"", "{}"), true, 102, "bad"},
        {"no reply", none, true, 102, "venlark_tip_opennetwork"},
        {"no options", reply("\"0\"", "\"21000\"", "\"ok\"", std::nullopt), true, 102, ""},
        {"desc not text", reply("\"0\"", "\"21001\"", "5", "{}"), true, 102, ""},
        // Read before the malformation, status and reset decide: an order that can't be read.
        {"desc not text after success", reply("0", "21000", "null", "{}"), true, 106, ""},
        {"status not a number", reply("\"x\"", "\"21000\"", "\"ok\"", "{}"), true, 102, ""},
        {"no order id", reply("0", "21000", "\"ok\"", order_options("", "1")), true, 106, ""},
        {"order id missing",
         reply("0", "21000", "\"ok\"",
               R"({"currencyPrice":1,"chargeType":"1","combinePrice":"6.00","data":{}})"),
         true, 106, ""},
        {"order unreadable", reply("0", "21000", "\"ok\"", R"({"orderId":"O"})"), true, 106, ""},
        {"attributes refused", reply("0", "21000", "\"ok\"", order_options("O", "1")), false, 106,
         ""},
        {"no driver_url", reply("0", "21000", "\"ok\"", order_options("O", "2")), true, 106, ""},
        {"driver_url not text",
         reply("0", "21000", "\"ok\"", order_options("O", "2", R"({"driver_url":1})")), true, 106,
         ""},
        {"26000", reply("1", "26000", "\"fail\"", "{}"), true, -4, ""},
    };
    const std::thread::id scheduler = background_thread_id();
    log_in();
    std::atomic<size_t> current{0};
    // The script looks up the row by index when the request arrives, so current has to be stored
    // before pay() is called; the payment could otherwise be answered with the previous row's
    // reply.
    script([&](Kind, const Json&) { return cases[current.load()].reply; });
    // A refusal first, so that a malformed reply could inherit its description.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Recorder::get().clear();
        current.store(i);
        channel->attributesAnswer.store(c.attributes);
        const std::u16string prop = u"P-" + DataHelper::WideToUtf16(std::to_wstring(i));
        ASSERT_EQ(pay(prop.c_str()), 0);
        ASSERT_TRUE(wait_calls_of("pay", 1));
        const Call call = calls_of("pay")[0];
        EXPECT_EQ(call.code, c.code);
        if (c.code != -4) {
            EXPECT_EQ(call.text1, c.text1);
            EXPECT_EQ(call.text2, narrow(DataHelper::Utf16ToWide(prop)));
        }
        // Neither the scheduler nor the calling thread may carry the report, which leaves a pool
        // worker.
        EXPECT_NE(call.thread, scheduler);
        EXPECT_NE(call.thread, std::this_thread::get_id());
        EXPECT_TRUE(calls_of("Channel_Pay").empty());
        if (c.code == 106) {
            EXPECT_EQ(last_ui_tip(), L"venlark_tip_prasecharginfoerror");
        }
    }
    // A text "driver_url" with any other charge type goes to the channel.
    Recorder::get().clear();
    // Charge type "2" with a text driver_url skips the special attributes, where the rows with a
    // missing or numeric one failed with 106.
    script([](Kind, const Json&) {
        BillingReply r;
        r.options = order_options("O-9", "2", R"({"driver_url":"https://pay.test/x"})");
        return r;
    });
    ASSERT_EQ(pay(u"P-last"), 0);
    ASSERT_TRUE(wait_calls_of("Channel_Pay", 1));
    EXPECT_TRUE(calls_of("Channel_SetSpecialAttributes").empty());
}

TEST_F(Pay, AGiftReplyOf26000GoesToTheGiftListener) {
    // With the SDK marked as initialized a gift goes through without a login, so P1 stays queued
    // and only the failure handler it installed matters: the gift's 1/26000 must not reach it.
    mSdkInitialized.store(true);
    script([](Kind, const Json&) {
        BillingReply r;
        r.status = "\"1\"";
        r.reset = "\"26000\"";
        return r;
    });
    ASSERT_EQ(pay(u"P1"), 0);  // installs the payment-failure handler
    mApiTable.Venlark_GiftExchange(u"CODE", u"https://game.test/gift", u"ext");
    ASSERT_TRUE(wait_calls_of("gift", 1));
    const Call gift = calls_of("gift")[0];
    // The gift listener gets the reset value itself, where a charge with the same pair reports -4.
    EXPECT_EQ(gift.code, 26000);
    EXPECT_NE(gift.thread, std::this_thread::get_id());
    EXPECT_TRUE(calls_of("pay").empty());
    EXPECT_EQ(billing().bodies(Kind::Gift).at(0)["options"]["gamecode"], "CODE");
    // Refusals come at once on the caller's thread.
    mApiTable.Venlark_GiftExchange(u"", u"https://game.test/gift", u"ext");
    ASSERT_TRUE(wait_calls_of("gift", 2));
    EXPECT_EQ(calls_of("gift")[1].code, 111);
    EXPECT_EQ(calls_of("gift")[1].thread, std::this_thread::get_id());
}

// Fifty payments queued before the login, with gift exchanges between them: each request
// carries its own call's values, the pay starts run in call order, each listener reports once.
TEST_F(Pay, FiftyQueuedPaymentsWithGiftsBetweenThem) {
    constexpr int kPays = 50;
    mSdkInitialized.store(true);
    script([](Kind kind, const Json& body) {
        BillingReply r;
        r.delay = std::chrono::milliseconds(2);
        if (kind == Kind::Gift) {
            // Each answer is built from its own request, pkg-G5 for code G5 and order-prop-7 for
            // prop-7, so a value mixed up between two requests shows in the checks below.
            r.options =
                R"({"packageId":"pkg-)" + body["options"]["gamecode"].get<std::string>() + "\"}";
        } else {
            const std::string prop = body["options"]["propId"].get<std::string>();
            r.options = order_options("order-" + prop, "1");
        }
        return r;
    });
    std::vector<std::string> props;
    for (int i = 0; i < kPays; ++i) {
        props.push_back("prop-" + std::to_string(i));
        const std::u16string prop = DataHelper::WideToUtf16(DataHelper::Utf8ToWide(props.back()));
        ASSERT_EQ(pay(prop.c_str()), 0);
        // True for i = 0, 5, ..., 45, which is 10 of the 50 and matches kGifts = 50 / 5.
        if (i % 5 == 0) {
            const std::u16string code = u"G" + DataHelper::WideToUtf16(std::to_wstring(i));
            mApiTable.Venlark_GiftExchange(code.c_str(), u"https://game.test/gift", u"ext");
        }
    }
    constexpr size_t kGifts = kPays / 5;
    ASSERT_TRUE(wait_calls_of("gift", kGifts));
    EXPECT_TRUE(calls_of("Channel_Pay").empty());
    log_in();
    ASSERT_TRUE(wait_calls_of("Channel_Pay", kPays, std::chrono::seconds(30)));
    ASSERT_TRUE(Recorder::get().waitEvents(kPays));

    // One charge request per call, with its own values; the listener saw its own map.
    const auto charges = billing().bodies(Kind::Charge);
    ASSERT_EQ(charges.size(), static_cast<size_t>(kPays));
    std::multiset<std::string> charged;
    for (const auto& body : charges) charged.insert(body["options"]["propId"].get<std::string>());
    // A multiset keeps duplicates, so one payment charged twice and another one lost can't cancel
    // out as they would in a bare count.
    EXPECT_EQ(charged, std::multiset<std::string>(props.begin(), props.end()));
    const auto paid = channel->paid();
    ASSERT_EQ(paid.size(), static_cast<size_t>(kPays));
    std::set<std::string> paidProps;
    // The order of the finished payments isn't checked, since replies may complete in a different
    // order than the calls; only the values within one payment must agree.
    for (const auto& p : paid) {
        EXPECT_EQ(p.outTradeNo, "order-" + p.propId);
        EXPECT_EQ(p.chargeMapPropId, p.propId);
        paidProps.insert(p.propId);
    }
    EXPECT_EQ(paidProps.size(), static_cast<size_t>(kPays));
    EXPECT_TRUE(calls_of("pay").empty());
    const auto gifts = calls_of("gift");
    ASSERT_EQ(gifts.size(), kGifts);
    std::set<std::string> packages;
    for (const auto& g : gifts) {
        EXPECT_EQ(g.code, 0);
        packages.insert(g.text1);
    }
    EXPECT_EQ(packages.size(), kGifts);
    EXPECT_EQ(billing().bodies(Kind::Gift).size(), kGifts);

    // The pay starts ran in call order: their payUUIDs, in log order, name the props in order.
    std::map<std::string, std::string> propOfUuid;
    for (const auto& e : Recorder::get().events()) {
        if (e.params.at("eventKey") != "BaseSdkPayStart") continue;
        Json p = Json::parse(e.params.at("eventParams"));
        // Log lines show the UUID with its MAC group masked.
        const std::wstring uuid = DataHelper::Utf8ToWide(p["payUUID"].get<std::string>());
        // In the 36 characters the first four groups with their hyphens take 8+1+4+1+4+1+4+1 = 24,
        // so substr(24) is the last group of 12. Masking it with the same function gives the text
        // the log shows, which then serves as the key.
        const std::string shown =
            DataHelper::WideToUtf8(uuid.substr(0, 24) + DataHelper::MaskText(uuid.substr(24)));
        propOfUuid[shown] = p["propId"].get<std::string>();
    }
    std::vector<std::string> started;
    for (const auto& line : log.matching("[msg]payUUID == ")) {
        // What follows the marker in the line is the masked UUID. An unknown one would add an
        // empty prop through operator[] and so fail the comparison with props.
        started.push_back(propOfUuid[line.utf8.substr(std::string("[msg]payUUID == ").size())]);
    }
    EXPECT_EQ(started, props);
}

// The request of one payment stalls at the server while the other still waits when the pool stops.
// The request count of 1 shows that the second was not sent, and neither payment reports to the
// game.
TEST_F(Pay, QuitLeavesChargeRequestsInFlightOrWaitingSilent) {
    platform_.https().setHandler([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::text("{}");
        reply.stall = true;
        return reply;
    });
    log_in();
    ASSERT_EQ(pay(u"P1"), 0);
    ASSERT_EQ(pay(u"P2"), 0);
    ASSERT_TRUE(platform_.https().waitForRequests(1, std::chrono::seconds(5)));
    stop_task_system();
    EXPECT_TRUE(calls_of("pay").empty());
    EXPECT_EQ(platform_.https().requestCount(), 1u);
    // The pool is started again because TearDown posts its marker to it.
    init_task_system();
}

namespace {

struct Heard {
    int status;
    int reset;
    std::string desc;
    std::string data;
};

// The test calls the reply handler directly, and the listener has been called by the time that
// returns, so heard needs no lock.
class HearingListener : public GetChargeInfo_Listener {
  public:
    std::vector<Heard> heard;
    void onResult(int status, int reset, std::wstring desc, Json data) override {
        // The data is kept as dumped text, so that an absent value, null, and a JSON string
        // holding {} can be told apart in the table.
        heard.push_back({status, reset, narrow(desc), data.dump()});
    }
};

}  // namespace

TEST(ChargeReply, EachReplyReachesItsListenerAsRead) {
    struct Case {
        const char* reply;
        int status;
        int reset;
        const char* desc;
        const char* data;
    };
    // An empty reply gives the network tip and a JSON string "{}" as data. A status without a
    // number gives -1 for both codes but keeps the options, while a description that isn't text is
    // read as empty and leaves the codes alone. Numbers are read from the front of a text: "12abc"
    // gives 12 and " 3" gives 3.
    const std::vector<Case> cases = {
        {R"({"common":{"status":"0","reset":"21000","desc":"ok"},"options":{"a":1}})", 0, 21000,
         "ok", R"({"a":1})"},
        {R"({"common":{"status":0,"reset":21000,"desc":"ok"},"options":{"a":1}})", 0, 21000, "ok",
         R"({"a":1})"},
        {"", -1, -1, "venlark_tip_opennetwork", R"("{}")"},
        {R"({"common":{"status":"0","reset":"21000","desc":"x"}})", -1, -1, "", "null"},
        {R"({"options":{}})", -1, -1, "", "null"},
        {R"({"common":{"status":"0","reset":"21001","desc":7},"options":[]})", 0, 21001, "", "[]"},
        {R"({"common":{"status":"abc","reset":"1","desc":"d"},"options":1})", -1, -1, "", "1"},
        {R"({"common":"text","options":1})", -1, -1, "", "1"},
        {R"([1])", -1, -1, "", "null"},
        {"not json", -1, -1, "", "null"},
        {R"({"common":{"status":"12abc","reset":" 3","desc":"d"},"options":{}})", 12, 3, "d", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        auto listener = std::make_shared<HearingListener>();
        Venlark_Charge_GetChargeInfo::onChargeInfoResponse(
            DataHelper::Utf8ToWide(c.reply), listener,
            Venlark_Charge_GetChargeInfo::Request::Charge);
        ASSERT_EQ(listener->heard.size(), 1u);
        const Heard& h = listener->heard[0];
        EXPECT_EQ(h.status, c.status);
        EXPECT_EQ(h.reset, c.reset);
        EXPECT_EQ(h.desc, c.desc);
        EXPECT_EQ(h.data, c.data);
    }
    // Options nested 100,000 deep: read as a reply that is not JSON, for either request.
    std::string deepOptions = R"({"common":{"status":"0","reset":"21000","desc":"ok"},"options":)";
    deepOptions.append(100000, '[');
    deepOptions.append(100000, ']');
    deepOptions.push_back('}');
    for (auto request : {Venlark_Charge_GetChargeInfo::Request::Charge,
                         Venlark_Charge_GetChargeInfo::Request::Gift}) {
        // A capture of its own per round, so the count of 1 covers this reply alone.
        LogCapture log;
        auto listener = std::make_shared<HearingListener>();
        Venlark_Charge_GetChargeInfo::onChargeInfoResponse(DataHelper::Utf8ToWide(deepOptions),
                                                           listener, request);
        ASSERT_EQ(listener->heard.size(), 1u);
        EXPECT_EQ(listener->heard[0].status, -1);
        EXPECT_EQ(listener->heard[0].reset, -1);
        EXPECT_EQ(listener->heard[0].data, "null");
        EXPECT_EQ(log.matching("reply is not JSON").size(), 1u);
    }
    // 1/26000: a charge goes to the payment-failure report, a gift to its listener.
    const std::wstring failed =
        LR"({"common":{"status":1,"reset":"26000","desc":"f"},"options":{}})";
    // The same text goes to both kinds, so the request argument alone decides who hears of it. The
    // status is a number and the reset a text here, and the pair is recognised all the same.
    auto charge = std::make_shared<HearingListener>();
    Venlark_Charge_GetChargeInfo::onChargeInfoResponse(
        failed, charge, Venlark_Charge_GetChargeInfo::Request::Charge);
    EXPECT_TRUE(charge->heard.empty());
    auto gift = std::make_shared<HearingListener>();
    Venlark_Charge_GetChargeInfo::onChargeInfoResponse(failed, gift,
                                                       Venlark_Charge_GetChargeInfo::Request::Gift);
    ASSERT_EQ(gift->heard.size(), 1u);
    EXPECT_EQ(gift->heard[0].reset, 26000);
}
