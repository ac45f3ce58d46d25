// A game as the QQ game hall starts it: "id=.. key=.. pfkey=.. port=.." on its command line.
// It loads the shared library with dlopen, starts it on its main thread and pumps that thread's
// message queue, and reports every callback on stdout, one line each:
//   slot<N> <thread> <fields...>      thread is "init" for the thread that called Venlark_Init
//   debug <line>                      the library's debugger output
// It obeys commands on stdin, one a line:
//   spreads <key> <json>   flood <key> <json>   window   login   reinit   quit
//   unload (dlclose without quit, as a game that just ends)
// The resource folder comes in VENLARK_QQ_RESOURCE; VENLARK_QQ_NOPUMP=1 never pumps.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformWindows.h"
#include "tests/e2e/HostProcess.h"
#include "tests/e2e/HostText.h"
#include "venlark_sdk.h"

// Present under LeakSanitizer only.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

std::thread::id g_initThread;
std::mutex g_out;
std::atomic<bool> g_quit{false};

std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        char32_t v = c;
        size_t n = 1;
        if (c >= 0xF0) {
            v = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            v = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            v = c & 0x1F;
            n = 2;
        }
        for (size_t k = 1; k < n && i + k < text.size(); ++k) v = (v << 6) | (text[i + k] & 0x3F);
        i += n;
        if (v >= 0x10000) {
            v -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(v);
        }
    }
    return out;
}

std::string thread_tag() {
    if (std::this_thread::get_id() == g_initThread) return "init";
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name[0] != '\0' ? name : "other";
}

void emit(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void on_log(int level, const char16_t* text, int length) {
    emit("log " + std::to_string(level) + " " + host_utf8(text, length));
}
void on_pay(int code, const char16_t* a, int la, const char16_t* b, int lb) {
    emit("slot3 " + thread_tag() + " " + std::to_string(code) + " " + host_utf8(a, la) + "|" +
         host_utf8(b, lb));
}
void on_exit_notice(int code, const char16_t* a, int la) {
    emit("slot11 " + thread_tag() + " " + std::to_string(code) + " " + host_utf8(a, la));
}
void on_spreads(const char16_t* data, int ld, const char16_t* key, int lk) {
    emit("slot15 " + thread_tag() + " " + host_utf8(key, lk) + " " + host_utf8(data, ld));
}
void on_init_result(const char16_t* json, int length) {
    emit("slot2 " + thread_tag() + " " + host_utf8(json, length));
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The next whole line of stdin, or empty when none is ready.
bool read_command(std::string& pending, std::string& line) {
    pollfd fd{0, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0) {
        char buffer[4096];
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            line = "quit";
            return true;
        }
        pending.append(buffer, static_cast<size_t>(n));
    }
    size_t end = pending.find('\n');
    if (end == std::string::npos) return false;
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return true;
}

}  // namespace

int main() {
    g_initThread = std::this_thread::get_id();
    const std::string resource = env("VENLARK_QQ_RESOURCE");
    const bool pump = env("VENLARK_QQ_NOPUMP") != "1";
    venlark::platform::set_debug_output_recorder([](const std::string& line) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        emit("debug " + text);
    });
    const VpWindow window = venlark_platform_register_window(0);

    std::thread([] {}).join();
    const size_t baseline = thread_count();
    void* handle = dlopen(VENLARK_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        emit(std::string("error dlopen ") + dlerror());
        return 2;
    }
    auto init = reinterpret_cast<VenlarkInitFn>(dlsym(handle, "Venlark_Init"));
    auto quit = reinterpret_cast<VenlarkQuitFn>(dlsym(handle, "Venlark_OnApplicationQuit"));

    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.interfaceVersion = 1;
    table.logCallback = &on_log;
    table.onInitResult = &on_init_result;
    table.onPayResult = &on_pay;
    table.onExitNotice = &on_exit_notice;
    table.onChannelSpreadsResult = &on_spreads;
    const std::u16string options = utf16(R"({"resourcePath":")" + resource +
                                         R"(","persistentDataPath":")" + resource + R"(/data"})");
    VenlarkSDKApiTable* api = init(u"1", u"1.0", u"qq", options.c_str(), &table);
    if (api == nullptr || api == VENLARK_INIT_REFUSED) {
        emit("error init");
        return 3;
    }
    emit("started");

    std::vector<std::thread> flooders;
    std::atomic<bool> flooding{true};
    std::string pending, line;
    bool skipQuit = false;
    for (;;) {
        if (pump) {
            venlark_platform_pump_messages(10);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!read_command(pending, line)) continue;
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const size_t split = rest.find(' ');
        const std::u16string key = utf16(rest.substr(0, split));
        const std::u16string json = utf16(split == std::string::npos ? "" : rest.substr(split + 1));
        if (command == "spreads") {
            api->Venlark_Channel_Spreads(key.c_str(), json.c_str());
            emit("done spreads");
        } else if (command == "flood") {
            // Sends from another thread while the host goes on.
            flooders.emplace_back([api, key, json, &flooding] {
                while (flooding.load()) api->Venlark_Channel_Spreads(key.c_str(), json.c_str());
            });
            emit("done flood");
        } else if (command == "window") {
            emit("window visible=" + std::to_string(venlark_platform_window_visible(window)) +
                 " topmost=" + std::to_string(venlark_platform_window_topmost(window)));
        } else if (command == "login") {
            api->Venlark_Login(1);
            emit("done login");
        } else if (command == "reinit") {
            api = init(u"1", u"1.0", u"qq", options.c_str(), &table);
            emit("done reinit");
        } else if (command == "quit") {
            break;
        } else if (command == "unload") {
            skipQuit = true;
            break;
        }
    }

    const auto before = std::chrono::steady_clock::now();
    if (!skipQuit) quit();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - before)
                          .count();
    flooding = false;
    for (auto& t : flooders) t.join();
    emit("quit_ms " + std::to_string(took));
    // Whatever is still queued for this thread must not reach the game any more.
    for (int i = 0; i < 20 && pump; ++i) venlark_platform_pump_messages(5);
    emit("pumped after quit");
    // The leak check runs while the library is still mapped: the message dispatcher keeps its
    // tables for the life of the process on purpose, and once the library is gone no pointer
    // reaches them any more.
    if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
    const int closed = dlclose(handle);
    emit("unloaded " + std::to_string(closed) + " mapped=" + std::to_string(library_mapped()) +
         " threads_left=" + std::to_string(thread_count() - baseline));
    venlark::platform::set_debug_output_recorder(nullptr);
    return 0;
}
