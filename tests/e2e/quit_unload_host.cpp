// A game that quits while a platform library still holds something of the library's, then
// unloads it and goes on until that library lets go, and returns from main. It runs from a
// folder with the library and the stand-in platform libraries side by side, against the
// platform server of the test that started it. The stand-ins are never reset before the unload.
//
//   quit_unload_host <bin folder> <resource folder> <mode>
//   modes: page-released     quick login, the user-center page open; the UI library ends it
//                            soon after "close"
//          page-held-exit    the same, but the UI library ends it only at its own teardown at
//                            exit
//          page-held-close   the same, but the UI library ends it 2.5 s after "close"; the host
//                            waits for that after the unload
//          lenovo-slow-fail  the Lenovo channel with a service page open; the login fails and
//                            the game's login-fail callback takes 1.5 s; quit while it runs
//          360-held-pay      the 360 channel with a service page open; the engine holds each pay
//                            for 3 s; a second Pay while the first is held; quit while both are
// It writes "QUIT_MS <n>" (the quit's duration), "MAPPED <0|1>" (the library after its
// unload), "HELD <line>" for each level-0 line that names what was still held, and "DONE"; any
// failure goes to stderr with exit status 3.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostText.h"
#include "tests/standins/gameengine360_control.h"
#include "tests/standins/pcgamesdk_control.h"
#include "tests/standins/venlark_sdk_ui_control.h"
#include "venlark_sdk.h"

namespace vs = venlark_ui_standin;
namespace ls = lenovo_standin;
namespace es = engine360_standin;
using namespace std::chrono_literals;

namespace {

std::string g_mode;
std::mutex g_mutex;
std::condition_variable g_changed;
int g_loginSuccesses = 0;
int g_loginFailsEntered = 0;
int g_loginFailsLeft = 0;
std::vector<std::string> g_heldLines;

void on_log(int level, const VenlarkChar* text, int length) {
    const std::string line = host_utf8(text, length);
    if (level != 0 || line.find("still held") == std::string::npos) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_heldLines.push_back(line);
}
void on_login_success(const VenlarkChar*, int, const VenlarkChar*, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_loginSuccesses;
    g_changed.notify_all();
}
// A game that shows a message box: the callback takes its time.
void on_login_fail(int, const VenlarkChar*, int) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_loginFailsEntered;
        g_changed.notify_all();
    }
    if (g_mode == "lenovo-slow-fail") std::this_thread::sleep_for(1500ms);
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_loginFailsLeft;
    g_changed.notify_all();
}

template <typename Predicate>
bool wait_for(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, timeout, predicate);
}

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "quit_unload_host: " << why << std::endl;
    std::_Exit(3);
}

template <typename Fn>
Fn entry(void* library, const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) fail(std::string("missing ") + name);
    return fn;
}

void* load(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(dlerror());
    return library;
}

bool sdk_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libvenlark_sdk_base.so") != std::string::npos) return true;
    }
    return false;
}

std::u16string u16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

int pay(VenlarkSDKApiTable* api) {
    return api->Venlark_Pay(u"gem-60", u"600", u"CNY", u"60 gems", u"1", u"gems", u"",
                            u"{\"roleID\":\"R-1\",\"rolelv\":\"1\",\"roleviplv\":\"0\","
                            u"\"roleName\":\"Hero\",\"serverID\":\"S-1\","
                            u"\"gameServerName\":\"One\",\"Params\":\"p\"}");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) fail("usage: <bin folder> <resource folder> <mode>");
    const std::string bin = argv[1];
    const std::string resources = argv[2];
    g_mode = argv[3];
    const bool pageMode = g_mode.rfind("page-", 0) == 0;
    const bool lenovo = g_mode == "lenovo-slow-fail";
    const bool engine360 = g_mode == "360-held-pay";

    // The host's own handles on the stand-ins, for its control calls; the library loads the
    // same files from its folder.
    void* ui = load(bin + "/libvenlark_sdk_ui.so");
    void* lenovoSdk = lenovo ? load(bin + "/libPCGameSDK.so") : nullptr;
    void* engine = engine360 ? load(bin + "/lib360GameEngine64.so") : nullptr;
    if (g_mode == "page-held-exit") entry<vs::SetReleaseDelayFn>(ui, vs::kSetReleaseDelay)(-1);
    if (g_mode == "page-held-close") entry<vs::SetReleaseDelayFn>(ui, vs::kSetReleaseDelay)(2500);
    if (engine360) entry<es::HoldPaysForFn>(engine, es::kHoldPaysFor)(3000);
    if (lenovo) {
        const std::u16string failure = u"{\"data\":{\"result\":\"false\",\"reason\":\"no\"}}";
        entry<ls::PushReplyFn>(lenovoSdk, ls::kPushReply)(failure.c_str(), 0);
    }

    void* sdk = load(bin + "/libvenlark_sdk_base.so");
    auto init = entry<VenlarkInitFn>(sdk, "Venlark_Init");
    auto quit = entry<VenlarkQuitFn>(sdk, "Venlark_OnApplicationQuit");

    static VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.interfaceVersion = 1;
    table.logCallback = on_log;
    table.onLoginSuccess = on_login_success;
    table.onLoginFail = on_login_fail;
    const std::u16string options = u16(R"({"resourcePath":")" + resources +
                                       R"(","persistentDataPath":")" + resources + R"(/data"})");
    VenlarkSDKApiTable* api = init(u"1", u"1.0", u"quit-host", options.c_str(), &table);
    if (api == nullptr || api == VENLARK_INIT_REFUSED) fail("Venlark_Init failed");

    auto waitOpens = entry<vs::WaitOpensFn>(ui, vs::kWaitOpens);
    if (pageMode) {
        api->Venlark_Login(0);
        if (!wait_for([] { return g_loginSuccesses > 0; })) fail("no login");
        api->Venlark_GoCenter();
    } else {
        api->EnterServiceQuestion();
    }
    if (waitOpens(1, 10000) == 0) fail("no page opened");

    if (lenovo) {
        api->Venlark_Login(0);
        if (!wait_for([] { return g_loginFailsEntered > 0; })) fail("no login failure");
    }
    if (engine360) {
        api->Venlark_Login(0);
        if (!wait_for([] { return g_loginSuccesses > 0; })) fail("no login");
        if (pay(api) != 0) fail("the first Pay was refused");
        if (entry<es::WaitPaysFn>(engine, es::kWaitPays)(1, 10000) == 0) fail("no pay in engine");
        // The first is held in the engine: the second still gets its order and reaches it.
        if (pay(api) != 0) fail("the second Pay was refused");
        if (entry<es::WaitPaysFn>(engine, es::kWaitPays)(2, 10000) == 0) {
            fail("the second pay did not reach the engine while the first was held");
        }
    }

    const auto begin = std::chrono::steady_clock::now();
    quit();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    std::cout << "QUIT_MS " << took.count() << std::endl;
    if (dlclose(sdk) != 0) fail("dlclose failed");
    std::cout << "MAPPED " << (sdk_mapped() ? 1 : 0) << std::endl;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string& line : g_heldLines) std::cout << "HELD " << line << std::endl;
    }

    // What the platform library still held returns into the library now.
    if (g_mode == "page-held-close" &&
        entry<vs::WaitClosedFn>(ui, vs::kWaitClosed)(0, 10000) == 0) {
        fail("the page never ended");
    }
    if (lenovo) {
        if (!wait_for([] { return g_loginFailsLeft > 0; })) fail("the callback never left");
        if (entry<ls::WaitCallbacksFn>(lenovoSdk, ls::kWaitCallbacks)(1, 10000) == 0) {
            fail("the Lenovo callback never returned");
        }
    }
    if (engine360 && entry<es::WaitPaysReturnedFn>(engine, es::kWaitPaysReturned)(2, 10000) == 0) {
        fail("the engine's pays never returned");
    }
    std::cout << "DONE" << std::endl;
    // The stand-ins are torn down with the process, after this return.
    return 0;
}
