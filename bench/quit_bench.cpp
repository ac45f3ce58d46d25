// How long Venlark_OnApplicationQuit takes with a page open plus one thing in flight, through
// the shared library as a game loads it, beside the stand-in platform libraries, against the
// local platform server: a pay the 360 engine holds, a Lenovo login callback that the game keeps
// for 10 s, a web authorisation that polls from a page, and a QQ-hall session check (30028) in
// the heartbeat's tick against a stalled server. Median and maximum over 20 runs each; prints
// figures only. The last case runs in the library built into the bench (see there).
//
// VENLARK_BENCH_RUNS (default 20) changes the number of runs.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "account/Venlark_Account_HeartBeat.h"
#include "account/Venlark_LoginAuth.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_interface.h"
#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "entry/Venlark_Lifecycle.h"
#include "include/venlark_sdk.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "platform/Platform.h"
#include "platform/PlatformLoader.h"
#include "tests/standins/gameengine360_control.h"
#include "tests/standins/pcgamesdk_control.h"
#include "tests/standins/venlark_sdk_ui_control.h"
#include "tests/support/InertChannel.h"
#include "tests/support/PlatformTestServer.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestPlatform.h"
#include "view/Venlark_User_Center.h"

using namespace venlark_test;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace vs = venlark_ui_standin;
namespace ls = lenovo_standin;
namespace es = engine360_standin;

namespace {

const EnvelopeKeys kKeys{"benchQu8", "bench-QuitBench6"};

std::mutex g_mutex;
std::condition_variable g_changed;
int g_slots[32] = {};
// The game keeps a Lenovo login-fail callback until released (at most 10 s).
bool g_releaseCallback = false;

void seen(int slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_slots[slot];
    g_changed.notify_all();
}
int count(int slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_slots[slot];
}
bool wait_count(int slot, int atLeast, std::chrono::milliseconds deadline = 10s) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, deadline, [&] { return g_slots[slot] >= atLeast; });
}

void on_init_success() {
    seen(4);
}
void on_login_success(const char16_t*, int, const char16_t*, int) {
    seen(6);
}
void on_login_fail(int, const char16_t*, int) {
    seen(8);
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait_for(lock, 10s, [] { return g_releaseCallback; });
}

// Requests the server saw, by kind.
std::atomic<int> g_charges{0}, g_polls{0}, g_sessionChecks{0};

// The quit road, with a web authorisation that stays pending and the charges counted.
ScriptedReply serve(const std::string& base, const RecordedRequest& r) {
    const std::string id = r.bodyMember("interfaceId");
    if (id == "0078") {
        return ScriptedReply::text(R"({"status":"0","reset":"1000","desc":"ok","linkInfo":)"
                                   R"({"link":"https://auth.example/g","code":"BENCH-C"}})");
    }
    if (id == "0079") {
        ++g_polls;
        return ScriptedReply::text(R"({"status":"1","reset":"1023","desc":"pending"})");
    }
    if (road_billing_interface(r) == "0002") ++g_charges;
    return quit_road_reply(base, r, "BENCH");
}

template <typename Fn>
Fn entry(void* library, const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return fn;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s) {
    const auto until = clock_type::now() + deadline;
    while (!done()) {
        if (clock_type::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Figures {
    double median = 0, max = 0;
    int runs = 0;
};

Figures figures(std::vector<double> ms) {
    Figures f;
    f.runs = static_cast<int>(ms.size());
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    f.max = ms.back();
    return f;
}

class Bench {
  public:
    Bench() {
        bin_ = folder_.path() / "bin";
        res_ = folder_.path() / "res";
        fs::create_directories(bin_);
        fs::create_directories(res_ / "data");
        fs::copy_file(VENLARK_SDK_LIBRARY, bin_ / "libvenlark_sdk_base.so");
        for (const char* file :
             {"libvenlark_sdk_ui.so", "libPCGameSDK.so", "lib360GameEngine64.so"}) {
            fs::copy_file(fs::path(VENLARK_STANDIN_DIR) / file, bin_ / file);
        }
        const PemFiles cert = pki_.issueServerCert("platform");
        PlatformTestServer::Options options;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        options.keys = kKeys;
        server_ = std::make_unique<PlatformTestServer>(options);
        const std::string base = server_->baseUrl();
        server_->setHandler([base](const RecordedRequest& r) { return serve(base, r); });
        std::ofstream(res_ / "venlark.cfg")
            << "initUrl=" << base << "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\n"
            << "localeId=4\n";
        std::ofstream(res_ / "prop.cfg") << "App_ID=A\nCP_ID=C\nBizid=B\ngkey=G\nskey=S\n"
                                         << "pay_key=K\napp_id=Q\npf=qqgame\n";
        ui_ = load("libvenlark_sdk_ui.so");
        lenovo_ = load("libPCGameSDK.so");
        engine_ = load("lib360GameEngine64.so");
        sdk_ = load("libvenlark_sdk_base.so");
        init_ = entry<VenlarkInitFn>(sdk_, "Venlark_Init");
        quit_ = entry<VenlarkQuitFn>(sdk_, "Venlark_OnApplicationQuit");
        // The web authorisation's link goes to a browser that does nothing.
        venlark::platform::set_url_opener("/bin/true");
    }
    ~Bench() {
        entry<vs::ResetFn>(ui_, vs::kReset)();
        server_->stop();
    }

    void channel(const std::string& name, int interfaceVersion) {
        std::ofstream(res_ / "sdk.cfg")
            << "channel_sdk_name=" << name << "\nEnableProtocolPrompt=0\n"
            << "PlatformInterfaceVersion=" << interfaceVersion << "\nCaFile=" << pki_.caFile()
            << "\nEnvelopeDesKey=" << kKeys.desKey << "\nEnvelopeMasterKey=" << kKeys.masterKey
            << "\n";
    }

    // Init, waiting for its success; null when it failed.
    VenlarkSDKApiTable* start() {
        std::memset(&table_, 0, sizeof table_);
        table_.initStructSize = sizeof table_;
        table_.interfaceVersion = 1;
        table_.onInitSuccess = on_init_success;
        table_.onLoginSuccess = on_login_success;
        table_.onLoginFail = on_login_fail;
        const std::string json = R"({"resourcePath":")" + res_.string() +
                                 R"(","persistentDataPath":")" + (res_ / "data").string() + "\"}";
        const std::u16string options(json.begin(), json.end());
        const int inits = count(4);
        VenlarkSDKApiTable* api = init_(u"1", u"1.0", u"bench", options.c_str(), &table_);
        if (api == nullptr || api == VENLARK_INIT_REFUSED || !wait_count(4, inits + 1)) {
            return nullptr;
        }
        return api;
    }
    double quit() {
        const auto begin = clock_type::now();
        quit_();
        return std::chrono::duration<double, std::milli>(clock_type::now() - begin).count();
    }
    bool login(VenlarkSDKApiTable* api) {
        const int before = count(6);
        api->Venlark_Login(0);
        return wait_count(6, before + 1);
    }
    // Opens one more page and waits until the UI library has it.
    bool open_page(VenlarkSDKApiTable* api, bool serviceOnly) {
        const int opened = entry<vs::OpenCountFn>(ui_, vs::kOpenCount)();
        if (serviceOnly) {
            api->EnterServiceQuestion();
        } else {
            api->Venlark_GoCenter();
        }
        return entry<vs::WaitOpensFn>(ui_, vs::kWaitOpens)(opened + 1, 10000) != 0;
    }
    void reset_ui() { entry<vs::ResetFn>(ui_, vs::kReset)(); }

    void* ui_ = nullptr;
    void* lenovo_ = nullptr;
    void* engine_ = nullptr;
    const fs::path& bin() const { return bin_; }

  private:
    void* load(const char* file) {
        void* library = dlopen((bin_ / file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", file, dlerror());
            std::exit(1);
        }
        return library;
    }

    TempFolder folder_{"venlark-bench-quit"};
    TestPki pki_{folder_.path(), "bench"};
    std::unique_ptr<PlatformTestServer> server_;
    fs::path bin_, res_;
    void* sdk_ = nullptr;
    VenlarkInitFn init_ = nullptr;
    VenlarkQuitFn quit_ = nullptr;
    VenlarkSDKInitStruct table_{};
};

int pay(VenlarkSDKApiTable* api) {
    return api->Venlark_Pay(u"gem-60", u"600", u"CNY", u"60 gems", u"1", u"gems", u"",
                            u"{\"roleID\":\"R-1\",\"rolelv\":\"1\",\"roleviplv\":\"0\","
                            u"\"roleName\":\"Hero\",\"serverID\":\"S-1\","
                            u"\"gameServerName\":\"One\",\"Params\":\"p\"}");
}

void print(const char* name, const Figures& f, int failed) {
    std::printf("quit with a page open and %s: median %.1f ms, max %.1f ms over %d runs", name,
                f.median, f.max, f.runs);
    if (failed > 0) std::printf(" (%d runs could not set it up)", failed);
    std::printf("\n");
}

// One scenario: `setUp` puts things in flight (false when it could not), the quit is timed,
// `after` lets the platform libraries go so that the next run starts clean.
void scenario(Bench& bench, const char* name, int runs,
              const std::function<bool(VenlarkSDKApiTable*)>& setUp,
              const std::function<void()>& after) {
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        VenlarkSDKApiTable* api = bench.start();
        const bool ready = api != nullptr && setUp(api);
        const double took = bench.quit();
        if (ready) {
            ms.push_back(took);
        } else {
            ++failed;
        }
        after();
        bench.reset_ui();
    }
    print(name, figures(ms), failed);
}

}  // namespace

int main() {
    int runs = 20;
    if (const char* env = std::getenv("VENLARK_BENCH_RUNS")) runs = std::max(1, std::atoi(env));
    Bench bench;

    // The 360 engine holds the pay until the bench lets it go.
    bench.channel("channel_sdk_360game", 2);
    scenario(
        bench, "a pay held in the 360 engine", runs,
        [&](VenlarkSDKApiTable* api) {
            entry<es::HoldPaysFn>(bench.engine_, es::kHoldPays)(1);
            const int pays = entry<es::CountFn>(bench.engine_, es::kPayCount)();
            return bench.login(api) && bench.open_page(api, true) && pay(api) == 0 &&
                   entry<es::WaitPaysFn>(bench.engine_, es::kWaitPays)(pays + 1, 10000) != 0;
        },
        [&] {
            entry<es::ReleasePaysFn>(bench.engine_, es::kReleasePays)();
            const int pays = entry<es::CountFn>(bench.engine_, es::kPayCount)();
            entry<es::WaitPaysReturnedFn>(bench.engine_, es::kWaitPaysReturned)(pays, 10000);
            entry<es::ResetFn>(bench.engine_, es::kReset)();
        });

    // The game's login-fail callback would keep the Lenovo SDK's thread for 10 s.
    bench.channel("channel_sdk_lecloud", 2);
    scenario(
        bench, "a Lenovo login callback taking 10 s", runs,
        [&](VenlarkSDKApiTable* api) {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_releaseCallback = false;
            }
            const std::u16string failure = u"{\"data\":{\"result\":\"false\",\"reason\":\"no\"}}";
            entry<ls::PushReplyFn>(bench.lenovo_, ls::kPushReply)(failure.c_str(), 0);
            const int fails = count(8);
            if (!bench.open_page(api, true)) return false;
            api->Venlark_Login(0);
            return wait_count(8, fails + 1);
        },
        [&] {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_releaseCallback = true;
                g_changed.notify_all();
            }
            entry<ls::ResetFn>(bench.lenovo_, ls::kReset)();
        });

    // A google bind from the user-center page polls for the authorisation's outcome.
    bench.channel("channel_quick_login", 1);
    scenario(
        bench, "a web authorisation polling", runs,
        [&](VenlarkSDKApiTable* api) {
            if (!bench.login(api)) return false;
            vs::Step bind;
            bind.slot = 2;
            bind.args = {u"bind", u"google", u"{}", u""};
            entry<vs::SetNextScriptFn>(bench.ui_, vs::kSetNextScript)(&bind, 1);
            const int polls = g_polls.load();
            // The page that binds closes itself; a second one stays open.
            return bench.open_page(api, false) && bench.open_page(api, false) &&
                   wait_until([&] { return g_polls.load() > polls; });
        },
        [] {});

    // The QQ hall's session check (30028) in the heartbeat's tick against a server that stalls.
    // The hall's own watchdog checks only half an hour after its first tick, so this one runs in
    // the library built into the bench: a channel whose tick makes the real check at once.
    {
        // The request time-out bounds what a stalled check costs until the heartbeat ends it.
        TestPlatform platform(5);
        platform.https().setHandler([](const RecordedRequest&) {
            ++g_sessionChecks;
            ScriptedReply reply = ScriptedReply::text("{}");
            reply.stall = true;
            return reply;
        });
        struct SessionCheckTick final : InertChannel {
            std::atomic<bool> checked{false};
            int Channel_OnTick(bool, int64_t) override {
                if (!checked.exchange(true)) {
                    Venlark_LoginAuth::CheckQQGameSession(L"BENCH-OPENID", L"BENCH-OPENKEY");
                }
                return 0;
            }
        };
        static SessionCheckTick tick;
        const uint64_t uiFolder = venlark::platform::add_dll_directory(bench.bin().string());
        venlark_testing::set_heartbeat_second(10ms);
        std::vector<double> ms;
        int failed = 0;
        for (int i = 0; i < runs; ++i) {
            venlark_draw_session_key();
            mSdkContext.mInitInfo().praseToBaseInfo(DataHelper::Utf8ToWide(
                R"({"status":"1","errorCode":"0","data":{"sessionId":"BENCH-S","initInfo":{)"
                R"("ucenterEntryUrl":")" +
                platform.https().baseUrl() + R"(/entry","heartBeatInterval":"5"}}})"));
            tick.checked = false;
            // A name of no adapter: the channel counts as loaded again, and stays the tick.
            Venlark_Channels_Manage::Load(L"bench_session_check_tick");
            p_channel_sdk_interface.store(&tick);
            mTaskSystemStarted.store(true);
            init_task_system();
            mSdkContext.mAccountHeartBeat().startHeartbeat();
            const int checks = g_sessionChecks.load();
            const int opened = entry<vs::OpenCountFn>(bench.ui_, vs::kOpenCount)();
            open_user_center_page();
            const bool ready =
                entry<vs::WaitOpensFn>(bench.ui_, vs::kWaitOpens)(opened + 1, 10000) != 0 &&
                wait_until([&] { return g_sessionChecks.load() > checks; });
            const auto begin = clock_type::now();
            Venlark_OnApplicationQuit();
            const double took =
                std::chrono::duration<double, std::milli>(clock_type::now() - begin).count();
            if (ready) {
                ms.push_back(took);
            } else {
                ++failed;
            }
            bench.reset_ui();
        }
        print("a QQ-hall session check stalled in the heartbeat tick (request time-out 5 s)",
              figures(ms), failed);
        venlark_testing::set_heartbeat_second(0ms);
        p_channel_sdk_interface.store(nullptr);
        venlark::platform::remove_dll_directory(uiFolder);
    }
    return 0;
}
