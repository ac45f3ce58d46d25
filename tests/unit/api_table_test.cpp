// The API table's own entries: buffers, the event and attribute entries, the channel fronts
// and the JSON-argument entries, called through the table as the game calls them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "account/Venlark_LoginAuth.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_ApiTable.h"
#include "entry/Venlark_Api_JsonEntries.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiStandIn.h"
#include "tests/unit/entry_test_support.h"
#include "view/Venlark_Ui_Library.h"

using namespace entry_test;

namespace {

int64_t key_of(const void* buffer) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer));
}

// Waits until the pool ran everything posted before.
void drain_pool() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post_task([&] {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
}

bool registered(const void* buffer) {
    std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
    return mBufferRegistry.count(key_of(buffer)) == 1;
}

// A channel that records the fronts that reach it.
class FrontChannel : public RecordingChannel {
  public:
    std::atomic<int> spreadsAnswer{0};
    int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* json) override {
        Recorder::get().call({"Channel_Spreads",
                              0,
                              DataHelper::WideToUtf8(key),
                              json == nullptr ? "<null>" : DataHelper::WideToUtf8(json),
                              {}});
        return spreadsAnswer.load();
    }
    int Channel_LoginEx(const wchar_t* json) override {
        Recorder::get().call({"Channel_LoginEx", 0, DataHelper::WideToUtf8(json), "", {}});
        return 7;
    }
    void Channel_GoCenter() override { Recorder::get().call({"Channel_GoCenter", 0, "", "", {}}); }
    void Channel_SwitchAccount() override {
        Recorder::get().call({"Channel_SwitchAccount", 0, "", "", {}});
    }
};

FrontChannel& load_front_channel() {
    venlark_testing::register_channel_factory(L"api_front_channel",
                                              &channel_sdk_singleton<FrontChannel>);
    Venlark_Channels_Manage::Load(L"api_front_channel");
    return *dynamic_cast<FrontChannel*>(p_channel_sdk_interface.load());
}

struct StarterCall {
    std::string starter;
    std::vector<std::string> arguments;
};

class ApiTable : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        mTraceEnabled.store(true);
        venlark_testing::set_login_auth_recorder(
            [this](const char* starter, const std::vector<std::wstring>& arguments) {
                StarterCall call{starter, {}};
                for (const auto& a : arguments) call.arguments.push_back(DataHelper::WideToUtf8(a));
                std::lock_guard<std::mutex> lock(starterMutex_);
                starters_.push_back(std::move(call));
            });
    }
    void TearDown() override {
        venlark_testing::set_login_auth_recorder(nullptr);
        mTraceEnabled.store(true);
        EntryFixture::TearDown();
    }
    std::vector<StarterCall> starters() {
        std::lock_guard<std::mutex> lock(starterMutex_);
        return starters_;
    }

    const VenlarkSDKApiTable& api = mApiTable;
    LogCapture log;

  private:
    std::mutex starterMutex_;
    std::vector<StarterCall> starters_;
};

}  // namespace

TEST_F(ApiTable, AllocHGlobalLimitsAndOneAllocatorForBothBufferKinds) {
    mTraceEnabled.store(false);
    void* largest = api.Venlark_AllocHGlobal(104857600);
    ASSERT_NE(largest, nullptr);
    EXPECT_TRUE(registered(largest));
    api.Venlark_FreeHGlobal(largest);
    EXPECT_FALSE(registered(largest));
    // A second free of the same address does nothing.
    api.Venlark_FreeHGlobal(largest);

    for (int cb : {104857601, -1}) {
        log.clear();
        EXPECT_EQ(api.Venlark_AllocHGlobal(cb), nullptr) << cb;
        const auto lines = log.matching(" Venlark_AllocHGlobal invalid params cb=");
        ASSERT_EQ(lines.size(), 1u) << cb;
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(lines[0].utf8,
                  "[info] Venlark_AllocHGlobal invalid params cb=" + std::to_string(cb));
    }

    // Zero bytes give an address of their own; a text answer of Query_Data is freed the same way.
    void* empty = api.Venlark_AllocHGlobal(0);
    void* other = api.Venlark_AllocHGlobal(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty, other);
    VenlarkChar* answer = api.Venlark_Query_Data(u"3", u"");
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(registered(answer));
    for (void* buffer : {empty, other, static_cast<void*>(answer)}) {
        api.Venlark_FreeHGlobal(buffer);
        EXPECT_FALSE(registered(buffer));
    }
    // Foreign and null pointers are left alone.
    int local = 0;
    api.Venlark_FreeHGlobal(&local);
    api.Venlark_FreeHGlobal(nullptr);
}

TEST_F(ApiTable, SendGameInfoLogSendsOnlyObjectsOfTextMembers) {
    struct Case {
        const char16_t* json;
        bool sent;
        std::map<std::string, std::string> params;
    };
    const std::vector<Case> cases = {
        {u"{\"a\":\"1\",\"b\":\"二\"}", true, {{"a", "1"}, {"b", "二"}}},
        {u"null", true, {}},
        {u"{}", true, {}},
        {u"[\"a\"]", false, {}},
        {u"{\"a\":1}", false, {}},
        {u"{\"a\":null}", false, {}},
        {u"{\"a\":{\"b\":\"c\"}}", false, {}},
        {u"42", false, {}},
        {u"\"text\"", false, {}},
        {u"true", false, {}},
        {u"{not json", false, {}},
    };
    // The refusal line goes out at level 0 whatever the trace switch says.
    mTraceEnabled.store(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(DataHelper::WideToUtf8(DataHelper::Utf16ToWide(c.json)));
        Recorder::get().clear();
        log.clear();
        api.Venlark_SendGameInfoLog(u"9", u"game-type", c.json);
        const auto refusals =
            log.matching("Venlark_SendGameInfoLog被调用,参数json不是合法的json字符串");
        if (c.sent) {
            ASSERT_TRUE(Recorder::get().waitEvents(1));
            const Event e = Recorder::get().events().front();
            EXPECT_EQ(e.code, "9");
            EXPECT_EQ(e.type, "game-type");
            EXPECT_EQ(e.params, c.params);
            EXPECT_TRUE(refusals.empty());
        } else {
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0].level, 0);
            EXPECT_EQ(refusals[0].utf8.rfind("[trace]", 0), 0u);
        }
    }
    // Refused calls sent nothing: a marker event arrives alone.
    Recorder::get().clear();
    api.Venlark_SendGameInfoLog(u"1", u"marker", u"{}");
    ASSERT_TRUE(Recorder::get().waitEvents(1));
    EXPECT_EQ(Recorder::get().events().size(), 1u);
}

TEST_F(ApiTable, SendAnalyticsInfoLogWritesItsLineAndThatOfSendGameInfoLog) {
    api.Venlark_SendAnalyticsInfoLog(u"5", u"t", u"{\"k\":\"v\"}");
    ASSERT_TRUE(Recorder::get().waitEvents(1));
    const auto lines = log.lines();
    std::vector<std::string> traces;
    for (const auto& line : lines) {
        if (line.utf8.rfind("[trace]", 0) == 0) traces.push_back(line.utf8);
    }
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], "[trace]Venlark_SendAnalyticsInfoLog(5,t,{\"k\":\"v\"})");
    EXPECT_EQ(traces[1], "[trace]Venlark_SendGameInfoLog(5,t,{\"k\":\"v\"})");
    EXPECT_EQ(Recorder::get().events().front().params.at("k"), "v");
}

TEST_F(ApiTable, SpecialAttributesMembersOverrideThePairAndAnEmptyKeySkipsIt) {
    struct Case {
        const char16_t* key;
        const char16_t* value;
        const char16_t* json;
        std::map<std::wstring, std::wstring> expected;
    };
    const std::vector<Case> cases = {
        {u"k", u"v", u"{\"k\":\"w\"}", {{L"k", L"w"}}},
        {u"k", u"v", u"{\"x\":\"y\"}", {{L"k", L"v"}, {L"x", L"y"}}},
        {u"", u"v", u"{\"x\":\"y\"}", {{L"x", L"y"}}},
        {nullptr, u"v", nullptr, {}},
        {u"k", nullptr, nullptr, {}},
        {u"k", u"", nullptr, {{L"k", L""}}},
        {u"k", u"v", u"{\"x\":1}", {{L"k", L"v"}}},
        {u"k", u"v", u"not json", {{L"k", L"v"}}},
        {u"k", u"v", u"[\"x\"]", {{L"k", L"v"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(special_attributes_of(c.key, c.value, c.json), c.expected);
    }
    // Ignored JSON writes no line; the entry still posts, with an empty map too.
    mTraceEnabled.store(false);
    log.clear();
    api.Venlark_SetSpecialAttributes(nullptr, nullptr, u"not json");
    api.Venlark_SetSpecialAttributes(u"k", u"v", u"{\"x\":1}");
    drain_pool();
    EXPECT_TRUE(log.lines().empty());
    // Statistics receive the map, an empty one too.
    auto attributes_become = [](const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (DataHelper::WideToUtf8(Venlark_Statistics_Mode::getSpecialAttributes()) !=
               expected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    api.Venlark_SetSpecialAttributes(u"k", u"v", u"{\"k\":\"w\"}");
    EXPECT_TRUE(attributes_become(R"({"k":"w"})"));
    api.Venlark_SetSpecialAttributes(nullptr, nullptr, nullptr);
    EXPECT_TRUE(attributes_become(""));
    // The pool may run the posts in any order; the game's last call is the one that stays.
    for (int i = 0; i < 64; ++i) {
        const std::u16string value = DataHelper::WideToUtf16(std::to_wstring(i));
        api.Venlark_SetSpecialAttributes(u"n", value.c_str(), nullptr);
    }
    drain_pool();
    EXPECT_TRUE(attributes_become(R"({"n":"63"})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(DataHelper::WideToUtf8(Venlark_Statistics_Mode::getSpecialAttributes()),
              R"({"n":"63"})");
}

TEST_F(ApiTable, ChannelSpreadsSkipsTheChannelForInvalidJsonAndReportsAFailedClaim) {
    FrontChannel& channel = load_front_channel();
    mTraceEnabled.store(false);
    api.Venlark_Channel_Spreads(u"key", u"{broken");
    const auto invalid = log.matching("jsonExtendParams不是合法的json格式");
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].utf8,
              "[trace]Venlark_Channel_Spreads被调用, key=key,jsonExtendParams={broken,"
              "jsonExtendParams不是合法的json格式");
    EXPECT_TRUE(Recorder::get().calls().empty());

    api.Venlark_Channel_Spreads(u"key", nullptr);
    api.Venlark_Channel_Spreads(u"key2", u"{\"a\":1}");
    channel.spreadsAnswer.store(5);
    api.Venlark_Channel_Spreads(u"key3", u"{}");
    // An empty text is JSON here as for the channels: it reaches the channel as it is.
    channel.spreadsAnswer.store(0);
    api.Venlark_Channel_Spreads(u"key4", u"");
    const auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].text2, "<null>");
    EXPECT_EQ(calls[1].text2, "{\"a\":1}");
    EXPECT_EQ(calls[3].text2, "");
    const auto failed = log.matching("渠道接口模块认领处理此调用,但未处理成功");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].utf8.find("key=key3,jsonExtendParams={},"), std::string::npos);
    EXPECT_NE(failed[0].utf8.find("返回值为(5)"), std::string::npos);
}

TEST_F(ApiTable, ChannelFrontsRunOnTheGameThreadWithTheirTraceLines) {
    load_front_channel();
    api.Venlark_GoCenter();
    api.Venlark_SwitchAccount();
    EXPECT_EQ(api.Venlark_LoginEx(u"{\"loginName\":\"n\",\"userPwd\":\"secret-pw\"}"), 7);
    api.Venlark_PlayerLevelUp(3, u"lv");
    api.Venlark_CleanSpecAttr();
    api.GetNewReplyInfo();
    const auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_EQ(calls[2].text1, "{\"loginName\":\"n\",\"userPwd\":\"secret-pw\"}");
    for (const char* line : {"[trace]Venlark_Entry::Venlark_GoCenter call",
                             "[trace]Venlark_Entry::Venlark_SwitchAccount call",
                             "[trace]Venlark_LoginEx({\"loginName\":\"n\",\"userPwd\":\"******\"})",
                             "[trace]Venlark_PlayerLevelUp(3,lv)", "[trace]Venlark_CleanSpecAttr()",
                             "[trace]GetNewReplyInfo()"}) {
        EXPECT_EQ(log.matching(line).size(), 1u) << line;
    }
    // Without a channel LoginEx answers -1.
    p_channel_sdk_interface.store(nullptr);
    EXPECT_EQ(api.Venlark_LoginEx(u"{}"), -1);
}

TEST_F(ApiTable, PasswordTracesMaskTheValueOrTheWholeText) {
    using venlark_api::masked_for_log;
    EXPECT_EQ(masked_for_log(L"{\"userPwd\":123,\"loginName\":\"n\"}"),
              L"{\"loginName\":\"n\",\"userPwd\":\"******\"}");
    // An object without a secret shows as it is; real names and ID numbers are hidden whole.
    EXPECT_EQ(masked_for_log(L"{\"loginName\":\"n\"}"), L"{\"loginName\":\"n\"}");
    EXPECT_EQ(masked_for_log(L"{\"idNum\":\"110101199001011234\",\"realName\":\"张三丰\"}"),
              L"{\"idNum\":\"******\",\"realName\":\"******\"}");
    for (const wchar_t* other : {L"", L"userPwd=abc", L"[\"abc\"]", L"\"abc\"", L"{broken"}) {
        EXPECT_EQ(masked_for_log(other), L"******") << other;
    }
    api.Venlark_Register(u"not an object but a secret");
    EXPECT_EQ(log.matching("[trace]Venlark_Register(******)").size(), 1u);
}

TEST_F(ApiTable, AccountEntriesCheckTheirKeysAndPassTextsOn) {
    const std::string registerMessage =
        "参数[json_str]必须包含正确的登陆用户名(loginName)和用户登陆密码(userPwd)字段";
    const std::string identityMessage =
        "参数[json_str]必须包含证件类型(idType,默认为0:身份证),真实姓名(realName)和证件号(idNum)"
        "字段";
    const std::string protocolMessage =
        "参数[json_str]必须包含用户协议版本号(ConfirmUserAgreementVer)和隐私协议版本号("
        "ConfirmPrivacyAgreementVer)字段";
    const std::string parse = "参数[json_str]解析为json对象失败";
    struct Row {
        int(VENLARK_CALL* entry)(const VenlarkChar*);
        std::string name;
        std::u16string json;
        int result;
        std::string line;
    };
    const std::vector<Row> rows = {
        {api.Venlark_Register, "Venlark_Register", u"{\"loginName\":\"n\"}", -1, registerMessage},
        {api.Venlark_Register, "Venlark_Register", u"[1]", -1, registerMessage},
        {api.Venlark_Register, "Venlark_Register", u"{x", -1, parse},
        // An empty text is JSON (as for the channels) without the keys.
        {api.Venlark_Register, "Venlark_Register", u"", -1, registerMessage},
        {api.Venlark_Register, "Venlark_Register", u"{\"loginName\":\"n\",\"userPwd\":true}", -1,
         "exception="},
        {api.IdentityAuthentication, "IdentityAuthentication",
         u"{\"realName\":\"r\",\"idNum\":\"1\"}", -1, identityMessage},
        {api.IdentityAuthentication, "IdentityAuthentication", u"null", -1, identityMessage},
        {api.ConfirmationProtocol, "ConfirmationProtocol", u"{\"ConfirmUserAgreementVer\":\"1\"}",
         -1, protocolMessage},
        {api.ConfirmationProtocol, "ConfirmationProtocol", u"{bad", -1, parse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " " + DataHelper::WideToUtf8(DataHelper::Utf16ToWide(row.json)));
        log.clear();
        EXPECT_EQ(row.entry(row.json.c_str()), row.result);
        const auto lines = log.matching(row.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(lines[0].utf8.rfind("[info]" + row.name + " at line ", 0), 0u) << lines[0].utf8;
    }
    EXPECT_TRUE(starters().empty());

    EXPECT_EQ(api.Venlark_Register(u"{\"loginName\":\"玩家\",\"userPwd\":123456}"), 0);
    EXPECT_EQ(api.IdentityAuthentication(u"{\"idType\":0,\"realName\":\"张三\",\"idNum\":\"110\"}"),
              0);
    EXPECT_EQ(api.GetPROTOCOL(u"anything"), 0);
    const auto calls = starters();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].starter, "VenlarkRegister");
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"玩家", "123456"}));
    EXPECT_EQ(calls[1].starter, "IdentityAuthentication");
    EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"0", "张三", "110"}));
    EXPECT_EQ(calls[2].starter, "GetPROTOCOL");
    EXPECT_EQ(log.matching("[trace]GetPROTOCOL(anything)").size(), 1u);
    // The recorder took the calls: no request was started.
    EXPECT_TRUE(log.matching("Venlark_LoginAuth::").empty());
}

TEST_F(ApiTable, ConfirmationProtocolStoresBothVersionsUnderUser) {
    venlark_test::TempFolder folder("venlark-api-db");
    ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(
        DataHelper::AnsiToWide((folder.path() / "Statistics_Info_v1.db").string())));
    EXPECT_EQ(api.ConfirmationProtocol(
                  u"{\"ConfirmUserAgreementVer\":3,\"ConfirmPrivacyAgreementVer\":\"p-2\"}"),
              0);
    EXPECT_EQ(Venlark_StatisticsDb_Option::getUserData(L"User", L"ConfirmUserAgreementVer"), L"3");
    EXPECT_EQ(Venlark_StatisticsDb_Option::getUserData(L"User", L"ConfirmPrivacyAgreementVer"),
              L"p-2");
    Venlark_SQLiteOpenHelper::CloseDatabase();
}

TEST_F(ApiTable, NoPasswordRealNameOrIdNumberReachesALine) {
    load_front_channel();
    const std::vector<std::u16string> texts = {
        u"{\"loginName\":\"n\",\"userPwd\":\"PW-s3cr3t\"}",
        u"{\"loginName\":\"n\",\"userPwd\":\"PW-s3cr3t\"",
        u"{\"idType\":\"0\",\"realName\":\"RN-zhang\",\"idNum\":\"ID-4401\"}",
        u"{\"idType\":true,\"realName\":\"RN-zhang\",\"idNum\":\"ID-4401\"}",
        u"{\"realName\":\"RN-zhang\",\"idNum\":\"ID-4401\"",
        u"PW-s3cr3t RN-zhang ID-4401",
    };
    for (bool trace : {true, false}) {
        mTraceEnabled.store(trace);
        for (const auto& text : texts) {
            api.Venlark_LoginEx(text.c_str());
            api.Venlark_Register(text.c_str());
            api.IdentityAuthentication(text.c_str());
        }
    }
    ASSERT_FALSE(log.lines().empty());
    for (const auto& line : log.lines()) {
        for (const char* secret : {"PW-s3cr3t", "RN-zhang", "ID-4401"}) {
            EXPECT_EQ(line.utf8.find(secret), std::string::npos) << line.utf8;
        }
    }
}

class OpenWebBrowser : public ApiTable {
  protected:
    void SetUp() override {
        ApiTable::SetUp();
        venlark_testing::forget_ui_library();
        mGetDpiForWindow.store(nullptr);
        venlark::platform::set_system_dpi(96);
        mLocaleName.set(L"zh_cn");
        venlark::platform::set_url_recorder([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(mutex_);
            opened_.push_back(url);
        });
    }
    void TearDown() override {
        venlark::platform::set_url_recorder(nullptr);
        mLocaleName.set(L"");
        mGetDpiForWindow.store(nullptr);
        venlark::platform::set_system_dpi(96);
        venlark_testing::forget_ui_library();
        ApiTable::TearDown();
    }
    std::vector<std::string> opened() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

TEST_F(OpenWebBrowser, ChoosesTheEmbeddedWindowOnlyForCefBrowserOne) {
    UiStandIn ui;
    struct Case {
        const char16_t* window;
        bool embedded;
    };
    const std::vector<Case> cases = {
        {nullptr, false},
        {u"{}", false},
        {u"[]", false},
        {u"{\"cef_browser\":\"1\"}", true},
        {u"{\"cef_browser\":1}", true},
        {u"{\"cef_browser\":\"true\"}", false},
        {u"{\"cef_browser\":true}", false},
        {u"{\"cef_browser\":\"0\"}", false},
        {u"[\"1\"]", false},
    };
    int embedded = 0;
    int system = 0;
    for (const Case& c : cases) {
        api.Open_Web_Browser(u"https://pages.test/p", c.window, nullptr);
        c.embedded ? ++embedded : ++system;
        EXPECT_EQ(ui.openCount(), embedded);
        EXPECT_EQ(opened().size(), static_cast<size_t>(system));
    }
    for (const auto& url : opened()) EXPECT_EQ(url, "https://pages.test/p");
    const auto record = ui.open(0);
    EXPECT_EQ(record.url, u"https://pages.test/p");
    EXPECT_EQ(record.language, u"zh_cn");
    EXPECT_EQ(record.width, 840);
    EXPECT_EQ(record.height, 720);
    EXPECT_EQ(record.web_page, 1);
    EXPECT_EQ(record.reserved1, 0);
    EXPECT_EQ(record.reserved2, 0);
    EXPECT_EQ(record.parent_window, nullptr);
    EXPECT_EQ(record.extra_json, nullptr);
}

TEST_F(OpenWebBrowser, SizesTheWindowByDpiAndTakesTheParentWindow) {
    UiStandIn ui;
    venlark::platform::set_system_dpi(144);
    mGetDpiForWindow.store(reinterpret_cast<GetDpiForWindowFn>(
        venlark::platform::lookup_system_function("user32.dll", "GetDpiForWindow")));
    // The window size keys are not read.
    api.Open_Web_Browser(u"https://pages.test/a",
                         u"{\"cef_browser\":\"1\",\"GameWindowHwnd\":\"0x1f\","
                         u"\"window_width\":100,\"window_height\":100}",
                         u"{\"h\":\"v\"}");
    api.Open_Web_Browser(u"https://pages.test/b", u"{\"cef_browser\":\"1\",\"GameWindowHwnd\":[]}",
                         nullptr);
    ASSERT_EQ(ui.openCount(), 2);
    EXPECT_EQ(ui.open(0).width, 1260);
    EXPECT_EQ(ui.open(0).height, 1080);
    EXPECT_EQ(reinterpret_cast<intptr_t>(ui.open(0).parent_window), 0x1f);
    EXPECT_EQ(ui.open(1).parent_window, nullptr);
}

TEST_F(OpenWebBrowser, BadJsonStopsTheCallAndOnlyWebAddressesReachTheOpener) {
    UiStandIn ui;
    mTraceEnabled.store(false);
    api.Open_Web_Browser(u"https://pages.test/a", u"{x}", nullptr);
    api.Open_Web_Browser(u"https://pages.test/a", u"{\"cef_browser\":\"1\"}", u"not json");
    api.Open_Web_Browser(u"https://pages.test/a", nullptr, u"{x}");
    EXPECT_EQ(ui.openCount(), 0);
    EXPECT_TRUE(opened().empty());
    const auto window = log.matching("windowParamJson参数应当为json格式");
    const auto header = log.matching("httpHeaderJson参数应当为json格式");
    ASSERT_EQ(window.size(), 1u);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(window[0].level, 0);
    EXPECT_EQ(window[0].utf8,
              "[trace]Open_Web_Browser(https://pages.test/a,{x},),"
              "windowParamJson参数应当为json格式");
    // Two characters or fewer count as absent, for both texts.
    api.Open_Web_Browser(u"http://pages.test/b", u"{x", u"ab");
    ASSERT_EQ(opened().size(), 1u);

    for (const char16_t* url : {u"file:///etc/passwd", u"javascript:alert(1)", u"", u"https:"}) {
        api.Open_Web_Browser(url, nullptr, nullptr);
    }
    EXPECT_EQ(opened().size(), 1u);
}

TEST_F(OpenWebBrowser, HeaderValuesNeverReachTheLogButTheirKeysDo) {
    mTraceEnabled.store(true);
    const char16_t* headers =
        u"{\"Authorization\":\"Bearer SECRET-TOKEN-0123456789\",\"Cookie\":\"sid=SECRETSID\","
        u"\"X-Count\":7}";
    api.Open_Web_Browser(u"https://pages.test/h", nullptr, headers);
    api.Open_Web_Browser(u"https://pages.test/h", u"{x}", headers);
    api.Open_Web_Browser(u"https://pages.test/h", nullptr, u"{\"Cookie\":\"SECRETSID\"");
    ASSERT_EQ(opened().size(), 1u);
    size_t withKeys = 0;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.utf8.find("SECRET"), std::string::npos) << line.utf8;
        if (line.utf8.find("\"Authorization\":") != std::string::npos &&
            line.utf8.find("\"Cookie\":") != std::string::npos) {
            ++withKeys;
        }
    }
    EXPECT_EQ(withKeys, 3u);  // two trace lines and the windowParamJson line
}

TEST_F(OpenWebBrowser, AnOpenerThatCannotStartIsLoggedWithWhatFailed) {
    venlark::platform::set_url_recorder(nullptr);
    venlark::platform::set_url_opener("/nonexistent/venlark-opener");
    api.Open_Web_Browser(u"https://pages.test/x", nullptr, nullptr);
    venlark::platform::set_url_opener("");
    const auto lines =
        log.matching("[info]Open_Web_Browser,无法启动系统浏览器,url=https://pages.test/x,e=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].utf8.find("exec of /nonexistent/venlark-opener failed"), std::string::npos)
        << lines[0].utf8;
    EXPECT_TRUE(log.matching("只能在浏览器中打开http或https地址").empty());
}

TEST_F(OpenWebBrowser, TheLinesShowTheAddressWithItsQueryValuesMasked) {
    venlark::platform::set_url_recorder(nullptr);
    venlark::platform::set_url_opener("/nonexistent/venlark-opener");
    api.Open_Web_Browser(u"https://pages.test/x?ticket=Tq8Wz3Kv6Nb1Lr4Y&lang=zh", nullptr, nullptr);
    venlark::platform::set_url_opener("");
    EXPECT_EQ(
        log.matching("[trace]Open_Web_Browser(https://pages.test/x?ticket=Tq******4Y&lang=").size(),
        1u);
    EXPECT_EQ(log.matching("[info]Open_Web_Browser,无法启动系统浏览器,url=https://pages.test/"
                           "x?ticket=Tq******4Y&lang=******,e=")
                  .size(),
              1u);
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(shows_more_than_four(line.utf8, "Tq8Wz3Kv6Nb1Lr4Y")) << line.utf8;
    }
}

TEST_F(OpenWebBrowser, MissingUiLibraryFreesTheObject) {
    UiStandIn ui(false);
    api.Open_Web_Browser(u"https://pages.test/a", u"{\"cef_browser\":\"1\"}", nullptr);
    EXPECT_EQ(ui.openCount(), 0);
    EXPECT_TRUE(opened().empty());
}
