// The publisher's two login channels as a game lives with them: the library dlopened from a game
// folder beside the stand-in UI library, the local platform server, and a stand-in URL opener.
// The quick-login road (Init, a Pay made before login, Login, the pay page, the account page,
// the bind list, Logout), the game-drawn login (the login screen, LoginEx, the pay page in the
// browser), bad input through the API, the default interface version that cannot quick-login,
// and quit with everything in flight followed by a fresh start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "tests/e2e/HostFixture.h"
#include "tests/e2e/HostText.h"
#include "tests/standins/venlark_sdk_ui_control.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace vs = venlark_ui_standin;

namespace {

// Used on both sides: platform_server takes them in startServer, and writeSdkCfg puts them into
// sdk.cfg through trust_settings. The two must agree, so change them only here.
const EnvelopeKeys kKeys{"e2ePubK8", "e2e-PubChannel16"};
// These three values are distinctive on purpose: expectNothingInTheClear searches the recorded
// texts for them, so a value that could turn up in ordinary text would give false alarms. The
// scripted server issues the first two, and the test itself types the password.
const char kDeviceId[] = "E2E-DEVICE-91c4d7a0ff";
const char kToken[] = "E2E-TOKEN-5d02be7c11";
const char kPassword[] = "E2E-PASSWORD-x9";

// One recorded call. `slot` is the fixed number its handler passes to Callbacks::add, and the
// tests use these numbers as literals. `code` is the handler's int argument, such as the log level
// in slot 1, or 0 for a handler that has none.
struct Seen {
    int slot = 0;
    int code = 0;
    std::string text;
    std::string thread;  // the thread's name
    // True when the call came in on the thread that last ran Callbacks::clear, which is the test's
    // own thread.
    bool onCaller = false;
};

// Every callback and log line, in arrival order.
struct Callbacks {
    // Guards both `seen` and `caller`, since callbacks arrive on the library's threads while the
    // test reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Seen> seen;
    std::thread::id caller;

    // The handlers are plain functions with no context argument, so they need one process-wide
    // record to write to. It outlives each fixture, which is why SetUp has to clear it.
    static Callbacks& get() {
        static Callbacks c;
        return c;
    }
    // Runs on whichever thread made the callback, so the thread's name and id must be taken here
    // and cannot be worked out later by the reader. The name buffer starts zeroed, so it is a
    // valid string even if nothing is written to it.
    void add(int slot, int code, std::string text) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({slot, code, std::move(text), name, std::this_thread::get_id() == caller});
        changed.notify_all();
    }
    // Returns a copy, so a test can loop over it while further callbacks are still arriving.
    std::vector<Seen> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    // Keeps arrival order. The default empty `containing` is found in every text, so it selects by
    // slot alone. The lock is taken inside all(), not here, as the mutex is not recursive.
    std::vector<Seen> of(int slot, const std::string& containing = "") {
        std::vector<Seen> out;
        for (const Seen& s : all()) {
            if (s.slot == slot && s.text.find(containing) != std::string::npos) out.push_back(s);
        }
        return out;
    }
    // Counts from the last clear(), not from the moment of the call: a callback that has already
    // arrived satisfies it at once. To wait for a second one, pass count = 2 or clear first.
    // Returns false when the deadline passes.
    bool wait(int slot, const std::string& containing = "", size_t count = 1,
              std::chrono::milliseconds deadline = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate runs with the mutex held, so it scans `seen` directly; calling of() here
        // would lock the same mutex twice.
        return changed.wait_for(lock, deadline, [&] {
            size_t n = 0;
            for (const Seen& s : seen) {
                if (s.slot == slot && s.text.find(containing) != std::string::npos) ++n;
            }
            return n >= count;
        });
    }
    // Also makes the current thread the `caller`, so it must run on the thread that will make the
    // API calls.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
        caller = std::this_thread::get_id();
    }
};

// The handlers below turn UTF-16 text with an explicit length into UTF-8 and store it under their
// slot. Logs share the record with the callbacks, so the search for secrets covers them too.
void on_log(int level, const char16_t* t, int l) {
    Callbacks::get().add(1, level, host_utf8(t, l));
}
void on_init_result(const char16_t* t, int l) {
    Callbacks::get().add(2, 0, host_utf8(t, l));
}
// Two texts are joined with "|", so "a" and "b" are stored as "a|b".
void on_pay_result(int code, const char16_t* t1, int l1, const char16_t* t2, int l2) {
    Callbacks::get().add(3, code, host_utf8(t1, l1) + "|" + host_utf8(t2, l2));
}
void on_init_success() {
    Callbacks::get().add(4, 0, "");
}
void on_init_fail(int code, const char16_t* t, int l) {
    Callbacks::get().add(5, code, host_utf8(t, l));
}
// This text may hold the login token, which the game is meant to receive; expectNothingInTheClear
// skips slot 6 for that reason.
void on_login_success(const char16_t* t1, int l1, const char16_t* t2, int l2) {
    Callbacks::get().add(6, 0, host_utf8(t1, l1) + "|" + host_utf8(t2, l2));
}
void on_login_fail(int code, const char16_t* t, int l) {
    Callbacks::get().add(8, code, host_utf8(t, l));
}
void on_logout() {
    Callbacks::get().add(9, 0, "");
}
// The key is stored before the data, the reverse of the parameter order, so a test can match an
// answer by its prefix, as in "Get_Account_Bind_List|{...".
void on_spreads(const char16_t* data, int dl, const char16_t* key, int kl) {
    Callbacks::get().add(15, 0, host_utf8(key, kl) + "|" + host_utf8(data, dl));
}
void on_login_result(int code, const char16_t* t, int l) {
    Callbacks::get().add(16, code, host_utf8(t, l));
}
void on_show_ui(int code, const char16_t* t, int l) {
    Callbacks::get().add(21, code, host_utf8(t, l));
}

// The platform's side of both roads, with switches for a stalled login and stalled uploads.
struct Script {
    // Goes into the replies, so that the addresses the library is told to use lead back to the
    // test server. Must be set before the handler is installed.
    std::string base;
    // The switches are atomic because a test flips them after the handler is installed, when
    // requests may be in progress.
    std::atomic<bool> stallLogin{false};
    std::atomic<bool> stallStatistics{false};

    // The first match decides: the path, then `interfaceId`, then `service`, then the billing
    // interface. Nothing is remembered between requests, so repeated requests get the same answer
    // unless a switch changes.
    ScriptedReply operator()(const RecordedRequest& r) const {
        const std::string id = r.bodyMember("interfaceId");
        const std::string service = r.bodyMember("service");
        if (r.path == "/statistics/upload") {
            ScriptedReply reply = ScriptedReply::text(kRoadStatisticsConfig);
            reply.stall = stallStatistics.load();
            return reply;
        }
        if (id == "0015") {
            return ScriptedReply::text(road_init_reply(base).dump());
        }
        if (id == "0052") return ScriptedReply::text(road_device_reply(kDeviceId));
        if (id == "0003") {
            ScriptedReply reply = ScriptedReply::text(road_quick_login_reply(kToken, "p1").dump());
            // The flag is read for each request, so flipping it affects only logins that arrive
            // afterwards.
            reply.stall = stallLogin.load();
            return reply;
        }
        // The game-drawn login gets the same token as the quick login, so one search for secrets
        // serves both roads.
        if (service == "kest.platform.ucenter.login") {
            return ScriptedReply::text(
                R"({"status":"1","errorCode":"0","errorDesc":"","data":{"userId":"U-2",)"
                R"("userName":"player","kestId":"K-2","nickName":"n","loginType":"userNameLogin",)"
                R"("tokenId":")" +
                std::string(kToken) + R"(","limit":{"isLimit":"0","limitDesc":""}}})");
        }
        // The order carries two addresses, and the tests tell the roads apart by which one is
        // used: the quick-login road hands "/pay?o=O-1" to the game in slot 21, while the
        // game-drawn road opens "/driver?o=O-1" in the browser.
        if (road_billing_interface(r) == "0002") {
            return ScriptedReply::text(nlohmann::json{
                {"common", {{"status", "0"}, {"reset", "21000"}, {"desc", "ok"}}},
                {"options",
                 {{"orderId", "O-1"},
                  {"currencyPrice", "6"},
                  {"shortOrderId", "S-1"},
                  {"chargeType", "2"},
                  {"combinePrice", "6"},
                  {"data",
                   {{"driver_url", base + "/driver?o=O-1"}, {"pay_url", base + "/pay?o=O-1"}}}}}}
                                           .dump());
        }
        // Anything not scripted above still gets a success answer, so an unexpected request shows
        // up in the request counts rather than as an error.
        return ScriptedReply::text(R"({"status":"0","reset":"1000","desc":"ok"})");
    }
};

class PublisherHost : public ::testing::Test {
  protected:
    void SetUp() override {
        Callbacks::get().clear();
        // Taken before the server starts and before either library is loaded, so a later
        // comparison holds only once the server has stopped and the library is unloaded.
        baseline_ = thread_baseline();
        bin_ = folder_.path() / "bin";
        res_ = folder_.path() / "res";
        fs::create_directories(bin_);
        fs::create_directories(res_ / "data");
        fs::copy_file(VENLARK_SDK_LIBRARY, bin_ / "libvenlark_sdk_base.so");
        fs::copy_file(fs::path(VENLARK_BINARY_DIR) / "tests/standins/libvenlark_sdk_ui.so",
                      bin_ / "libvenlark_sdk_ui.so");
        ui_ = dlopen((bin_ / "libvenlark_sdk_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(ui_, nullptr) << dlerror();
        fn<vs::ResetFn>(ui_, vs::kReset)();
        // The order matters: the certificate comes from the PKI, startServer needs the
        // certificate, and writeSdkCfg reads the PKI for its trust settings.
        pki_ = std::make_unique<TestPki>(folder_.path(), "e2e");
        cert_ = pki_->issueServerCert("platform");
        startServer();
        // The stand-in opener: a program that writes down the address it was given.
        opened_ = folder_.path() / "opened.txt";
        const fs::path opener = folder_.path() / "opener.sh";
        // Each opened address is appended as one line, so the number of lines is the number of
        // opens. The temporary stream closes at the end of this statement, so the script is
        // complete before it can be run.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string()
                              << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        venlark::platform::set_url_opener(opener.string());
        write("prop.cfg", "");
        // The default for the tests. One that needs another channel or version overwrites the file
        // before start().
        writeSdkCfg("channel_quick_login", "1");
    }
    // Also runs after a failed ASSERT in SetUp or in a test, so any of the handles may still be
    // null and the library may still be running. The server stops last, so it is still there for
    // whatever the library does while quitting.
    void TearDown() override {
        // The stand-in's windows end their objects through the library: closed before unload.
        if (ui_ != nullptr) fn<vs::ResetFn>(ui_, vs::kReset)();
        if (sdk_ != nullptr) {
            quit_();
            dlclose(sdk_);
        }
        if (ui_ != nullptr) dlclose(ui_);
        venlark::platform::set_url_opener("");
        if (server_) server_->stop();
    }

    // Can be called again for a second run: it makes a new server with an empty request record and
    // a new Script with both switches off, then rewrites venlark.cfg with the new address. Call it
    // before start().
    void startServer() {
        server_ = platform_server(cert_, kKeys);
        script_ = std::make_shared<Script>();
        script_->base = server_->baseUrl();
        // The handler captures this copy rather than the fixture, so the old server's handler
        // keeps its own script when `script_` is replaced.
        std::shared_ptr<Script> script = script_;
        server_->setHandler([script](const RecordedRequest& r) { return (*script)(r); });
        write("venlark.cfg", "initUrl=" + server_->baseUrl() +
                                 "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n"
                                 "initStatisticsUrl=" +
                                 server_->baseUrl() + "/statistics/upload\n");
    }
    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    // Replaces the whole file. An empty `version` leaves the PlatformInterfaceVersion line out, so
    // the library falls back to its default.
    void writeSdkCfg(const std::string& channel, const std::string& version) {
        std::string cfg = "channel_sdk_name=" + channel + "\nEnableProtocolPrompt=0\n" +
                          trust_settings(*pki_, kKeys);
        if (!version.empty()) cfg += "PlatformInterfaceVersion=" + version + "\n";
        write("sdk.cfg", cfg);
    }

    // Loads the library from the game folder and starts it; waits for slots 4 and 2.
    VenlarkSDKApiTable* start() {
        load_sdk(bin_ / "libvenlark_sdk_base.so", sdk_, init_, quit_);
        if (sdk_ == nullptr || init_ == nullptr || quit_ == nullptr) return nullptr;
        // The table is a member, so it stays valid after start() returns.
        table_ = empty_table(1);
        table_.logCallback = on_log;
        table_.onInitResult = on_init_result;
        table_.onPayResult = on_pay_result;
        table_.onInitSuccess = on_init_success;
        table_.onInitFail = on_init_fail;
        table_.onLoginSuccess = on_login_success;
        table_.onLoginFail = on_login_fail;
        table_.onLogout = on_logout;
        table_.onChannelSpreadsResult = on_spreads;
        table_.onLoginResult = on_login_result;
        table_.onShowGameUI = showUi_ ? on_show_ui : nullptr;
        const std::u16string options = start_options(res_, res_ / "data");
        VenlarkSDKApiTable* api = init_(u"1", u"1.0", u"e2e", options.c_str(), &table_);
        if (api == nullptr || api == VENLARK_INIT_REFUSED) {
            // ADD_FAILURE with a return, because gtest's ASSERT macros work only in functions
            // returning void. Callers check for null themselves.
            ADD_FAILURE() << "Venlark_Init refused";
            return nullptr;
        }
        EXPECT_TRUE(Callbacks::get().wait(4));
        // A missing INIT success marks the test as failed and prints everything recorded, but the
        // table is still returned. A non-null result therefore proves only that Venlark_Init
        // accepted the start.
        if (!Callbacks::get().wait(2, "\"success\":\"1\"")) {
            ADD_FAILURE() << "no INIT success";
            for (const Seen& s : Callbacks::get().all()) {
                std::printf("slot %d %d: %s\n", s.slot, s.code, s.text.c_str());
            }
        }
        return api;
    }
    void unload() { ASSERT_NO_FATAL_FAILURE(unload_sdk(sdk_)); }
    // A return of 0 means that the order was accepted, not that it was paid: it is also 0 before
    // login, while the order is held. What follows shows up in slot 21 or in openedUrls.
    int pay(VenlarkSDKApiTable* api) {
        return api->Venlark_Pay(u"gem-60", u"6", u"CNY", u"60 gems", u"1", u"gems", u"",
                                u"{\"roleID\":\"R-1\",\"rolelv\":\"1\",\"roleviplv\":\"0\","
                                u"\"roleName\":\"Hero\",\"serverID\":\"S-1\","
                                u"\"gameServerName\":\"One\",\"Params\":\"p\"}");
    }
    // Looks only at what the current server has received up to now; it does not wait.
    size_t requestsWith(const std::function<bool(const RecordedRequest&)>& match) {
        size_t n = 0;
        for (const auto& r : server_->requests()) n += match(r) ? 1 : 0;
        return n;
    }
    // The opener is a separate program that may write late, hence the polling, for up to 5 s. The
    // file is read at least once, so `atLeast` = 0 gives an immediate snapshot. A file that does
    // not exist yet reads as no addresses, and a time-out returns what there is.
    std::vector<std::string> openedUrls(size_t atLeast) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        std::vector<std::string> urls;
        do {
            urls.clear();
            std::ifstream in(opened_);
            for (std::string line; std::getline(in, line);) urls.push_back(line);
            if (urls.size() >= atLeast) break;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < until);
        return urls;
    }
    // No log line and no callback text shows a value the server issued or the password.
    void expectNothingInTheClear() {
        // Covers everything since the last clear(), log lines included. The tests call it after
        // quitting, so that lines logged during the quit are searched as well.
        for (const Seen& s : Callbacks::get().all()) {
            if (s.slot == 6) continue;  // the game's own token
            for (const char* secret : {kToken, kDeviceId, kPassword}) {
                EXPECT_EQ(s.text.find(secret), std::string::npos)
                    << "slot " << s.slot << ": " << s.text;
            }
        }
    }

    // Declared first and so destroyed last, after the members that were set up with files in it.
    TempFolder folder_{"venlark-e2e-publisher"};
    fs::path bin_, res_, opened_;
    std::unique_ptr<TestPki> pki_;
    PemFiles cert_;
    std::unique_ptr<PlatformTestServer> server_;
    std::shared_ptr<Script> script_;
    void* ui_ = nullptr;
    void* sdk_ = nullptr;
    VenlarkInitFn init_ = nullptr;
    VenlarkQuitFn quit_ = nullptr;
    VenlarkSDKInitStruct table_{};
    bool showUi_ = true;
    size_t baseline_ = 0;
};

}  // namespace

TEST_F(PublisherHost, QuickLoginRoadWithAPayMadeBeforeLogin) {
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    // start() has already waited for slots 4 and 2, so these loops have something to check.
    for (const Seen& s : Callbacks::get().of(4)) EXPECT_EQ(s.thread, "venlark-pool");
    for (const Seen& s : Callbacks::get().of(2)) EXPECT_EQ(s.thread, "venlark-pool");

    // Pay before login: held until the login succeeds, then run once.
    EXPECT_EQ(pay(api), 0);
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(6));
    ASSERT_TRUE(Callbacks::get().wait(16));
    ASSERT_TRUE(Callbacks::get().wait(21, "webview_pay"));
    // One snapshot, so both positions refer to the same list even if more log lines arrive.
    const auto all = Callbacks::get().all();
    size_t login = 0, page = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].slot == 6) login = i;
        if (all[i].slot == 21) page = i;
    }
    EXPECT_LT(login, page) << "the held Pay runs after the login";
    // Slot 21 is read without a filter: a single entry also shows that quick login never asked the
    // game to draw a login screen.
    const auto pages = Callbacks::get().of(21);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].text,
              R"({"url":")" + script_->base + R"(/pay?o=O-1","usage":"webview_pay"})");
    for (int slot : {6, 16, 21}) {
        for (const Seen& s : Callbacks::get().of(slot)) EXPECT_EQ(s.thread, "venlark-pool");
    }
    // Exactly one order reached the server, so the held Pay was neither lost nor sent twice.
    EXPECT_EQ(
        requestsWith([](const RecordedRequest& r) { return road_billing_interface(r) == "0002"; }),
        1u);
    EXPECT_TRUE(openedUrls(0).empty()) << "the game's web view takes the pay page";

    // The account page opens in the stand-in, with the language.
    api->Venlark_GoCenter();
    ASSERT_EQ(fn<vs::WaitOpensFn>(ui_, vs::kWaitOpens)(1, 5000), 1);
    vs::OpenRecord record;
    ASSERT_EQ(fn<vs::GetOpenFn>(ui_, vs::kGetOpen)(0, &record), 1);
    EXPECT_NE(record.url.find(u"&language="), std::u16string::npos);

    // The bind list, answered on the caller's thread.
    api->Venlark_Channel_Spreads(u"Get_Account_Bind_List", u"{}");
    // There is no wait here: the answer is given during the call, so it must be recorded by the
    // time the call returns.
    const auto lists = Callbacks::get().of(15);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].onCaller);
    // rfind with position 0 tests for a prefix; the part before "|" is the key.
    EXPECT_EQ(lists[0].text.rfind("Get_Account_Bind_List|{\"data\":{\"binddingInfo\":", 0), 0u)
        << lists[0].text;

    EXPECT_EQ(api->Venlark_Logout(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(9));
    // Logout is reported from the update thread, unlike the login callbacks, which come from the
    // pool.
    EXPECT_EQ(Callbacks::get().of(9).at(0).thread, "venlark-update");
    // No login failure, and no pay result either: showing the pay page does not count as the
    // outcome of a payment.
    EXPECT_TRUE(Callbacks::get().of(8).empty());
    EXPECT_TRUE(Callbacks::get().of(3).empty());
    quit_promptly(quit_);
    expectNothingInTheClear();
}

TEST_F(PublisherHost, GameDrawnLoginRoadAndItsPayPageInTheBrowser) {
    // Replaces the quick-login settings from SetUp, so it must come before start().
    writeSdkCfg("channel_venlark_login", "1");
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    // On this channel Login only asks the game for its login screen; the credentials go in
    // afterwards through LoginEx.
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(21, "ui_venlark_login"));
    const auto screen = Callbacks::get().of(21);
    EXPECT_EQ(screen.at(0).text, R"({"usage":"ui_venlark_login"})");
    EXPECT_EQ(screen.at(0).thread, "venlark-update");

    // Built from kPassword, so the search at the end looks for exactly what was typed here.
    const std::u16string login =
        u16(std::string(R"({"loginName":"player","userPwd":")") + kPassword + "\"}");
    EXPECT_EQ(api->Venlark_LoginEx(login.c_str()), 0);
    ASSERT_TRUE(Callbacks::get().wait(6));
    ASSERT_TRUE(Callbacks::get().wait(16));
    EXPECT_EQ(requestsWith([](const RecordedRequest& r) {
                  return r.bodyMember("service") == "kest.platform.ucenter.login";
              }),
              1u);

    EXPECT_EQ(pay(api), 0);
    // Waits for the opener to write its line, then checks that it was the only one.
    const auto urls = openedUrls(1);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], script_->base + "/driver?o=O-1");
    EXPECT_TRUE(Callbacks::get().of(21, "webview_pay").empty());

    api->Venlark_SwitchAccount();
    // Nothing earlier in this test opens a page, so the first record belongs to SwitchAccount.
    ASSERT_EQ(fn<vs::WaitOpensFn>(ui_, vs::kWaitOpens)(1, 5000), 1);
    vs::OpenRecord record;
    ASSERT_EQ(fn<vs::GetOpenFn>(ui_, vs::kGetOpen)(0, &record), 1);
    EXPECT_NE(record.url.find(u"type=2&language="), std::u16string::npos);

    EXPECT_EQ(api->Venlark_Logout(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(9));
    quit_promptly(quit_);
    expectNothingInTheClear();
}

TEST_F(PublisherHost, BadInputThroughTheApiGetsTheDocumentedCodes) {
    writeSdkCfg("channel_venlark_login", "1");
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    // 1 << 20 is 1,048,576 characters that are not JSON. `deep` opens 100,000 arrays and closes
    // none, which would exhaust the stack of a parser that recurses without a limit.
    const std::u16string big(1 << 20, u'x');
    const std::u16string deep = u"{\"loginName\":" + std::u16string(100000, u'[');
    // The cast is needed: a bare nullptr has a type of its own, and the list's element type could
    // not be deduced. The last three inputs are valid JSON of the wrong shape: a number as name,
    // an array as password, and an array in place of the object.
    for (const char16_t* text :
         {static_cast<const char16_t*>(nullptr), u"", u"not json", big.c_str(), deep.c_str(),
          u"{\"loginName\":1,\"userPwd\":\"p\"}", u"{\"loginName\":\"a\",\"userPwd\":[1]}",
          u"[\"loginName\",\"userPwd\"]"}) {
        EXPECT_EQ(api->Venlark_LoginEx(text), -1);
    }
    api->Venlark_Channel_Spreads(nullptr, u"{}");
    api->Venlark_Channel_Spreads(u"get_account_bind_list", nullptr);
    api->Venlark_Channel_Spreads(nullptr, nullptr);
    // Bind-list answers arrive during the call, so an empty slot 15 at this point means these
    // calls were not answered.
    EXPECT_TRUE(Callbacks::get().of(15).empty());
    // Bad input is turned down before anything is sent, so no login request may appear.
    EXPECT_EQ(requestsWith([](const RecordedRequest& r) {
                  return r.bodyMember("service") == "kest.platform.ucenter.login";
              }),
              0u);
    quit_promptly(quit_);
}

TEST_F(PublisherHost, TheDefaultInterfaceVersionCannotQuickLogin) {
    writeSdkCfg("channel_quick_login", "");
    // INIT of interface version 2.
    server_->setHandler([base = server_->baseUrl()](const RecordedRequest& r) {
        // This version's INIT is recognised by `service`, not by the interface number that Script
        // answers.
        if (r.bodyMember("service") == "kest.platform.ucenter.init") {
            return ScriptedReply::text(
                R"({"status":"1","errorCode":"0","data":{"sessionId":"E2E-S","initInfo":{)"
                R"("ucenterEntryUrl":")" +
                base + R"(/entry","heartBeatInterval":"0"}}})");
        }
        if (r.bodyMember("interfaceId") == "0052") {
            return ScriptedReply::text(road_device_reply("E2E-DEV-V2-00"));
        }
        return ScriptedReply::text("", 404);
    });
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    // Login itself still returns 0; the refusal arrives later in slot 8 with code -3.
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(8));
    EXPECT_EQ(Callbacks::get().of(8).at(0).code, -3);
    EXPECT_TRUE(Callbacks::get().of(6).empty());
    // The refusal is made locally: no quick-login request goes out.
    EXPECT_EQ(requestsWith(
                  [](const RecordedRequest& r) { return r.bodyMember("interfaceId") == "0003"; }),
              0u);
    quit_promptly(quit_);
}

TEST_F(PublisherHost, QuitWithEverythingInFlightThenAFreshStartRunsTheRoadAgain) {
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    // Set only after start(), so the library is fully up before its exchanges begin to hang.
    script_->stallLogin = true;
    script_->stallStatistics = true;
    api->Venlark_GoCenter();  // a page open in the stand-in
    ASSERT_EQ(fn<vs::WaitOpensFn>(ui_, vs::kWaitOpens)(1, 5000), 1);
    EXPECT_EQ(pay(api), 0);  // queued behind the login
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(server_->waitForRequests(1, 5s));
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Quitting is only a real test once both requests have reached the server, so poll for them.
    // The ASSERT ends the test after 10 s instead of looping forever.
    while (requestsWith([](const RecordedRequest& r) {
               return r.bodyMember("interfaceId") == "0003";
           }) == 0 ||
           requestsWith([](const RecordedRequest& r) { return r.path == "/statistics/upload"; }) ==
               0) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the login and an upload stall";
        std::this_thread::sleep_for(5ms);
    }

    // The server is still holding its answers back, so quit has to return without them.
    quit_promptly(quit_);
    // Counted before the server stops, because ending the stalled exchanges is what could set off
    // a late callback.
    const size_t afterQuit = Callbacks::get().all().size();
    server_->stop();  // the stalled exchanges end now
    // Closes the page opened above, which must happen while the library is still loaded.
    fn<vs::ResetFn>(ui_, vs::kReset)();
    EXPECT_EQ(Callbacks::get().all().size(), afterQuit) << "nothing reaches the game after quit";
    // The login never finished, so neither its success nor the pay page that was queued behind it
    // may appear.
    EXPECT_TRUE(Callbacks::get().of(6).empty());
    EXPECT_TRUE(Callbacks::get().of(21).empty());
    unload();
    // The baseline was taken before any server existed, so this count also depends on the stop()
    // above.
    EXPECT_EQ(thread_count(), baseline_) << "no thread outlives the unload";

    // A fresh start on the same folders runs the whole road.
    Callbacks::get().clear();
    // The new Script has both stalls off. The record was cleared just before; otherwise the waits
    // in start() would be met by callbacks from the first run.
    startServer();
    api = start();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Venlark_Login(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(6));
    ASSERT_TRUE(Callbacks::get().wait(16));
    // This time Pay comes after the login, so it runs directly instead of being held.
    EXPECT_EQ(pay(api), 0);
    ASSERT_TRUE(Callbacks::get().wait(21, "webview_pay"));
    EXPECT_EQ(api->Venlark_Logout(0), 0);
    ASSERT_TRUE(Callbacks::get().wait(9));
    quit_promptly(quit_);
    expectNothingInTheClear();
}
