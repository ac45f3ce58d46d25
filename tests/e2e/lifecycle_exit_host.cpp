// A game that ends in the ways games do: it loads the library, starts it against the folder it
// is given, and then either ends its process without quitting (exit(), or a return from main)
// or quits from inside a callback on one of the library's threads (or its own) and unloads.
// The test that runs it judges only how the process ended.
//
//   lifecycle_exit_host <library> <resource folder> <mode> [<ui library folder>]
//   modes: exit, return             wait for a line on stdin, then exit(0) / return 0
//          exit-page                open a page through the UI library first, then as exit
//          quit-on-game             quit inside the INIT failure that comes on this thread
//          quit-on-pool             quit inside the INIT success, on a pool worker
//          quit-on-update           quit inside a log line of a held-back task
// It writes "READY" once started, and "QUIT" once a quit inside a callback returned.
#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/PlatformLoader.h"
#include "tests/standins/venlark_sdk_ui_control.h"
#include "venlark_sdk.h"

namespace {

std::string g_mode;
VenlarkQuitFn g_quit = nullptr;
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_quitDone = false;
bool g_callbackLeft = false;

std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Quits once, from the calling callback, then lingers as a slow game callback would, so that
// the unload on the main thread overlaps the rest of the callback.
void quit_inside_callback() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_quitDone) return;
    }
    g_quit();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_quitDone = true;
    }
    g_cv.notify_all();
    if (g_mode != "quit-on-game") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callbackLeft = true;
    g_cv.notify_all();
}

bool library_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libvenlark_sdk_base.so") != std::string::npos) return true;
    }
    return false;
}

void on_log(int, const VenlarkChar*, int) {
    if (g_mode == "quit-on-update" && thread_name() == "venlark-update") quit_inside_callback();
}
void on_init_success() {
    if (g_mode == "quit-on-pool") quit_inside_callback();
}
void on_init_fail(int, const VenlarkChar*, int) {
    if (g_mode == "quit-on-game") quit_inside_callback();
}

std::u16string u16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

int fail(const std::string& why) {
    std::cerr << "lifecycle_exit_host: " << why << std::endl;
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: <library> <resource folder> <mode> [<ui folder>]");
    const std::string resources = argv[2];
    g_mode = argv[3];

    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(dlerror());
    auto init = reinterpret_cast<VenlarkInitFn>(dlsym(handle, "Venlark_Init"));
    g_quit = reinterpret_cast<VenlarkQuitFn>(dlsym(handle, "Venlark_OnApplicationQuit"));
    if (init == nullptr || g_quit == nullptr) return fail("exports missing");

    void* ui = nullptr;
    if (g_mode == "exit-page") {
        if (argc < 5) return fail("exit-page needs the UI library folder");
        venlark::platform::add_dll_directory(argv[4]);
        const std::string path = std::string(argv[4]) + "/libvenlark_sdk_ui.so";
        ui = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (ui == nullptr) return fail(dlerror());
    }

    static VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.interfaceVersion = 1;
    table.logCallback = on_log;
    table.onInitSuccess = on_init_success;
    table.onInitFail = on_init_fail;
    const std::u16string options = u16(R"({"resourcePath":")" + resources +
                                       R"(","persistentDataPath":")" + resources + R"(/data"})");
    VenlarkSDKApiTable* api = init(u"1", u"1.0", u"exit-host", options.c_str(), &table);
    if (api == nullptr || api == VENLARK_INIT_REFUSED) return fail("Venlark_Init failed");
    std::cout << "READY" << std::endl;

    if (g_mode.rfind("quit-on-", 0) == 0) {
        if (g_mode == "quit-on-update") {
            api->Venlark_SetTraceLog(true);
            api->Venlark_Login(1);  // held back until INIT succeeded, then run by the scheduler
        }
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_quitDone; })) {
            return fail("no callback came");
        }
        lock.unlock();
        std::cout << "QUIT" << std::endl;
        if (dlclose(handle) != 0) return fail("dlclose failed");
        if (library_mapped()) return fail("the library is still mapped after its unload");
        // The callback's thread returns into the library once the game's callback is done:
        // give it the time to do so before the process ends.
        lock.lock();
        if (!g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_callbackLeft; })) {
            return fail("the callback never returned");
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
    }

    if (ui != nullptr) {
        api->Open_Web_Browser(u"https://pages.example/center", u"{\"cef_browser\":\"1\"}", nullptr);
        auto waitOpens = reinterpret_cast<venlark_ui_standin::WaitOpensFn>(
            dlsym(ui, venlark_ui_standin::kWaitOpens));
        if (waitOpens == nullptr || waitOpens(1, 10000) == 0) return fail("no page opened");
        std::cout << "PAGE" << std::endl;
    }

    // The test says when the work it wants in flight is under way.
    std::string line;
    std::getline(std::cin, line);
    if (g_mode == "return") return 0;
    std::exit(0);
}
