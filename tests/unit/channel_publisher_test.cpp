// The publisher's two login channels through the channel manager, against the local platform
// server, a real database, the stand-in UI library and a recording URL opener: the quick login
// and the game-drawn login, LoginEx's checks, logout, the account pages, the bind-list command
// and the pay pages.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_quick_login.h"
#include "channels/channel_venlark_login.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Settings.h"
#include "info/Venlark_Pay_Handlers.h"
#include "net/OrderInfo.h"
#include "net/UserInfo.h"
#include "platform/Platform.h"
#include "tests/support/UiStandIn.h"
#include "tests/unit/quick_login_test_support.h"
#include "view/Venlark_Ui_Library.h"
#include "view/Venlark_View_Settings.h"

using namespace quick_test;
using namespace std::chrono_literals;

namespace {

// The SDK table holds plain function pointers, so this slot can't capture anything and records
// through the Recorder singleton. The text arrives as a pointer with a length and is converted by
// that length. The tests read the calls back with calls_of("showUi"), so the word here must match
// theirs.
void onShowGameUi(int code, const char16_t* json, int length) {
    Recorder::get().call({"showUi", code, utf8(json, length), "", {}});
}
// This slot carries no result code, so 0 is recorded. The answer goes to text1 and the command key
// to text2, which lets the bind-list test check both.
void onSpreads(const char16_t* data, int dl, const char16_t* key, int kl) {
    Recorder::get().call({"spreads", 0, utf8(data, dl), utf8(key, kl), {}});
}
void onPay(int code, std::wstring text1, std::wstring text2) {
    Recorder::get().call({"payHandler", code, U(text1), U(text2), {}});
}

// Every URL that would reach the system browser.
class OpenedUrls {
  public:
    // The recorder keeps a pointer to this object, so it must be taken out again before the
    // members go; the destructor does that.
    OpenedUrls() {
        venlark::platform::set_url_recorder([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(mutex_);
            urls_.push_back(url);
        });
    }
    ~OpenedUrls() { venlark::platform::set_url_recorder(nullptr); }
    // Returns a copy made under the lock, so a caller can compare sizes before and after a payment
    // while further URLs may still be added.
    std::vector<std::string> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return urls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

void store_order(const std::string& data) {
    const std::string options =
        R"({"orderId":"o1","currencyPrice":"6","shortOrderId":"s1","chargeType":"2",)"
        R"("combinePrice":"6","data":)" +
        data + "}";
    ASSERT_TRUE(mSdkContext.mOrderInfo().storeCharge(
        OrderInfo::praseToChargeInfo(L"prop-1", L"CNY", Json::parse(options)), {}));
}

class PublisherChannel : public QuickLoginFixture {
  protected:
    void SetUp() override {
        QuickLoginFixture::SetUp();
        clear_user_data();
        VenlarkSDKInitStruct table = recording_table();
        table.onShowGameUI = &onShowGameUi;
        table.onChannelSpreadsResult = &onSpreads;
        install_table(table);
        savedPayHandler_ = mPayResultCallback.load();
        mPayResultCallback.store(&onPay);
        savedView_.emplace();
        venlark::settings::UserCenterPageUrl.set(L"https://pages.test/ucenter/index.html?");
        venlark::settings::SwitchAccountPageUrl.set(
            L"https://pages.test/ucenter/index.html?type=2");
        venlark_testing::forget_ui_library();
    }
    void TearDown() override {
        venlark_testing::forget_ui_library();
        savedView_.reset();
        mPayResultCallback.store(savedPayHandler_);
        mSdkContext.mOrderInfo().storeCharge(OrderInfo(), {});
        QuickLoginFixture::TearDown();
    }
    channel_sdk_interface* load(const std::wstring& name) {
        Venlark_Channels_Manage::Load(name);
        return p_channel_sdk_interface.load();
    }
    std::vector<std::string> services() {
        std::vector<std::string> out;
        for (const auto& r : platform_.https().requests()) {
            const std::string id = r.bodyMember("interfaceId");
            out.push_back(id.empty() ? r.bodyMember("service") : id);
        }
        return out;
    }

  private:
    PayResultHandler savedPayHandler_ = nullptr;
    std::optional<venlark::settings::Saved> savedView_;
};

// For behaviour both channels must share. Tests looping over these names clear their records in
// each round, so the counts are per channel.
const wchar_t* const kChannels[] = {L"channel_quick_login", L"channel_venlark_login"};

}  // namespace

TEST_F(PublisherChannel, BothJoinTheRegistryAsOneInstanceEach) {
    EXPECT_EQ(load(L"channel_quick_login"), channel_quick_login::GetInstance());
    EXPECT_EQ(channel_quick_login::GetInstance(), channel_quick_login::GetInstance());
    EXPECT_EQ(load(L"channel_venlark_login"), channel_venlark_login::GetInstance());
    // The two instances have different types, so they are compared as bare addresses.
    EXPECT_NE(static_cast<void*>(channel_quick_login::GetInstance()),
              static_cast<void*>(channel_venlark_login::GetInstance()));
    // Cleared so that the null below can't be confused with the channel loaded above. Channel
    // names are matched with their letter case, unlike the bind-list command.
    p_channel_sdk_interface.store(nullptr);
    EXPECT_EQ(load(L"Channel_Quick_Login"), nullptr);
}

TEST_F(PublisherChannel, GameDrawnLoginAsksForTheScreenAndAnswersPending) {
    load(L"channel_venlark_login");
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Login(0), -2);
    const auto shown = calls_of("showUi");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text1, R"({"usage":"ui_venlark_login"})");
    // The same thread id means the slot ran inside the login call itself, not on a pool thread.
    EXPECT_EQ(shown[0].thread, std::this_thread::get_id());
    EXPECT_EQ(log.matching("[trace]channel_venlark_login::Channel_Login,调用游戏提供的界面,"
                           R"(ui_params={"usage":"ui_venlark_login"})")
                  .size(),
              1u);
    EXPECT_TRUE(platform_.https().requests().empty());

    // Without the game's slot the answer is the same.
    VenlarkSDKInitStruct table = recording_table();
    install_table(table);
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Login(0), -2);
}

TEST_F(PublisherChannel, LoginExRefusesWhatIsNotANameAndPasswordAndStartsNothing) {
    load(L"channel_venlark_login");
    struct Case {
        std::wstring json;
        std::string line;
    };
    const std::string parseLine = "[info]channel_venlark_login::Channel_LoginEx at line ";
    // Stops before the line number, so moving code in the channel doesn't break the match.
    const std::vector<Case> cases = {
        {L"{not json", "参数[json_str]解析为json对象失败"},
        {LR"({"loginName":"a"})", "必须包含正确的登陆用户名(loginName)和用户登陆密码(userPwd)字段"},
        {LR"({"userPwd":"secret-pw"})", "必须包含正确的登陆用户名(loginName)和用户登陆密码"},
        {LR"(["loginName","userPwd"])", "必须包含正确的登陆用户名(loginName)"},
        {L"", "必须包含正确的登陆用户名(loginName)"},
        {LR"({"loginName":123,"userPwd":"secret-pw"})", ",exception,e="},
        {LR"({"loginName":"a","userPwd":null})", ",exception,e="},
        {L"[" + std::wstring(1 << 20, L'['), "参数[json_str]解析为json对象失败"},
    };
    // Covers three kinds of refusal: text that doesn't parse, a missing field, and a field of the
    // wrong type, which ends in an exception that is caught and logged. Empty text counts as
    // missing fields, not as a parse failure. The last case is 1,048,577 opening brackets, which
    // must be refused like any other bad text and not exhaust the stack.
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_LoginEx(c.json.c_str()), -1)
            << U(c.json.substr(0, 40));
        const auto lines = log.matching(parseLine);
        ASSERT_EQ(lines.size(), 1u) << U(c.json.substr(0, 40));
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_NE(lines[0].utf8.find(c.line), std::string::npos) << lines[0].utf8;
    }
    // Tested apart from the table because a Case holds a std::wstring, which can't stand for null.
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_LoginEx(nullptr), -1);
    // The pool is cycled before the requests are counted, so a login task started by a refused
    // call would not still be waiting to run.
    stop_task_system();
    init_task_system();
    EXPECT_TRUE(platform_.https().requests().empty());
    expectNoLineShows({"secret-pw"});
}

TEST_F(PublisherChannel, LoginExWithNameAndPasswordSendsTheAccountLogin) {
    load(L"channel_venlark_login");
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_LoginEx(
                  LR"({"loginName":"player","userPwd":"pw-SECRET-77"})"),
              0);
    // The 0 above only says that the login was started; the request follows on its own time and
    // has to be waited for.
    ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
    EXPECT_EQ(services(), std::vector<std::string>{"kest.platform.ucenter.login"});
    // Waiting for the outcome lets the reply be handled too, so the password check below also
    // covers lines logged after the request.
    ASSERT_TRUE(wait_slot("loginFail"));
    expectNoLineShows({"pw-SECRET-77"});
}

TEST_F(PublisherChannel, QuickLoginSetsItsTypeAndStartsTheDeviceLoginEvenWhenItFails) {
    load(L"channel_quick_login");
    // Starts from a value other than 10, so the 10 below must come from the channel. It stays
    // after the failed login, and loginFail reports it as its code.
    mLoginType.store(1);
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Login(0), 0);
    EXPECT_EQ(mLoginType.load(), 10);
    ASSERT_TRUE(wait_slot("loginFail"));
    EXPECT_EQ(services(), std::vector<std::string>{"0052"});
    EXPECT_EQ(calls_of("loginFail")[0].code, 10);
    EXPECT_EQ(mLoginType.load(), 10);
    // This channel refuses even a well-formed name and password.
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_LoginEx(LR"({"loginName":"a","userPwd":"b"})"), -1);
}

TEST_F(PublisherChannel, QuickLoginWithoutAPoolLogsNothingAndAnswersZero) {
    load(L"channel_quick_login");
    stop_task_system();
    // Neither the answer 0 nor the login type depends on the pool, so 0 doesn't prove that a
    // device login is under way.
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Login(0), 0);
    EXPECT_EQ(mLoginType.load(), 10);
    init_task_system();
}

TEST_F(PublisherChannel, LogoutReportsToTheGameOnTheCallersThread) {
    for (const wchar_t* name : kChannels) {
        Recorder::get().clear();
        load(name);
        mUserLoginSuccess.store(true);
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f.userId = L"U-1"; });
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Logout(0), 0);
        const auto logouts = calls_of("logout");
        ASSERT_EQ(logouts.size(), 1u) << U(name);
        EXPECT_EQ(logouts[0].thread, std::this_thread::get_id());
        EXPECT_TRUE(mSdkContext.mUserInfo().getUserId().empty());
        EXPECT_TRUE(mUserLoginSuccess.load());  // as the logout report leaves it
    }
}

TEST_F(PublisherChannel, AccountPagesOpenThroughTheUiLibraryWithTheLanguage) {
    UiStandIn ui;
    mLocaleName.set(L"en_gb");
    for (const wchar_t* name : kChannels) {
        ui.reset();
        load(name);
        Venlark_Channels_Manage::Venlark_GoCenter();
        Venlark_Channels_Manage::Venlark_SwitchAccount();
        // Both pages must have been opened before they are read by index; 0 is the account centre
        // and 1 the account switch.
        ASSERT_TRUE(ui.waitOpens(2)) << U(name);
        EXPECT_EQ(ui.open(0).url, u"https://pages.test/ucenter/index.html?&language=en_gb");
        EXPECT_EQ(ui.open(1).url, u"https://pages.test/ucenter/index.html?type=2&language=en_gb");
        EXPECT_EQ(ui.open(0).language, u"en_gb");
    }
}

TEST_F(PublisherChannel, BindListCommandInAnyLetterCaseIsAnsweredUnderTheKeyAsPassed) {
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
        f.binddingInfo =
            Json::parse(R"([{"binddingPlatformId":"0231"},{"binddingPlatformId":"0488"},)"
                        R"({"binddingPlatformId":"0001"},"x",{"other":1}])");
        f.emailAccount = L"me@x.test";
    });
    const std::string list =
        R"({"data":{"binddingInfo":{"email":{"bindstate":"1","email":"me@x.test"},)"
        R"("fb":{"bindstate":"1"},"google":{"bindstate":"0"},"twitter":{"bindstate":"0"},)"
        R"("vk":{"bindstate":"1"}}},"desc":"ok","reset":"1000","status":"0"})";
    for (const wchar_t* name : kChannels) {
        Recorder::get().clear();
        log.clear();
        load(name);
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Channel_Spreads(L"GET_Account_Bind_List", L"{}"),
                  0);
        const auto answers = calls_of("spreads");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].text1, list);
        EXPECT_EQ(answers[0].text2, "GET_Account_Bind_List");
        EXPECT_EQ(answers[0].thread, std::this_thread::get_id());

        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Channel_Spreads(L"get_account_bind", L"{}"), -1);
        EXPECT_EQ(
            Venlark_Channels_Manage::Venlark_Channel_Spreads(L"get_account_bind_list", nullptr), 0);
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Channel_Spreads(nullptr, L"{}"), 0);
        const std::string line = "[info]" + U(name) +
                                 "::Venlark_Channel_Spreads,invalid params,key and "
                                 "jsonExtendParams must not null";
        EXPECT_EQ(log.matching(line).size(), 2u) << U(name);
        EXPECT_EQ(calls_of("spreads").size(), 1u);
    }
}

TEST_F(PublisherChannel, BindListOfAUserWithoutBindingsAndABrokenRecord) {
    load(L"channel_quick_login");
    ASSERT_EQ(Venlark_Channels_Manage::Venlark_Channel_Spreads(L"get_account_bind_list", L""), 0);
    EXPECT_EQ(calls_of("spreads").at(0).text1,
              R"({"data":{"binddingInfo":{"email":{"bindstate":"0","email":""},)"
              R"("fb":{"bindstate":"0"},"google":{"bindstate":"0"},"twitter":{"bindstate":"0"},)"
              R"("vk":{"bindstate":"0"}}},"desc":"ok","reset":"1000","status":"0"})");

    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
        f.binddingInfo = Json::parse(R"([{"binddingPlatformId":231}])");
    });
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Channel_Spreads(L"get_account_bind_list", L"{}"),
              -1);
    EXPECT_EQ(log.matching("[info]channel_quick_login::Venlark_Channel_Spreads at line ").size(),
              1u);
    EXPECT_EQ(calls_of("spreads").size(), 1u);
}

TEST_F(PublisherChannel, EachChannelsCatchLinesCarryItsOwnName) {
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
        f.binddingInfo = Json::parse(R"([{"binddingPlatformId":231}])");
    });
    Venlark_Pay_Context context;
    for (const wchar_t* name : kChannels) {
        SCOPED_TRACE(U(name));
        log.clear();
        load(name);
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Channel_Spreads(L"get_account_bind_list", L"{}"),
                  -1);
        store_order(R"({"pay_url":7,"driver_url":7})");
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Pay(&context), -1);
        for (const char* operation : {"Venlark_Channel_Spreads", "Channel_Pay"}) {
            const std::string line = "[info]" + U(name) + "::" + operation + " at line ";
            const auto lines = log.matching(line);
            ASSERT_EQ(lines.size(), 1u) << line;
            EXPECT_EQ(lines[0].level, 0);
            EXPECT_NE(lines[0].utf8.find(",exception,e="), std::string::npos) << lines[0].utf8;
        }
    }
}

TEST_F(PublisherChannel, QuickLoginPayGoesToTheGamesWebViewWithThePayAddressFirst) {
    OpenedUrls opened;
    load(L"channel_quick_login");
    Venlark_Pay_Context context;
    context.propId = L"prop-1";
    struct Case {
        std::string data;
        std::string shown;
    };
    // pay_url wins over driver_url, which is used only when the first is absent. With neither, the
    // game's web view is still asked for, with an empty url.
    const std::vector<Case> cases = {
        {R"({"driver_url":"https://d.test/x","pay_url":"https://p.test/y"})",
         R"({"url":"https://p.test/y","usage":"webview_pay"})"},
        {R"({"driver_url":"https://d.test/x"})",
         R"({"url":"https://d.test/x","usage":"webview_pay"})"},
        {R"({})", R"({"url":"","usage":"webview_pay"})"},
    };
    for (const Case& c : cases) {
        Recorder::get().clear();
        store_order(c.data);
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Pay(&context), 0);
        const auto shown = calls_of("showUi");
        ASSERT_EQ(shown.size(), 1u) << c.data;
        EXPECT_EQ(shown[0].text1, c.shown);
        EXPECT_TRUE(calls_of("payHandler").empty());
    }
    EXPECT_TRUE(opened.get().empty());

    // A pay_url that isn't a string makes the payment fail with -1 before any screen is asked for.
    store_order(R"({"pay_url":7})");
    Recorder::get().clear();
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Pay(&context), -1);
    EXPECT_EQ(log.matching("[info]channel_quick_login::Channel_Pay at line ").size(), 1u);
    EXPECT_TRUE(calls_of("showUi").empty());
}

TEST_F(PublisherChannel, AnAddressThatIsNoTextOpensNothingAndReports106) {
    OpenedUrls opened;
    Venlark_Pay_Context context;
    context.propId = L"prop-7";
    struct Case {
        const wchar_t* channel;
        bool gameHasUi;
        std::string data;
    };
    const std::vector<Case> cases = {
        {L"channel_quick_login", true, R"({"pay_url":7})"},
        {L"channel_quick_login", false, R"({"pay_url":{"u":"https://p.test/y"}})"},
        {L"channel_quick_login", true, R"({"pay_url":null,"driver_url":"https://d.test/x"})"},
        {L"channel_quick_login", false, R"({"driver_url":["https://d.test/x"]})"},
        {L"channel_venlark_login", false, R"({"driver_url":7})"},
        {L"channel_venlark_login", true, R"({"driver_url":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        Recorder::get().clear();
        log.clear();
        VenlarkSDKInitStruct table = recording_table();
        if (c.gameHasUi) table.onShowGameUI = &onShowGameUi;
        install_table(table);
        load(c.channel);
        store_order(c.data);
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Pay(&context), -1);
        EXPECT_EQ(log.matching("::Channel_Pay at line ").size(), 1u);
        EXPECT_TRUE(calls_of("showUi").empty());
        const auto reports = calls_of("payHandler");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].code, 106);
        EXPECT_EQ(reports[0].text1, "");
        EXPECT_EQ(reports[0].text2, "prop-7");
    }
    EXPECT_TRUE(opened.get().empty());
}

TEST_F(PublisherChannel, PayPagesInTheBrowserTakeOnlyWebAddressesAndReportTheRest) {
    OpenedUrls opened;
    Venlark_Pay_Context context;
    context.propId = L"prop-9";
    struct Case {
        const wchar_t* channel;
        bool gameHasUi;
        std::string data;
        std::string opened;  // "" when nothing may open: then 106
    };
    // Without the game's slot, the quick login channel falls back to the browser, still taking
    // pay_url first. The other channel uses the browser even when the slot is there and reads only
    // driver_url, so a lone pay_url opens nothing. File and javascript addresses are refused.
    const std::vector<Case> cases = {
        {L"channel_quick_login", false,
         R"({"driver_url":"https://d.test/x","pay_url":"https://p.test/y"})", "https://p.test/y"},
        {L"channel_quick_login", false, R"({})", ""},
        {L"channel_quick_login", false, R"({"pay_url":"file:///etc/passwd"})", ""},
        {L"channel_venlark_login", true,
         R"({"driver_url":"https://d.test/x","pay_url":"https://p.test/y"})", "https://d.test/x"},
        {L"channel_venlark_login", true, R"({"pay_url":"https://p.test/y"})", ""},
        {L"channel_venlark_login", false, R"({"driver_url":"javascript:void"})", ""},
    };
    for (const Case& c : cases) {
        Recorder::get().clear();
        // Built afresh for each case, so a slot set for one doesn't carry over to the next.
        VenlarkSDKInitStruct table = recording_table();
        if (c.gameHasUi) table.onShowGameUI = &onShowGameUi;
        install_table(table);
        load(c.channel);
        store_order(c.data);
        // The opened list grows across the cases, so each one is judged by what it adds.
        const size_t before = opened.get().size();
        // The answer is 0 even when nothing opens; the failure reaches the game only through the
        // pay handler, as 106.
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Pay(&context), 0);
        const auto urls = opened.get();
        const auto reports = calls_of("payHandler");
        if (c.opened.empty()) {
            EXPECT_EQ(urls.size(), before) << c.data;
            ASSERT_EQ(reports.size(), 1u) << c.data;
            EXPECT_EQ(reports[0].code, 106);
            EXPECT_EQ(reports[0].text1, "");
            // The order holds prop-1, so this id must come from the pay context.
            EXPECT_EQ(reports[0].text2, "prop-9");
        } else {
            ASSERT_EQ(urls.size(), before + 1) << c.data;
            EXPECT_EQ(urls.back(), c.opened);
            EXPECT_TRUE(reports.empty());
        }
        EXPECT_TRUE(calls_of("showUi").empty());
    }
}
