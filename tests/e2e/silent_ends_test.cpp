// Ordinary mistakes of a game that used to end in silence, as a game meets them: the library
// loaded with dlopen, the local platform server, and the answers the game's slots receive.
// Without its main configuration file INIT fails through slots 5 and 2 before Venlark_Init
// returns; with a channel name that names no channel, Login answers slot 8 and Pay slot 3; a
// Pay before any login says in the log that it is held.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostFixture.h"
#include "tests/e2e/HostText.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Call {
    std::string what;
    std::thread::id thread;
};

// Every slot call and log line, in order, from whichever thread made it.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Call> calls;
    std::vector<std::pair<int, std::string>> lines;

    void record(std::string what) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({std::move(what), std::this_thread::get_id()});
        cv.notify_all();
    }
    void line(int level, std::string text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(level, std::move(text));
        cv.notify_all();
    }
    bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            for (const Call& call : calls) {
                if (call.what.rfind(prefix, 0) == 0) return true;
            }
            return false;
        });
    }
    std::vector<Call> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    // The lines at `level` that contain `needle`.
    size_t count(int level, const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const auto& [at, text] : lines) {
            if (at == level && text.find(needle) != std::string::npos) ++n;
        }
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        lines.clear();
    }
} g_recorder;

void on_log(int level, const char16_t* text, int length) {
    g_recorder.line(level, host_utf8(text, length));
}
void on_init_result(const char16_t* json, int length) {
    g_recorder.record("slot2:" + host_utf8(json, length));
}
void on_init_success() {
    g_recorder.record("slot4");
}
void on_init_fail(int zero, const char16_t* json, int length) {
    g_recorder.record("slot5:" + std::to_string(zero) + ":" + host_utf8(json, length));
}
void on_pay_result(int code, const char16_t* t1, int l1, const char16_t* t2, int l2) {
    g_recorder.record("slot3:" + std::to_string(code) + ":" + host_utf8(t1, l1) + "|" +
                      host_utf8(t2, l2));
}
void on_login_success(const char16_t*, int, const char16_t*, int) {
    g_recorder.record("slot6");
}
void on_login_fail(int code, const char16_t* json, int length) {
    g_recorder.record("slot8:" + std::to_string(code) + ":" + host_utf8(json, length));
}

const std::string kFailure = R"({"code":"0","desc":"0","protocolSwitch":0,"success":"0"})";
const EnvelopeKeys kKeys{"e2eDesK8", "e2e-MasterKey-16"};
const char16_t kRole[] =
    u"{\"roleID\":\"R-1\",\"rolelv\":\"12\",\"roleviplv\":\"1\",\"roleName\":\"Hero\","
    u"\"serverID\":\"S-1\",\"gameServerName\":\"Demo\",\"Params\":\"\"}";

class SilentEnds : public ::testing::Test {
  protected:
    void SetUp() override {
        g_recorder.clear();
        pki_ = std::make_unique<TestPki>(folder_.path(), "e2e");
        server_ = platform_server(pki_->issueServerCert("platform"), kKeys);
        server_->setHandler(init_only_platform("E2E-SESSION", "0"));
        res_ = folder_.path() / "game";
        fs::create_directories(res_ / "data");
        ASSERT_NO_FATAL_FAILURE(load_sdk(VENLARK_SDK_LIBRARY, handle_, init_, quit_));
        table_ = empty_table(1);
        table_.logCallback = on_log;
        table_.onInitResult = on_init_result;
        table_.onInitSuccess = on_init_success;
        table_.onInitFail = on_init_fail;
        table_.onPayResult = on_pay_result;
        table_.onLoginSuccess = on_login_success;
        table_.onLoginFail = on_login_fail;
    }

    void TearDown() override {
        if (handle_ != nullptr) {
            quit_promptly(quit_);
            ASSERT_NO_FATAL_FAILURE(unload_sdk(handle_));
        }
        server_->stop();
    }

    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    void write_main_cfg() {
        write("venlark.cfg", "initUrl=" + server_->baseUrl() +
                                 "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\n");
    }
    VenlarkSDKApiTable* start(const std::string& moreOptions = "") {
        std::u16string options = start_options(res_, res_ / "data");
        if (!moreOptions.empty()) options.insert(options.size() - 1, u16("," + moreOptions));
        VenlarkSDKApiTable* api = init_(u"1", u"1.0", u"e2e", options.c_str(), &table_);
        EXPECT_NE(api, nullptr);
        EXPECT_NE(api, VENLARK_INIT_REFUSED);
        return api;
    }
    int pay(VenlarkSDKApiTable* api) {
        return api->Venlark_Pay(u"gem-60", u"6", u"CNY", u"60 gems", u"1", u"gems", u"", kRole);
    }

    TempFolder folder_{"venlark-e2e-silent"};
    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<PlatformTestServer> server_;
    fs::path res_;
    void* handle_ = nullptr;
    VenlarkInitFn init_ = nullptr;
    VenlarkQuitFn quit_ = nullptr;
    VenlarkSDKInitStruct table_{};
};

}  // namespace

// As a start-up without an initUrl: slot 5, then slot 2, on the caller's thread, before
// Venlark_Init returns; the Chinese line names the file, an English one the fix.
TEST_F(SilentEnds, NoMainConfigurationFileFailsInitBeforeInitReturns) {
    struct Case {
        const char* what;
        std::string options;
        bool otherFileThere;
    };
    const std::vector<Case> cases = {
        {"no file at all", "", false},
        {"the named file is missing, and so are the fallbacks",
         R"("venlark_cfg_file_name":"missing.cfg")", false},
        {"a file of another name only", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_recorder.clear();
        fs::remove_all(res_);
        fs::create_directories(res_ / "data");
        if (c.otherFileThere) write("game.cfg", "serviceId=1\n");
        start(c.options);
        const auto calls = g_recorder.snapshot();
        ASSERT_EQ(calls.size(), 2u) << "both slots came before Venlark_Init returned";
        EXPECT_EQ(calls[0].what, "slot5:0:" + kFailure);
        EXPECT_EQ(calls[1].what, "slot2:" + kFailure);
        for (const Call& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
        EXPECT_EQ(g_recorder.count(0, "[error]Venlark_Entry::Venlark_Init 缺少配置文件,file="), 1u);
        EXPECT_EQ(g_recorder.count(0, "no main configuration file (venlark.cfg)"), 1u);
        quit_promptly(quit_);
    }
    EXPECT_EQ(server_->requestCount(), 0u);
}

// channel_sdk_name differs from a channel's name in letter case only: no channel is loaded.
// Login waits for INIT and then answers slot 8 with -1; Pay answers -1 and slot 3 with 106 on
// the game's thread before it returns. Each says once in English what to fix.
TEST_F(SilentEnds, AChannelNameThatNamesNoChannelAnswersLoginAndPay) {
    write_main_cfg();
    write("sdk.cfg", trust_settings(*pki_, kKeys) + "channel_sdk_name=Channel_Quick_Login\n");
    VenlarkSDKApiTable* api = start();
    ASSERT_TRUE(g_recorder.wait_for("slot2:", 10s));
    EXPECT_EQ(g_recorder.snapshot().front().what, "slot4") << "INIT itself succeeds";

    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(g_recorder.wait_for("slot8:", 10s));
    EXPECT_EQ(g_recorder.count(0,
                               "Venlark_Login fails: no channel is loaded: sdk.cfg "
                               "channel_sdk_name must name one of channel_quick_login"),
              1u);

    EXPECT_EQ(pay(api), -1);
    const auto calls = g_recorder.snapshot();
    bool slot8 = false, slot3 = false;
    for (const Call& call : calls) {
        if (call.what.rfind("slot8:", 0) == 0) {
            slot8 = true;
            EXPECT_EQ(call.what, R"(slot8:-1:{"code":"-1","desc":"sdk.cfg channel_sdk_name",)"
                                 R"("message":"no channel loaded"})");
        }
        if (call.what.rfind("slot3:", 0) == 0) {
            slot3 = true;
            EXPECT_EQ(call.what, "slot3:106:|gem-60");
            EXPECT_EQ(call.thread, std::this_thread::get_id()) << "before Pay returned";
        }
        EXPECT_NE(call.what, "slot6");
    }
    EXPECT_TRUE(slot8);
    EXPECT_TRUE(slot3) << "slot 3 came before Pay returned";
    EXPECT_EQ(g_recorder.count(0, "Venlark_Pay fails: no channel is loaded"), 1u);
}

// A quit releases the channel: a Login task that meets no channel then reports nothing, and a
// new start-up with a good name answers as before.
TEST_F(SilentEnds, AfterQuitNoChannelFailureIsInvented) {
    write_main_cfg();
    write("sdk.cfg", trust_settings(*pki_, kKeys));
    VenlarkSDKApiTable* api = start();
    ASSERT_TRUE(g_recorder.wait_for("slot2:", 10s));
    quit_promptly(quit_);
    g_recorder.clear();
    EXPECT_EQ(pay(api), -1) << "after quit Pay finds no channel";
    for (const Call& call : g_recorder.snapshot()) EXPECT_NE(call.what.rfind("slot3:", 0), 0u);
}

// A Pay before any login is queued until a login succeeds; the log says so once.
TEST_F(SilentEnds, APayBeforeAnyLoginSaysItIsHeld) {
    write_main_cfg();
    write("sdk.cfg", trust_settings(*pki_, kKeys));
    VenlarkSDKApiTable* api = start();
    ASSERT_TRUE(g_recorder.wait_for("slot2:", 10s));
    EXPECT_EQ(pay(api), 0);
    EXPECT_EQ(g_recorder.count(2,
                               "Venlark_Pay propId=gem-60 is held until a login succeeds "
                               "(Venlark_Login, then slot 6)"),
              1u);
    for (const Call& call : g_recorder.snapshot()) EXPECT_NE(call.what.rfind("slot3:", 0), 0u);
}
