// The Lenovo and 360 channels through the start-up and the quit: a second Venlark_Init starts
// the platform library again, the quit releases the engine and returns promptly, and a login
// check the quit drops unrun leaves the next start-up's check to run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "channels/channel_sdk_lecloud.h"
#include "core/StopSignal.h"
#include "core/ThreadPool.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_Entry.h"
#include "entry/Venlark_Lifecycle.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "platform/PlatformWindows.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/channel_login_check_server.h"
#include "tests/unit/channel_standin_drivers.h"
#include "tests/unit/entry_test_support.h"

using namespace entry_test;
using namespace channel_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class ChannelRestart : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        ASSERT_TRUE(wait_no_login_check());
        venlark_testing::forget_lenovo_sdk();
        savedDllDir_ = mSdkDllDir;
        mSdkDllDir = DataHelper::Utf8ToWide(standin_folder());
        res_ = folder_.path() / "res";
        fs::create_directories(res_);
        write("venlark.cfg", "serviceId=S1\nchannelId=C2\n");
        write("prop.cfg", "gkey=G\nskey=S\npay_key=K\nApp_ID=A\nCP_ID=C\nBizid=B\n");
        window_ = venlark_platform_register_window(0);
    }
    void TearDown() override {
        EntryFixture::TearDown();
        mTaskSystemStarted.store(false);
        venlark_testing::forget_lenovo_sdk();
        venlark_platform_destroy_window(window_);
        Venlark_SQLiteOpenHelper::CloseDatabase();
        mSdkDllDir = savedDllDir_;
        mChannelSdkName.set(L"channel_quick_login");
        venlark::settings::reset(venlark::settings::File::Prop);
    }

    void write(const std::string& name, const std::string& content) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before start() can read it.
        std::ofstream((res_ / name).string(), std::ios::binary) << content;
    }
    void start() {
        // The paths are pasted into the JSON without escaping, so they must contain no quotes or
        // backslashes.
        const std::string options = R"({"resourcePath":")" + res_.string() +
                                    R"(","persistentDataPath":")" + folder_.path().string() + "\"}";
        Venlark_Entry::Venlark_Init(L"1", L"1.0", L"x", DataHelper::Utf8ToWide(options),
                                    &mInitStruct);
    }

    LogCapture log;
    venlark_test::TempFolder folder_{"venlark-channel-restart"};
    fs::path res_;
    VpWindow window_ = 0;

  private:
    std::wstring savedDllDir_;
};

}  // namespace

TEST_F(ChannelRestart, ASecondStartStartsTheLenovoSdkAgain) {
    LenovoStandIn standIn;
    write("sdk.cfg", "channel_sdk_name=channel_sdk_lecloud\n");
    start();
    // No quit lies between the two starts, so the second one meets a channel that is already
    // running.
    start();
    EXPECT_EQ(standIn.initCount(), 2);
    EXPECT_TRUE(log.matching("配置错误").empty());

    // Quit while the SDK is about to call back: the quit returns at once and the late
    // callback only returns.
    standIn.holdNext();
    standIn.pushReply(u"{\"data\":{\"result\":\"true\",\"token\":\"T\"}}");
    ASSERT_EQ(p_channel_sdk_interface.load()->Channel_Login(0), 0);
    // Makes sure the SDK has reached its callback before the quit begins; otherwise the quit might
    // simply win the race.
    ASSERT_TRUE(standIn.waitHeld());
    const auto begin = std::chrono::steady_clock::now();
    Venlark_OnApplicationQuit();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // Taken after the quit, so calls made by the quit itself don't count. The late callback must
    // leave this number unchanged.
    const size_t calls = Recorder::get().calls().size();
    log.clear();
    standIn.releaseHeld();
    ASSERT_TRUE(standIn.waitCallbacks(1));
    EXPECT_TRUE(standIn.callback(0).result);
    EXPECT_FALSE(Venlark_Statics::loginCheckPending());
    EXPECT_EQ(Recorder::get().calls().size(), calls);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ChannelRestart, ASecondStartLoadsTheEngineAgainAndTheQuitReleasesIt) {
    EngineStandIn engine;
    write("sdk.cfg", "channel_sdk_name=channel_sdk_360game\n");
    start();
    start();
    ASSERT_EQ(engine.initCount(), 2);
    // The index starts at zero, so this is the second start: it has to pass on the configured key
    // and window again.
    EXPECT_EQ(engine.init(1).gkey, "G");
    EXPECT_EQ(engine.init(1).window, window_);
    const auto begin = std::chrono::steady_clock::now();
    Venlark_OnApplicationQuit();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // Two starts are followed by a single release.
    EXPECT_EQ(engine.releaseCount(), 1);
    EXPECT_EQ(engine.faults(), 0);
}

TEST_F(ChannelRestart, ACheckDroppedUnrunAtQuitLeavesTheNextStartUpsCheckToRun) {
    LenovoStandIn standIn;
    LoginCheckServer server;
    write("sdk.cfg", "channel_sdk_name=channel_sdk_lecloud\n");
    mTaskSystemStarted.store(true);  // as Venlark_Init leaves it
    start();
    // Every worker busy until the quit's stop: the Lenovo login's check waits in the queue.
    std::atomic<int> busy{0};
    for (size_t i = 0; i < venlark::threadpool::kMaxThreads; ++i) {
        post_task([&busy] {
            busy.fetch_add(1);
            StopSignal::instance().wait_for(std::chrono::seconds(30));
        });
    }
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (busy.load() < static_cast<int>(venlark::threadpool::kMaxThreads)) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    standIn.pushReply(u"{\"data\":{\"result\":\"true\",\"token\":\"T-1\"}}");
    ASSERT_EQ(p_channel_sdk_interface.load()->Channel_Login(0), 0);
    ASSERT_TRUE(standIn.waitCallbacks(1));
    ASSERT_TRUE(Venlark_Statics::loginCheckPending());
    Venlark_OnApplicationQuit();
    EXPECT_EQ(server.count(), 0u) << "the check never ran";
    EXPECT_FALSE(Venlark_Statics::loginCheckPending());

    // The next start-up: its channel login is checked and reported.
    init_task_system();
    mTaskSystemStarted.store(true);
    install_table(recording_table());
    start();
    Recorder::get().clear();
    log.clear();
    standIn.pushReply(u"{\"data\":{\"result\":\"true\",\"token\":\"T-2\"}}");
    ASSERT_EQ(p_channel_sdk_interface.load()->Channel_Login(0), 0);
    ASSERT_TRUE(server.waitForChecks(1));
    ASSERT_TRUE(Recorder::get().waitCalls(2));
    EXPECT_EQ(Recorder::get().calls()[0].slot, "loginSuccess");
    EXPECT_EQ(Recorder::get().calls()[1].slot, "loginResult");
    EXPECT_EQ(server.body(0).value("userPlatformId", ""), "0202");
    EXPECT_TRUE(log.matching("loginCheck, mLoginAuth != nullptr return...").empty());
    Venlark_OnApplicationQuit();
}
