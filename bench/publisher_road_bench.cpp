// The main road of the default channel on loopback, through the shared library as a game loads
// it: Init to slot 6 (INIT, device id, quick login), Pay to slot 21 (the charge order and the
// pay page), RSS and threads after the road and after 100, 1,000 and 5,000 Login/Logout cycles,
// and the CPU of the idle logged-in library next to a bare thread that wakes every 5 ms. Prints
// figures only. The platform server runs in a child process, so that the figures are the game's
// process alone: the library, its threads and their allocator caches.
//
// VENLARK_BENCH_CYCLES (default 5000) and VENLARK_BENCH_SECONDS (default 10) shorten the run.
#include <dlfcn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bench/BenchCpu.h"
#include "include/venlark_sdk.h"
#include "tests/support/PlatformTestServer.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPki.h"

using namespace venlark_test;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using venlark_bench::bare_thread_cpu;
using venlark_bench::cpu_seconds;

// Given both to the test server and to the library through sdk.cfg. The two must agree, or neither
// side could open the other's envelopes.
const EnvelopeKeys kKeys{"benchDe8", "bench-MasterKey6"};

// Guards g_slots, so the callbacks may arrive on any thread while main waits.
std::mutex g_mutex;
std::condition_variable g_changed;
// Calls seen so far, indexed by slot number. The index is not checked; the callbacks below use 2
// to 21, which fits in 32 entries.
int g_slots[32] = {};

// Counts the call under the lock and wakes the waiting thread, which then tests its own condition
// again.
void seen(int slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_slots[slot];
    g_changed.notify_all();
}
int count(int slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_slots[slot];
}
// Waits for a running total, not for the next event, so a callback that came before the wait is
// not missed. The totals are never reset: callers must ask for the total they expect. Returns
// false if the deadline passes first.
bool wait_count(int slot, int atLeast, std::chrono::seconds deadline = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, deadline, [&] { return g_slots[slot] >= atLeast; });
}

// Counted only; main takes slot 2 as the sign that Init has finished.
void on_init_success() {
    seen(4);
}
void on_init_result(const char16_t*, int) {
    seen(2);
}
void on_login_success(const char16_t*, int, const char16_t*, int) {
    seen(6);
}
// Nothing waits for this slot. Its count is printed when the road breaks, to show whether a login
// was refused or simply never answered.
void on_login_fail(int, const char16_t*, int) {
    seen(8);
}
void on_logout() {
    seen(9);
}
void on_show_ui(int, const char16_t*, int) {
    seen(21);
}

// Resident memory of the whole process. A line such as "VmRSS:   5120 kB" gives 5120, as atol
// skips the blanks and stops at the unit. Returns -1 when there is no such line.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}
// Linux lists one entry per thread of this process here, so main and the threads of the test
// server count too.
size_t threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}
double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

ScriptedReply serve(const std::string& base, const RecordedRequest& r) {
    const std::string id = r.bodyMember("interfaceId");
    if (r.path == "/statistics/upload") {
        return ScriptedReply::text(kRoadStatisticsConfig);
    }
    if (id == "0015") {
        return ScriptedReply::text(road_init_reply(base).dump());
    }
    if (id == "0052") return ScriptedReply::text(road_device_reply("BENCH-D-01"));
    if (id == "0003") {
        return ScriptedReply::text(road_quick_login_reply("BENCH-T", "b").dump());
    }
    if (road_billing_interface(r) == "0002") {
        return ScriptedReply::text(
            R"({"common":{"status":"0","reset":"21000","desc":"ok"},"options":{"orderId":"O",)"
            R"("currencyPrice":"6","shortOrderId":"S","chargeType":"2","combinePrice":"6",)"
            R"("data":{"driver_url":")" +
            base + R"(/driver","pay_url":")" + base + R"(/pay"}}})");
    }
    return ScriptedReply::text(R"({"status":"0","reset":"1000","desc":"ok"})");
}

// The platform server in a child process, started before this process has any thread. The
// child writes its base URL and serves until the parent closes its end of the pipe.
class ServerProcess {
  public:
    explicit ServerProcess(PlatformTestServer::Options options) {
        int urlPipe[2];
        int alivePipe[2];
        if (pipe(urlPipe) != 0 || pipe(alivePipe) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(urlPipe[0]);
            close(alivePipe[1]);
            serve_until_parent_ends(std::move(options), urlPipe[1], alivePipe[0]);
        }
        close(urlPipe[1]);
        close(alivePipe[0]);
        alive_ = alivePipe[1];
        char buffer[256];
        ssize_t n;
        while ((n = read(urlPipe[0], buffer, sizeof buffer)) > 0) base_.append(buffer, n);
        close(urlPipe[0]);
    }
    ~ServerProcess() { stop(); }
    const std::string& baseUrl() const { return base_; }
    void stop() {
        if (alive_ >= 0) close(alive_);
        alive_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    [[noreturn]] static void serve_until_parent_ends(PlatformTestServer::Options options,
                                                     int urlOut, int aliveIn) {
        {
            PlatformTestServer server(options);
            const std::string base = server.baseUrl();
            server.setHandler([base](const RecordedRequest& r) { return serve(base, r); });
            (void)!write(urlOut, base.data(), base.size());
            close(urlOut);
            pollfd parent{aliveIn, POLLIN, 0};
            // What the server keeps of each request is dropped as it goes.
            while (poll(&parent, 1, 200) == 0) server.clearRequests();
            server.stop();
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int alive_ = -1;
    std::string base_;
};

}  // namespace

int main() {
    int cycles = 5000;
    double seconds = 10.0;
    if (const char* env = std::getenv("VENLARK_BENCH_CYCLES")) cycles = std::atoi(env);
    if (const char* env = std::getenv("VENLARK_BENCH_SECONDS")) seconds = std::atof(env);

    TempFolder folder("venlark-bench-road");
    TestPki pki(folder.path(), "bench");
    const PemFiles cert = pki.issueServerCert("platform");
    PlatformTestServer::Options options;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    options.keys = kKeys;
    ServerProcess server(options);
    const std::string base = server.baseUrl();
    if (base.empty()) {
        std::fprintf(stderr, "the platform server did not start\n");
        return 1;
    }

    const fs::path res = folder.path() / "res";
    fs::create_directories(res / "data");
    std::ofstream(res / "prop.cfg") << "";
    std::ofstream(res / "venlark.cfg")
        << "initUrl=" << base << "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n"
        << "initStatisticsUrl=" << base << "/statistics/upload\n";
    std::ofstream(res / "sdk.cfg")
        << "channel_sdk_name=channel_quick_login\n"
        << "PlatformInterfaceVersion=1\nEnableProtocolPrompt=0\n"
        << "CaFile=" << pki.caFile() << "\nEnvelopeDesKey=" << kKeys.desKey
        << "\nEnvelopeMasterKey=" << kKeys.masterKey << "\n";

    const size_t threadsBefore = threads();
    const long rssBefore = rss_kib();
    void* sdk = dlopen(VENLARK_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (sdk == nullptr) {
        std::fprintf(stderr, "cannot load the library: %s\n", dlerror());
        return 1;
    }
    auto init = reinterpret_cast<VenlarkInitFn>(dlsym(sdk, "Venlark_Init"));
    auto quit = reinterpret_cast<VenlarkQuitFn>(dlsym(sdk, "Venlark_OnApplicationQuit"));
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.interfaceVersion = 1;
    table.onInitSuccess = on_init_success;
    table.onInitResult = on_init_result;
    table.onLoginSuccess = on_login_success;
    table.onLoginFail = on_login_fail;
    table.onLogout = on_logout;
    table.onShowGameUI = on_show_ui;
    const std::string json = R"({"resourcePath":")" + res.string() + R"(","persistentDataPath":")" +
                             (res / "data").string() + "\"}";
    const std::u16string wide(json.begin(), json.end());

    // A broken road still quits and unloads, so that no library thread outlives main.
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s (slot 8 x%d)\n", what, count(8));
        quit();
        dlclose(sdk);
        server.stop();
        return 1;
    };
    const auto start = clock_type::now();
    VenlarkSDKApiTable* api = init(u"1", u"1.0", u"bench", wide.c_str(), &table);
    if (api == nullptr || api == VENLARK_INIT_REFUSED || !wait_count(2, 1)) {
        return fail("Init did not succeed");
    }
    const double initMs = ms_since(start);
    api->Venlark_Login(0);
    if (!wait_count(6, 1)) return fail("the login did not succeed");
    const double loginMs = ms_since(start);
    api->Venlark_SetGameInfo(2,
                             u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"0\","
                             u"\"roleName\":\"H\",\"serverID\":\"S\",\"gameServerName\":\"G\"}");
    const auto payStart = clock_type::now();
    api->Venlark_Pay(u"p", u"6", u"CNY", u"gems", u"1", u"d", u"",
                     u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"0\",\"roleName\":\"H\","
                     u"\"serverID\":\"S\",\"gameServerName\":\"G\",\"Params\":\"\"}");
    if (!wait_count(21, 1)) return fail("no pay page");
    const double payMs = ms_since(payStart);
    std::printf("Init to slot 2: %.1f ms; Init to slot 6 (INIT, device id, quick login): %.1f ms\n",
                initMs, loginMs);
    std::printf("Pay to slot 21 (charge order, pay page): %.1f ms\n", payMs);
    std::printf("after the road: RSS %ld KiB (+%ld), threads %zu (+%zu)\n", rss_kib(),
                rss_kib() - rssBefore, threads(), threads() - threadsBefore);

    // Growth that goes on between the later marks would be memory that every cycle keeps.
    // Growth that levels off is the allocator's caches of the library's threads (per-thread
    // arenas and caches; run with GLIBC_TUNABLES=glibc.malloc.arena_max=1:
    // glibc.malloc.tcache_count=0 to see the library's own share alone).
    const auto cyclesStart = clock_type::now();
    const long rssAfterRoad = rss_kib();
    long rssAtMark = rssAfterRoad;
    int markAt = 0;
    int done = 0;
    for (int i = 0; i < cycles; ++i) {
        api->Venlark_Logout(0);
        if (!wait_count(9, i + 1)) break;
        api->Venlark_Login(0);
        if (!wait_count(6, i + 2)) break;
        ++done;
        if (done == 100 || done == 1000 || done == 5000 || done == cycles) {
            const long rss = rss_kib();
            std::printf(
                "after %d Login/Logout cycles (%.2f ms each): RSS %ld KiB (%+ld since the road, "
                "%+ld since %d cycles), threads %zu (+%zu)\n",
                done, ms_since(cyclesStart) / done, rss, rss - rssAfterRoad, rss - rssAtMark,
                markAt, threads(), threads() - threadsBefore);
            rssAtMark = rss;
            markAt = done;
        }
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double idle = cpu_seconds() - before;
    const double bare = bare_thread_cpu(seconds);
    std::printf("idle logged-in library over %.0f s: %.1f ms CPU; a bare 5 ms thread: %.1f ms\n",
                seconds, idle * 1000, bare * 1000);

    const auto quitStart = clock_type::now();
    quit();
    std::printf("quit: %.1f ms\n", ms_since(quitStart));
    dlclose(sdk);
    server.stop();
    return done == cycles ? 0 : 1;
}
