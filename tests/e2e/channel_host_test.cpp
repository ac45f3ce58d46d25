// A game host with the Lenovo or 360 channel: the library and the stand-in platform library side
// by side in one folder, as a game ships them. The quit returns promptly even while the Lenovo
// SDK is about to call back; the late callback only returns; once the stand-ins have stopped
// the library unloads cleanly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/HostFixture.h"
#include "tests/standins/gameengine360_control.h"
#include "tests/standins/pcgamesdk_control.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::atomic<int> g_loginFails{0};
std::atomic<int> g_switches{0};
std::atomic<int> g_loginSuccesses{0};

void on_login_fail(int, const char16_t*, int) {
    ++g_loginFails;
}
void on_switch(int, const char16_t*, int, const char16_t*, int) {
    ++g_switches;
}
void on_login_success(const char16_t*, int, const char16_t*, int) {
    ++g_loginSuccesses;
}

class ChannelHost : public ::testing::Test {
  protected:
    void SetUp() override {
        // The counters are process-wide, so what an earlier test left in them has to go.
        g_loginFails = 0;
        g_switches = 0;
        g_loginSuccesses = 0;
        // Taken before either library is loaded, so a thread that one of them leaves behind shows
        // up as a difference.
        baseline_ = thread_baseline();
        bin_ = folder_.path() / "bin";
        res_ = folder_.path() / "res";
        fs::create_directories(bin_);
        fs::create_directories(res_);
        // The copy keeps this file name because library_mapped() looks for it in the process map
        // after the unload.
        fs::copy_file(VENLARK_SDK_LIBRARY, bin_ / "libvenlark_sdk_base.so");
        write("venlark.cfg", "serviceId=S1\nchannelId=C2\n");
        write("prop.cfg", "App_ID=A\nCP_ID=C\nBizid=B\ngkey=G\nskey=S\npay_key=K\n");
    }
    // unload() sets sdk_ to null, so this closes the library just for a test that stopped early.
    void TearDown() override {
        if (sdk_ != nullptr) dlclose(sdk_);
    }

    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    // Puts the stand-in beside the library and loads it for the host's own control calls.
    void* ship(const std::string& file) {
        fs::copy_file(fs::path(VENLARK_BINARY_DIR) / "tests/standins" / file, bin_ / file);
        // Loading the same file twice in a process gives the same instance with a higher reference
        // count. The control calls therefore act on the very state that the library under test
        // uses.
        void* library = dlopen((bin_ / file).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        return library;
    }
    VenlarkSDKApiTable* start() {
        load_sdk(bin_ / "libvenlark_sdk_base.so", sdk_, init_, quit_);
        // A fatal failure inside load_sdk returns from load_sdk alone, so the pointers are checked
        // again before init_ is called.
        if (sdk_ == nullptr || init_ == nullptr || quit_ == nullptr) return nullptr;
        table_ = empty_table();
        table_.onLoginFail = &on_login_fail;
        table_.onSwitchAccount = &on_switch;
        table_.onLoginSuccess = &on_login_success;
        const std::u16string options = start_options(res_, res_);
        return init_(u"1", u"1.0", u"x", options.c_str(), &table_);
    }
    void unload() { ASSERT_NO_FATAL_FAILURE(unload_sdk(sdk_)); }

    venlark_test::TempFolder folder_{"venlark-channel-host"};
    fs::path bin_, res_;
    void* sdk_ = nullptr;
    VenlarkInitFn init_ = nullptr;
    VenlarkQuitFn quit_ = nullptr;
    VenlarkSDKInitStruct table_{};
    size_t baseline_ = 0;
};

}  // namespace

TEST_F(ChannelHost, QuitWhileTheLenovoSdkIsAboutToCallBack) {
    namespace ls = lenovo_standin;
    write("sdk.cfg", "channel_sdk_name=channel_sdk_lecloud\n");
    void* standIn = ship("libPCGameSDK.so");
    ASSERT_NE(standIn, nullptr);
    fn<ls::ResetFn>(standIn, ls::kReset)();
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api, VENLARK_INIT_REFUSED);
    EXPECT_EQ(fn<ls::CountFn>(standIn, ls::kInitCount)(), 1);

    // The hold is armed and the reply queued before the account switch, because the switch is what
    // starts the login that uses them.
    fn<ls::HoldNextFn>(standIn, ls::kHoldNext)();
    const std::u16string reply = u"{\"data\":{\"result\":\"true\",\"token\":\"T\"}}";
    fn<ls::PushReplyFn>(standIn, ls::kPushReply)(reply.c_str(), 0);
    api->Venlark_SwitchAccount();
    // Read without waiting: the switch callback has to have run by the time Venlark_SwitchAccount
    // returns.
    EXPECT_EQ(g_switches.load(), 1);
    EXPECT_EQ(fn<ls::CountFn>(standIn, ls::kLoginCount)(), 1);
    // Makes sure the callback is really pending before the quit; otherwise the quit could come
    // first and the test would prove nothing.
    ASSERT_EQ(fn<ls::WaitHeldFn>(standIn, ls::kWaitHeld)(5000), 1);

    quit_promptly(quit_);
    // Lets the held callback go after the quit has returned, so it reaches a library that has
    // already shut down.
    fn<ls::ReleaseHeldFn>(standIn, ls::kReleaseHeld)();
    ASSERT_EQ(fn<ls::WaitCallbacksFn>(standIn, ls::kWaitCallbacks)(1, 5000), 1);
    ls::CallbackRecord record;
    ASSERT_EQ(fn<ls::GetCallbackFn>(standIn, ls::kGetCallback)(0, &record), 1);
    EXPECT_TRUE(record.result);
    EXPECT_EQ(g_loginFails.load(), 0);
    EXPECT_EQ(g_loginSuccesses.load(), 0);

    fn<ls::ResetFn>(standIn, ls::kReset)();
    unload();
    EXPECT_EQ(thread_count(), baseline_);
    dlclose(standIn);
}

// Start-up has to initialise the engine once and quit has to release it once, already counted when
// the quit returns. The engine's handle stays open until the end so that its counters can still be
// read after the quit.
TEST_F(ChannelHost, The360EngineIsReleasedAtQuit) {
    namespace es = engine360_standin;
    write("sdk.cfg", "channel_sdk_name=channel_sdk_360game\n");
    void* engine = ship("lib360GameEngine64.so");
    ASSERT_NE(engine, nullptr);
    fn<es::ResetFn>(engine, es::kReset)();
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api, VENLARK_INIT_REFUSED);
    EXPECT_EQ(fn<es::CountFn>(engine, es::kInitCount)(), 1);
    quit_promptly(quit_);
    EXPECT_EQ(fn<es::CountFn>(engine, es::kReleaseCount)(), 1);
    EXPECT_EQ(fn<es::CountFn>(engine, es::kFaultCount)(), 0);
    unload();
    EXPECT_EQ(thread_count(), baseline_);
    dlclose(engine);
}
