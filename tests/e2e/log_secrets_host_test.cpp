// What the game's log sink sees on a whole road with trace on: no secret the platform or the game
// issued shows more than 4 of its characters, no line carries a zero unit or grows with the
// game's text; and a sink that calls API entries (as a game's logger may) never deadlocks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/HostFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const EnvelopeKeys kKeys{"e2eLogK8", "e2e-LogSecrets16"};

// Issued by the platform server.
const char kSession[] = "Ws5Jq8Zr2Vx7Nb4M";
const char kDevice[] = "Dv3Kp9Qw6Ty1Hx8L";
const char kToken[] = "Tk7Bn2Ml5Rc9Gz4F";
const char kExtend[] = "Ex8Yu3Pj6Ks1Wd5V";
const char kPayTicket[] = "Pt4Hc7Xn2Qm9Lb6S";
// Issued by the game.
const char kGameToken[] = "Gt6Rf1Zk8Wv3Np5J";
const char kGamePassword[] = "Gp9Ls4Tq7Dm2Yc8K";
const char kGameOpenkey[] = "Go2Vh5Bx8Jr1Mk6W";
const char kGamePfkey[] = "Gf7Ne3Ps9Lw4Qz1T";

const char* const kSecrets[] = {kSession,   kDevice,       kToken,       kExtend,   kPayTicket,
                                kGameToken, kGamePassword, kGameOpenkey, kGamePfkey};

struct Seen {
    int slot = 0;
    int code = 0;
    std::u16string text;
};

// Every callback and log line, in arrival order.
struct Callbacks {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;

    static Callbacks& get() {
        static Callbacks c;
        return c;
    }
    void add(int slot, int code, std::u16string text) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({slot, code, std::move(text)});
        changed.notify_all();
    }
    std::vector<Seen> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    bool wait(int slot, const std::u16string& containing = u"",
              std::chrono::milliseconds deadline = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, deadline, [&] {
            for (const Seen& s : seen) {
                if (s.slot == slot && s.text.find(containing) != std::u16string::npos) return true;
            }
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }
};

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The API table, for the sink that calls back into the library.
std::atomic<VenlarkSDKApiTable*> g_api{nullptr};
std::atomic<int> g_sinkPays{0};
std::atomic<int> g_sinkQueries{0};
thread_local bool t_inSink = false;

void on_log(int level, const char16_t* t, int l) {
    Callbacks::get().add(1, level, std::u16string(t, static_cast<size_t>(l)));
}

// A game's logger that asks the library for a value on every line and pays from a few.
void on_log_calling_the_api(int level, const char16_t* t, int l) {
    on_log(level, t, l);
    VenlarkSDKApiTable* api = g_api.load();
    if (api == nullptr || t_inSink) return;
    t_inSink = true;
    if (VenlarkChar* answer = api->Venlark_Query_Data(u"3", u"")) {
        api->Venlark_FreeHGlobal(answer);
        ++g_sinkQueries;
    }
    if (g_sinkPays.fetch_add(1) < 3) {
        api->Venlark_Pay(u"gem-1", u"1", u"CNY", u"gem", u"1", u"gem", u"",
                         u"{\"roleID\":\"R-1\",\"rolelv\":\"1\",\"roleviplv\":\"0\","
                         u"\"roleName\":\"Hero\",\"serverID\":\"S-1\","
                         u"\"gameServerName\":\"One\",\"Params\":\"p\"}");
    }
    t_inSink = false;
}
void on_init_result(const char16_t* t, int l) {
    Callbacks::get().add(2, 0, std::u16string(t, static_cast<size_t>(l)));
}
void on_pay_result(int code, const char16_t*, int, const char16_t*, int) {
    Callbacks::get().add(3, code, u"");
}
void on_init_success() {
    Callbacks::get().add(4, 0, u"");
}
void on_login_success(const char16_t*, int, const char16_t*, int) {
    Callbacks::get().add(6, 0, u"");
}
void on_login_fail(int code, const char16_t*, int) {
    Callbacks::get().add(8, code, u"");
}
void on_logout() {
    Callbacks::get().add(9, 0, u"");
}
void on_show_ui(int code, const char16_t* t, int l) {
    Callbacks::get().add(21, code, std::u16string(t, static_cast<size_t>(l)));
}

// The platform's side of the road, every reply carrying what it issues as a secret.
ScriptedReply answer(const std::string& base, const RecordedRequest& r) {
    const std::string id = r.bodyMember("interfaceId");
    if (r.path == "/statistics/upload") {
        return ScriptedReply::text(kRoadStatisticsConfig);
    }
    if (id == "0015") {
        nlohmann::json reply = road_init_reply(base);
        reply["sessionId"] = kSession;
        return ScriptedReply::text(reply.dump());
    }
    if (id == "0052") return ScriptedReply::text(road_device_reply(kDevice));
    if (id == "0003") {
        return ScriptedReply::text(
            road_quick_login_reply(kToken, "p1", {{"extendInfo", kExtend}}).dump());
    }
    if (road_billing_interface(r) == "0002") {
        const std::string page = base + "/pay?o=O-1&ticket=" + kPayTicket;
        return ScriptedReply::text(
            nlohmann::json{{"common", {{"status", "0"}, {"reset", "21000"}, {"desc", "ok"}}},
                           {"options",
                            {{"orderId", "O-1"},
                             {"currencyPrice", "6"},
                             {"shortOrderId", "S-1"},
                             {"chargeType", "2"},
                             {"combinePrice", "6"},
                             {"data", {{"driver_url", page}, {"pay_url", page}}}}}}
                .dump());
    }
    return ScriptedReply::text(R"({"status":"0","reset":"1000","desc":"ok"})");
}

class LogSecretsHost : public ::testing::Test {
  protected:
    void SetUp() override {
        Callbacks::get().clear();
        g_api = nullptr;
        g_sinkPays = 0;
        g_sinkQueries = 0;
        bin_ = folder_.path() / "bin";
        res_ = folder_.path() / "res";
        fs::create_directories(bin_);
        fs::create_directories(res_ / "data");
        fs::copy_file(VENLARK_SDK_LIBRARY, bin_ / "libvenlark_sdk_base.so");
        pki_ = std::make_unique<TestPki>(folder_.path(), "e2e");
        cert_ = pki_->issueServerCert("platform");
        server_ = platform_server(cert_, kKeys);
        const std::string base = server_->baseUrl();
        server_->setHandler([base](const RecordedRequest& r) { return answer(base, r); });
        write_file(res_ / "venlark.cfg",
                   "initUrl=" + base +
                       "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n"
                       "initStatisticsUrl=" +
                       base + "/statistics/upload\n");
        write_file(res_ / "prop.cfg", "");
        write_file(res_ / "sdk.cfg",
                   "channel_sdk_name=channel_quick_login\nEnableProtocolPrompt=0\n"
                   "PlatformInterfaceVersion=1\n" +
                       trust_settings(*pki_, kKeys));
    }
    void TearDown() override {
        g_api = nullptr;
        if (sdk_ != nullptr) {
            quit_();
            dlclose(sdk_);
        }
        if (server_) server_->stop();
    }

    VenlarkSDKApiTable* start(void (*sink)(int, const VenlarkChar*, int)) {
        load_sdk(bin_ / "libvenlark_sdk_base.so", sdk_, init_, quit_);
        if (sdk_ == nullptr) return nullptr;
        table_ = empty_table(1);
        table_.logCallback = sink;
        table_.onInitResult = on_init_result;
        table_.onPayResult = on_pay_result;
        table_.onInitSuccess = on_init_success;
        table_.onLoginSuccess = on_login_success;
        table_.onLoginFail = on_login_fail;
        table_.onLogout = on_logout;
        table_.onShowGameUI = on_show_ui;
        const std::u16string options = start_options(res_, res_ / "data");
        VenlarkSDKApiTable* api = init_(u"1", u"1.0", u"e2e", options.c_str(), &table_);
        if (api == nullptr || api == VENLARK_INIT_REFUSED) {
            ADD_FAILURE() << "Venlark_Init refused";
            return nullptr;
        }
        EXPECT_TRUE(Callbacks::get().wait(2, u"\"success\":\"1\"")) << "no INIT success";
        return api;
    }
    static int pay(VenlarkSDKApiTable* api, const std::u16string& extend) {
        return api->Venlark_Pay(u"gem-60", u"6", u"CNY", u"60 gems", u"1", u"gems",
                                u"https://game.test/deliver?sign=abc", extend.c_str());
    }

    TempFolder folder_{"venlark-e2e-log-secrets"};
    fs::path bin_, res_;
    std::unique_ptr<TestPki> pki_;
    PemFiles cert_;
    std::unique_ptr<PlatformTestServer> server_;
    void* sdk_ = nullptr;
    VenlarkInitFn init_ = nullptr;
    VenlarkQuitFn quit_ = nullptr;
    VenlarkSDKInitStruct table_{};
};

}  // namespace

TEST_F(LogSecretsHost, NoLineOfAWholeRoadShowsMoreThanFourCharactersOfASecret) {
    VenlarkSDKApiTable* api = start(on_log);
    ASSERT_NE(api, nullptr);
    api->Venlark_SetTraceLog(true);
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(6));

    const std::u16string gameInfo =
        u16(std::string(R"({"roleID":"R-1","roleName":"Hero","rolelv":"1","serverID":"S-1",)") +
            R"("gameServerName":"One","roleviplv":"0","accessToken":")" + kGameToken + "\"}");
    api->Venlark_SetGameInfo(1, gameInfo.c_str());
    // A megabyte of game JSON gives a line of about 4 KiB.
    const std::u16string big = u"{\"roleName\":\"" + std::u16string(1 << 20, u'x') + u"\"}";
    api->Venlark_SetGameInfo(1, big.c_str());
    EXPECT_EQ(pay(api, u16(std::string(R"({"roleID":"R-1","rolelv":"1","roleviplv":"0",)") +
                           R"("roleName":"Hero","serverID":"S-1","gameServerName":"One",)" +
                           R"("Params":"p","password":")" + kGamePassword + "\"}")),
              0);
    ASSERT_TRUE(Callbacks::get().wait(21, u"webview_pay"));
    api->Venlark_Channel_Spreads(
        u"some_key", u16(std::string(R"({"openkey":")") + kGameOpenkey + "\"}").c_str());
    api->Venlark_SendGameInfoLog(u"700", u"game",
                                 u16(std::string(R"({"pfkey":")") + kGamePfkey + "\"}").c_str());
    EXPECT_EQ(api->Venlark_Logout(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(9));
    quit_promptly(quit_);

    size_t lines = 0;
    bool sawRole = false, sawInit = false, sawToken = false;
    for (const Seen& s : Callbacks::get().all()) {
        if (s.slot != 1) continue;
        ++lines;
        const std::string text = narrow(s.text);
        for (const char* secret : kSecrets) {
            EXPECT_FALSE(shows_more_than_four(text, secret)) << secret << " in " << text;
        }
        EXPECT_EQ(s.text.find(u'\0'), std::u16string::npos) << "a zero unit in " << text;
        EXPECT_LT(s.text.size(), 4096u + 512u) << text.substr(0, 200);
        sawInit = sawInit || text.find("getdata(INIT)") != std::string::npos;
        sawToken = sawToken || text.find("tokenId is") != std::string::npos;
        sawRole = sawRole || text.find("Venlark_SetGameInfo(1,") != std::string::npos;
    }
    EXPECT_GT(lines, 20u);
    EXPECT_TRUE(sawInit && sawToken && sawRole) << "the lines that echo secrets were written";
    // The game still gets its own page address whole.
    bool pageWhole = false;
    for (const Seen& s : Callbacks::get().all()) {
        if (s.slot == 21 && narrow(s.text).find(kPayTicket) != std::string::npos) pageWhole = true;
    }
    EXPECT_TRUE(pageWhole);
}

TEST_F(LogSecretsHost, ASinkThatCallsQueryDataAndPayOnEveryLineNeverDeadlocks) {
    VenlarkSDKApiTable* api = start(on_log_calling_the_api);
    ASSERT_NE(api, nullptr);
    g_api = api;
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(6)) << "the login under the account lock came through";
    EXPECT_EQ(pay(api,
                  u"{\"roleID\":\"R-1\",\"rolelv\":\"1\",\"roleviplv\":\"0\","
                  u"\"roleName\":\"Hero\",\"serverID\":\"S-1\","
                  u"\"gameServerName\":\"One\",\"Params\":\"p\"}"),
              0);
    ASSERT_TRUE(Callbacks::get().wait(21, u"webview_pay"))
        << "the charge lock's lines came through";
    EXPECT_EQ(api->Venlark_Logout(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(9));
    g_api = nullptr;
    quit_promptly(quit_);
    EXPECT_GT(g_sinkQueries.load(), 10);
    EXPECT_GE(g_sinkPays.load(), 3);
}
