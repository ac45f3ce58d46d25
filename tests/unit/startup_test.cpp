// The start-up sequence through Venlark_Init: options, the configuration-file search, early
// ends, the DLL folder, the channel, and a full start-up whose INIT reaches the local server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "channels/channel_sdk_factories.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Log.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_Entry.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "net/GetHttpData.h"
#include "net/Venlark_GetData.h"
#include "net/Venlark_Net_Settings.h"
#include "platform/PlatformLoader.h"
#include "tests/support/InertChannel.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/UiStandIn.h"
#include "tests/unit/init_test_util.h"
#include "view/Venlark_User_Center.h"
#include "view/Venlark_View_Settings.h"

using namespace venlark_test;
using namespace init_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace vs = venlark_ui_standin;

namespace {

std::u16string u16(const std::string& text) {
    return DataHelper::WideToUtf16(DataHelper::Utf8ToWide(text));
}

// Counts its initialisations; every other operation is inert.
class CountingChannel : public InertChannel {
  public:
    static inline std::atomic<int> inits{0};
    int Channel_Init() override { return ++inits; }
};

class StartupTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSlots::instance().clear();
        InitSlots::instance().inside = nullptr;
        table_ = recording_table();
        res_ = folder_.path() / "res";
        data_ = folder_.path() / "data";
        fs::create_directories(res_);
        fs::create_directories(data_);
        venlark::settings::initUrl.set({});
        mSdkInitialized = false;
        mSdkActLogEnabled = true;
        venlark_testing::register_channel_factory(L"startup_test_channel",
                                                  &channel_sdk_singleton<CountingChannel>);
        CountingChannel::inits = 0;
        write("sdk.cfg", "channel_sdk_name=startup_test_channel\n");
    }

    void TearDown() override {
        Venlark_OnApplicationQuit();
        InitSlots::instance().inside = nullptr;
        venlark_testing::register_channel_factory(L"startup_test_channel", nullptr);
        p_channel_sdk_interface.store(nullptr);
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark::settings::initUrl.set({});
        mSdkInitialized = false;
        mSdkActLogEnabled = true;
        mLocalMode = 0;
        mChannelSdkName.set(L"channel_quick_login");
    }

    void write(const std::string& name, const std::string& content, const fs::path& dir = {}) {
        std::ofstream(((dir.empty() ? res_ : dir) / name).string(), std::ios::binary) << content;
    }
    void write_main_cfg(const std::string& name = "venlark.cfg", const std::string& extra = "") {
        write(name, "initUrl=" + platform_.https().baseUrl() +
                        "/init\nserviceId=S1\nchannelId=C2\ndeviceGroupId=D3\nlocaleId=L4\n" +
                        extra);
    }
    // The options naming the test's folders, plus `more` members.
    std::string options(const std::string& more = "") const {
        return R"({"resourcePath":")" + res_.string() + R"(","persistentDataPath":")" +
               data_.string() + "\"" + (more.empty() ? "" : "," + more) + "}";
    }

    VenlarkSDKApiTable* start(const std::string& json, const char16_t* gameVersion = u"1.2.3") {
        const std::u16string text = u16(json);
        return Venlark_Init(u"7", gameVersion, u"extra-9", text.c_str(), &table_);
    }

    static bool is_table(VenlarkSDKApiTable* api) {
        return api != nullptr && api != VENLARK_INIT_REFUSED;
    }

    LogCapture log_;
    TestPlatform platform_{2};
    TempFolder folder_{"venlark-startup"};
    fs::path res_, data_;
    VenlarkSDKInitStruct table_{};
};

}  // namespace

TEST_F(StartupTest, DebugModeRecordsLocalModeAndLooksForNoFile) {
    write_main_cfg();
    EXPECT_TRUE(is_table(start(options(R"("DebugMode":1,"LocalMode":2)"))));
    EXPECT_EQ(mLocalMode, 2);
    EXPECT_TRUE(log_.matching("缺少配置文件").empty());
    EXPECT_TRUE(log_.matching("load cfgFilePath").empty());
    EXPECT_EQ(platform_.https().requestCount(), 0u);
    EXPECT_EQ(CountingChannel::inits.load(), 0);
    EXPECT_FALSE(fs::exists(data_ / "Statistics_Info_v1.db"));
}

TEST_F(StartupTest, AnOptionOfTheWrongTypeGivesNullAndKeepsWhatWasDone) {
    write_main_cfg();
    const std::vector<std::string> cases = {
        R"({"DebugMode":1})",
        R"({"DebugMode":"x","LocalMode":"2"})",
        R"({"PackageName":true})",
        R"({"cef_sub_process":[1]})",
        R"({"PackageName":"kept.package","persistentDataPath":{}})",
        R"({"resourcePath":"x","venlark_cfg_file_name":false})",
    };
    for (const auto& json : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(start(json), nullptr);
    }
    EXPECT_EQ(mPackageName, L"kept.package") << "the option before the failing one stays applied";
    EXPECT_EQ(mResourcePath, L"x");
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(StartupTest, TextOptionsTakeNumbersAsTheirDecimalText) {
    write_main_cfg();
    ASSERT_TRUE(is_table(start(options(R"("PackageName":123,"cef_sub_process":"sub.exe")"))));
    EXPECT_EQ(mPackageName, L"123");
    ASSERT_TRUE(mCefSubProcess.has_value());
    EXPECT_EQ(*mCefSubProcess, u"sub.exe");
}

TEST_F(StartupTest, DisableSdkActLogIsTruthinessAndStaysOffForTheProcess) {
    write_main_cfg();
    ASSERT_TRUE(is_table(start(options(R"("disable_sdk_act_log":0)"))));
    EXPECT_TRUE(mSdkActLogEnabled.load()) << "the number 0 leaves events on";
    ASSERT_TRUE(is_table(start(options(R"("disable_sdk_act_log":"0")"))));
    EXPECT_FALSE(mSdkActLogEnabled.load()) << "a non-empty string is true, whatever it says";
    ASSERT_TRUE(is_table(start(options())));
    EXPECT_FALSE(mSdkActLogEnabled.load()) << "a later start-up does not switch them on again";
}

TEST_F(StartupTest, MissingConfigurationLogsFailsInitAndStillReturnsTheTable) {
    EXPECT_TRUE(is_table(start(options())));
    const std::string expected =
        "[error]Venlark_Entry::Venlark_Init 缺少配置文件,file=" + (res_ / "venlark.dll").string();
    const auto lines = log_.matching(expected);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
    // No INIT request after an early end, but the game hears of the failure at once.
    const auto calls = InitSlots::instance().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "slot5:0:" + kFailureJson);
    EXPECT_EQ(calls[1].what, "slot2:" + kFailureJson);
    for (const auto& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(platform_.https().requestCount(), 0u);
    EXPECT_EQ(CountingChannel::inits.load(), 0);
    EXPECT_FALSE(fs::exists(data_ / "Statistics_Info_v1.db"));
}

TEST_F(StartupTest, TheMainFileIsFoundUnderItsNameOrTheFallbacksAndOnlyAsARegularFile) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // "dir:" makes a folder of that name
        std::string option;
        std::string expectedFile;
    };
    const std::vector<Case> cases = {
        {"venlark.dll only", {"venlark.dll"}, "", "venlark.dll"},
        {"named file",
         {"custom.cfg", "venlark.cfg"},
         R"("venlark_cfg_file_name":"custom.cfg")",
         "custom.cfg"},
        {"named file missing",
         {"venlark.cfg"},
         R"("venlark_cfg_file_name":"missing.cfg")",
         "venlark.cfg"},
        {"a folder is no file", {"dir:venlark.cfg", "venlark.dll"}, "", "venlark.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(res_);
        fs::create_directories(res_);
        write("sdk.cfg", "channel_sdk_name=startup_test_channel\n");
        for (const auto& file : c.files) {
            if (file.rfind("dir:", 0) == 0) {
                fs::create_directories(res_ / file.substr(4));
            } else {
                write(file, "serviceId=" + file + "\n");
            }
        }
        ASSERT_TRUE(is_table(start(options(c.option))));
        EXPECT_EQ(cfgFilePath, (res_ / c.expectedFile).wstring());
        EXPECT_EQ(current_init_config().serviceId, DataHelper::Utf8ToWide(c.expectedFile));
        EXPECT_TRUE(log_.matching("缺少配置文件").empty());
    }
}

TEST_F(StartupTest, WithoutAnInitUrlTheGameHearsOfTheFailureBeforeInitReturns) {
    write("venlark.cfg", "serviceId=S1\n");
    ASSERT_TRUE(is_table(start(options())));
    const auto calls = InitSlots::instance().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "slot5:0:" + kFailureJson);
    EXPECT_EQ(calls[1].what, "slot2:" + kFailureJson);
    for (const auto& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(CountingChannel::inits.load(), 1) << "the channel is still selected";
}

TEST_F(StartupTest, TheLibraryFolderEntersTheDllPathOnceAndQuitRemovesIt) {
    write("venlark.cfg", "serviceId=S1\n");
    auto listed = [] {
        const std::string dir = DataHelper::WideToUtf8(mSdkDllDir);
        const auto dirs = venlark::platform::dll_directories();
        return std::count(dirs.begin(), dirs.end(), dir);
    };
    ASSERT_TRUE(is_table(start(options())));
    ASSERT_FALSE(mSdkDllDir.empty());
    EXPECT_EQ(listed(), 1);
    ASSERT_TRUE(is_table(start(options())));
    EXPECT_EQ(listed(), 1) << "a second start-up adds nothing";
    Venlark_OnApplicationQuit();
    EXPECT_EQ(listed(), 0);
    ASSERT_TRUE(is_table(start(options())));
    EXPECT_EQ(listed(), 1) << "a start-up after quit adds it again";
}

TEST_F(StartupTest, AnUnknownChannelNameIsLoggedAndNoChannelIsInitialised) {
    write("venlark.cfg", "serviceId=S1\n");
    write("sdk.cfg", "channel_sdk_name=no_such_channel\n");
    ASSERT_TRUE(is_table(start(options())));
    const auto lines = log_.lines();
    auto at = [&](const std::string& needle) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].utf8.find(needle) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    };
    const int named =
        at("Venlark_Channels_Manage::Load,sdk.cfg的channel_sdk_name配置错误,当前配置值为"
           "no_such_channel");
    const int none = at("checkAndLog faild, p_channel_sdk_interface != nullptr");
    ASSERT_GE(named, 0);
    ASSERT_GE(none, 0);
    EXPECT_LT(named, none);
    EXPECT_EQ(CountingChannel::inits.load(), 0);
}

TEST_F(StartupTest, AFullStartUpReadsEverythingBeforeItsInitReachesTheServer) {
    platform_.https().setHandler([](const RecordedRequest&) {
        return ScriptedReply::text(init_reply("SESSION-START-0042"));
    });
    write_main_cfg();
    write("sdk.cfg", "channel_sdk_name=startup_test_channel\nEnableProtocolPrompt=1\n");
    // The launch event is stored before the game hears of the success.
    std::atomic<bool> launchStoredBeforeSlot4{false};
    InitSlots::instance().inside = [&](const std::string& slot) {
        if (slot != "slot4") return;
        for (const auto& row : Venlark_StatisticsDb_Option::queryStatisticsInfo(L"0")) {
            if (row.size() > 2 && row[2] == L"lauch") launchStoredBeforeSlot4 = true;
        }
    };
    ASSERT_TRUE(is_table(start(options(R"("PackageName":"com.example")"))));
    EXPECT_EQ(CountingChannel::inits.load(), 1);
    ASSERT_TRUE(InitSlots::instance().wait_count(2, 10s));
    EXPECT_EQ(InitSlots::instance().names(),
              (std::vector<std::string>{"slot4", "slot2:" + success_json(1)}));
    for (const auto& call : InitSlots::instance().calls()) {
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(launchStoredBeforeSlot4.load());

    // The request carries what the earlier steps read: configuration, versions, the key.
    const auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/init");
    EXPECT_EQ(requests[0].bodyMember("pCode"), "S1C2D3L4");
    const std::string netSource = requests[0].bodyMember("netSourceInfo");
    EXPECT_NE(netSource.find("|5.0.1.110|1.2.3|extra-9|"), std::string::npos) << netSource;

    EXPECT_TRUE(fs::is_regular_file(data_ / "Statistics_Info_v1.db"));
    EXPECT_EQ(mGameType, L"7");
    EXPECT_EQ(mPackageName, L"com.example");
    const SessionKeyPair keys = current_session_keys();
    EXPECT_EQ(keys.sessionKey.size(), 8u);
    EXPECT_EQ(keys.sessionKeyDk.size(), 16u);
    EXPECT_EQ(keys.sessionKeyDk.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const auto role = mSdkContext.mRoleInfo.get();
    EXPECT_EQ(role.mGameVersion, L"1.2.3");
    EXPECT_EQ(role.mExtraVersion, L"extra-9");

    // No line holds the session id, the session key or the DES key.
    const std::string desKey = getNetSettings().mBuiltinDesKey;
    for (const auto& line : log_.lines()) {
        EXPECT_EQ(line.utf8.find("SESSION-START-0042"), std::string::npos) << line.utf8;
        EXPECT_EQ(line.utf8.find(keys.sessionKey), std::string::npos) << line.utf8;
        EXPECT_EQ(line.utf8.find(desKey), std::string::npos) << line.utf8;
    }
    EXPECT_EQ(log_.matching("[info]Venlark_Entry::Venlark_Init sdkversion=5.0.1.110, "
                            "jsonParams = " +
                            options(R"("PackageName":"com.example")"))
                  .size(),
              1u);
}

TEST_F(StartupTest, NullOrMalformedOptionsCountAsEmpty) {
    ASSERT_TRUE(is_table(Venlark_Init(nullptr, nullptr, nullptr, nullptr, &table_)));
    EXPECT_EQ(mGameType, L"");
    EXPECT_EQ(log_.matching("[info]Venlark_Entry::Venlark_Init sdkversion=5.0.1.110, error, "
                            "jsonParams = ")
                  .size(),
              1u);
    log_.clear();
    ASSERT_TRUE(is_table(start("{not json")));
    EXPECT_EQ(log_.matching("error, jsonParams = {not json").size(), 1u);
    EXPECT_EQ(log_.matching("缺少配置文件").size(), 1u) << "the start-up goes on without options";
}

// A second Venlark_Init rewrites the configuration, the game type, the package name and the
// sub-process path while the first's requests, an open page and statistics uploads read them.
TEST_F(StartupTest, ASecondStartUpWhileTheFirstsWorkRunsLeavesThatWorkSound) {
    const std::string base = platform_.https().baseUrl();
    const std::string reply =
        R"({"status":"1","errorCode":"0","data":{"sessionId":"S-2","initInfo":{)"
        R"("ucenterEntryUrl":")" +
        base + R"(/entry","ucenterCoreUrl":")" + base + R"(/core","bcenterUrl":")" + base +
        R"(/bill","statisUrl":")" + base +
        R"(/stat","heartBeatInterval":"0","protocolSwitch":"0"}}})";
    platform_.https().setHandler([reply](const RecordedRequest& request) {
        if (request.path == "/init") return ScriptedReply::text(reply);
        return ScriptedReply::text(R"({"status":"0","errorCode":"E1"})");
    });
    write_main_cfg();
    ASSERT_TRUE(is_table(
        start(options(R"("PackageName":"first.package","cef_sub_process":"/first/cef_helper")"))));
    ASSERT_TRUE(InitSlots::instance().wait_count(2, 10s));

    UiStandIn ui;
    open_user_center_page();
    ASSERT_TRUE(ui.waitOpens(1));

    // Log lines would order the threads through the logger's lock and hide unguarded reads.
    mLogEnabled.store(false);
    std::atomic<bool> done{false};
    std::array<std::atomic<int>, 4> rounds{};
    std::vector<std::thread> work;
    // Requests that read the configuration in their bodies (pCode, the interface bodies'
    // members) and the client-information headers; the charge body's common block is built
    // beside them.
    const int codes[] = {USER_ROLE_INFO, EMAIL_SEND_VERIFY_CODE};
    for (size_t i = 0; i < 2; ++i) {
        work.emplace_back([&done, &rounds, i, code = codes[i]] {
            while (!done.load()) {
                GetDataRequest request;
                Venlark_GetData::getdata(code, &request);
                ++rounds[i];
            }
        });
    }
    work.emplace_back([&done, &rounds] {
        while (!done.load()) {
            GetHttpData worker;
            worker.ReqData_charge(nullptr);
            ++rounds[2];
        }
    });
    work.emplace_back([&done, &rounds] {
        while (!done.load()) {
            Venlark_Entry::Venlark_SendGameInfoLog(
                L"118", L"sdk-act", {{L"eventKey", L"k"}, {L"eventParams", L"{\"n\":1}"}});
            Venlark_Statics::getClientInfoHeaders();
            ++rounds[3];
        }
    });
    // Every kind of work goes round a few more times from now.
    const auto waitRounds = [&rounds](int more) {
        std::array<int, 4> from{};
        for (size_t i = 0; i < rounds.size(); ++i) from[i] = rounds[i].load();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (size_t i = 0; i < rounds.size(); ++i) {
            while (rounds[i].load() < from[i] + more) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(1ms);
            }
        }
        return true;
    };
    EXPECT_TRUE(waitRounds(3));

    write("venlark.cfg",
          "initUrl=" + base + "/init\nserviceId=S9\nchannelId=C8\ndeviceGroupId=D7\nlocaleId=L6\n");
    const std::u16string second = u16(options(
        R"("PackageName":"second.package","cef_sub_process":"/second/a/much/longer/cef_helper")"));
    ASSERT_TRUE(is_table(Venlark_Init(u"8", u"2.0", u"extra-2", second.c_str(), &table_)));
    EXPECT_TRUE(waitRounds(3));
    EXPECT_TRUE(InitSlots::instance().wait_count(4, 10s));
    done = true;
    for (std::thread& t : work) t.join();
    mLogEnabled.store(true);
    // Requests made after the second start-up carry its configuration.
    bool sawSecond = false;
    for (const auto& request : platform_.https().requests()) {
        if (request.path != "/init" && request.bodyMember("pCode") == "S9C8D7L6") sawSecond = true;
    }
    EXPECT_TRUE(sawSecond);

    const vs::OpenRecord page = ui.open(0);
    ASSERT_NE(page.sub_process_path, nullptr);
    EXPECT_EQ(std::u16string(page.sub_process_path), u"/first/cef_helper");
    EXPECT_EQ(GetHttpData::pCode(), L"S9C8D7L6");
    EXPECT_EQ(startup_texts().gameType, L"8");
    EXPECT_EQ(startup_texts().packageName, L"second.package");
    const auto headers = Venlark_Statics::getClientInfoHeaders();
    EXPECT_EQ(headers.at(L"packageName"), L"second.package");
    EXPECT_EQ(headers.at(L"gameType"), L"8");
    ui.reset();
}

TEST_F(StartupTest, TheAccountPagesAreTheAddressesSdkCfgNames) {
    const Venlark_View_Settings builtIn = defaultViewSettings();
    for (const std::wstring& url : {builtIn.userCenterPageUrl, builtIn.switchAccountPageUrl}) {
        EXPECT_EQ(url.rfind(L"https://ucenter.example/", 0), 0u) << DataHelper::WideToUtf8(url);
    }
    write_main_cfg();
    write("sdk.cfg",
          "channel_sdk_name=startup_test_channel\n"
          "UserCenterPageUrl=https://pages.publisher.test/center.html?\n"
          "switchaccountpageurl=https://pages.publisher.test/center.html?type=2\n");
    ASSERT_TRUE(is_table(start(options())));
    const Venlark_View_Settings settings = getViewSettings();
    EXPECT_EQ(settings.userCenterPageUrl, L"https://pages.publisher.test/center.html?");
    EXPECT_EQ(settings.switchAccountPageUrl, L"https://pages.publisher.test/center.html?type=2");
    UiStandIn ui;
    mLocaleName.set(L"en_gb");
    open_user_center_page();
    open_switch_account_page();
    ASSERT_TRUE(ui.waitOpens(2));
    EXPECT_EQ(ui.open(0).url, u"https://pages.publisher.test/center.html?&language=en_gb");
    EXPECT_EQ(ui.open(1).url, u"https://pages.publisher.test/center.html?type=2&language=en_gb");
    ui.reset();
    // A later sdk.cfg without the keys keeps them; an empty value too.
    write("sdk.cfg", "channel_sdk_name=startup_test_channel\nUserCenterPageUrl=\n");
    ASSERT_TRUE(is_table(start(options())));
    EXPECT_EQ(getViewSettings().userCenterPageUrl, L"https://pages.publisher.test/center.html?");
    mLocaleName.set(L"");
}
