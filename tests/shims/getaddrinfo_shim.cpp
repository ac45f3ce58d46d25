// A getaddrinfo that stalls for chosen host names, preloaded into host processes to stand for
// a system whose name lookup hangs. VENLARK_STALL_HOSTS names the hosts (comma-separated),
// VENLARK_STALL_MS how long each lookup of them sleeps; afterwards they resolve to 127.0.0.1.
// Every other name goes straight to the system's lookup.
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::atomic<int> g_stalled{0};
std::atomic<int> g_started{0};

using GetaddrinfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetaddrinfoFn next_getaddrinfo() {
    static GetaddrinfoFn next = reinterpret_cast<GetaddrinfoFn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

bool stalls(const char* node) {
    const char* hosts = std::getenv("VENLARK_STALL_HOSTS");
    if (node == nullptr || hosts == nullptr) return false;
    std::string list = std::string(",") + hosts + ",";
    return list.find("," + std::string(node) + ",") != std::string::npos;
}

void sleep_ms(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const addrinfo* hints, addrinfo** res) {
    GetaddrinfoFn next = next_getaddrinfo();
    if (next == nullptr) return EAI_SYSTEM;
    if (!stalls(node)) return next(node, service, hints, res);
    ++g_started;
    ++g_stalled;
    const char* ms = std::getenv("VENLARK_STALL_MS");
    sleep_ms(ms != nullptr ? std::atol(ms) : 10000);
    --g_stalled;
    return next("127.0.0.1", service, hints, res);
}

// Lookups of stalled names sleeping now, and started so far: what a host waits for.
__attribute__((visibility("default"))) int venlark_shim_stalled_lookups(void) {
    return g_stalled.load();
}
__attribute__((visibility("default"))) int venlark_shim_started_lookups(void) {
    return g_started.load();
}
}
