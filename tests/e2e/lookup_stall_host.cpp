// A game process that quits while its INIT exchange is stuck in one phase, then unloads the
// library and ends. Run by lookup_stall_test with the getaddrinfo shim preloaded.
//   lookup_stall_host lookup|lookup-wakes|connect|reply
// Exits 0 when quit returned in time, the library unloaded and no thread of it stayed. With
// lookup-wakes it then waits for the lookup to come back on libcurl's thread after the unload.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/HostProcess.h"
#include "tests/support/PlatformTestServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPki.h"
#include "venlark_sdk.h"

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts the library against a platform whose INIT exchange hangs in a chosen phase, waits until
// that phase is reached, then times quit and checks that the unload leaves no mapping and no
// unexpected thread. The mode picks an init URL and a matching inFlight probe: a host name that
// stalls, a listener that answers no SYN, or a server that holds its reply. The config files are
// written before init, which is told their folder in its JSON options. Server and listener live in
// an inner scope, so their threads and sockets are gone before the final thread count.
const EnvelopeKeys kKeys{"e2eDesK8", "e2e-MasterKey-16"};
constexpr const char* kStalledHost = "stall.venlark.test";

int fail(const std::string& why) {
    std::fprintf(stderr, "lookup_stall_host: %s\n", why.c_str());
    return 1;
}

// Looks the function up among the symbols global to the process, where a preloaded shim is found.
// -1 means that there is no shim, which differs from 0, a shim with no lookup asleep.
int shim_value(const char* name) {
    auto fn = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, name));
    return fn != nullptr ? fn() : -1;
}

// True when this process has a connection to `port` still waiting for the SYN's answer.
bool syn_sent_to(int port) {
    // /proc/net/tcp writes ports as four uppercase hex digits, so port 8080 is searched for as
    // ":1F90".
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    // Skips the row of column titles.
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 02 is SYN_SENT. The filler of FullListener goes to the same port but is already
        // established, so its row does not match.
        if (state == "02" && remote.size() >= 5 && remote.substr(remote.size() - 5) == wanted) {
            return true;
        }
    }
    return false;
}

// Tests the condition before looking at the clock, so one that already holds succeeds even with a
// deadline of zero. The condition runs about every 10 ms and should be cheap.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A listener whose queue is full: the next connection's SYN goes unanswered.
struct FullListener {
    int listenFd = -1;
    int filler = -1;
    int port = 0;
    FullListener() {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd, 0);
        socklen_t length = sizeof address;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        // The address was bound with port 0, so the kernel chose a free one; the number is known
        // only after getsockname.
        port = ntohs(address.sin_port);
        // On Linux a backlog of 0 still admits one waiting connection. The filler takes that place
        // and is never accepted, so it must stay open as long as the listener is meant to be full.
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~FullListener() {
        ::close(filler);
        ::close(listenFd);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: lookup_stall_host lookup|lookup-wakes|connect|reply");
    const std::string mode = argv[1];
    const bool lookup = mode == "lookup" || mode == "lookup-wakes";
    if (lookup && shim_value("venlark_shim_stalled_lookups") < 0) {
        return fail("the getaddrinfo shim is not preloaded");
    }
    // Starts and joins one thread first, so that anything the runtime keeps from a first thread
    // start is already part of the baseline.
    std::thread([] {}).join();
    const size_t baseline = thread_count();
    {
        TempFolder folder("venlark-lookup-stall");
        TestPki pki(folder.path(), "stall");
        PemFiles cert = pki.issueServerCert("platform");
        PlatformTestServer::Options options;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        options.keys = kKeys;
        PlatformTestServer server(options);
        ScriptedReply stall = ScriptedReply::text("");
        // This matters in reply mode only; in the other modes the exchange hangs before a request
        // is sent.
        stall.stallBeforeReply = true;
        server.setHandler([&](const RecordedRequest&) { return stall; });
        FullListener full;

        std::string initUrl;
        std::function<bool()> inFlight;
        if (lookup) {
            initUrl = "https://" + std::string(kStalledHost) + ":" + std::to_string(server.port());
            inFlight = [] { return shim_value("venlark_shim_stalled_lookups") > 0; };
        } else if (mode == "connect") {
            initUrl = "https://127.0.0.1:" + std::to_string(full.port);
            inFlight = [&] { return syn_sent_to(full.port); };
        } else if (mode == "reply") {
            initUrl = server.baseUrl();
            // A recorded request shows that connection and TLS handshake are done and only the
            // answer is outstanding.
            inFlight = [&] { return server.requestCount() > 0; };
        } else {
            return fail("unknown mode " + mode);
        }
        const fs::path res = folder.path() / "game";
        fs::create_directories(res / "data");
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before init runs.
        std::ofstream(res / "prop.cfg") << "";
        std::ofstream(res / "sdk.cfg")
            << "CaFile=" << pki.caFile() << "\nEnvelopeDesKey=" << kKeys.desKey
            << "\nEnvelopeMasterKey=" << kKeys.masterKey << "\n";
        std::ofstream(res / "venlark.cfg")
            << "initUrl=" << initUrl << "/init\nserviceId=1\nchannelId=2\n";

        void* handle = dlopen(VENLARK_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return fail(dlerror());
        auto init = reinterpret_cast<VenlarkInitFn>(dlsym(handle, "Venlark_Init"));
        auto quit = reinterpret_cast<VenlarkQuitFn>(dlsym(handle, "Venlark_OnApplicationQuit"));
        if (init == nullptr || quit == nullptr) return fail("entry points missing");
        VenlarkSDKInitStruct table;
        std::memset(&table, 0, sizeof table);
        table.initStructSize = sizeof table;
        table.interfaceVersion = 1;
        // The path goes into the JSON unescaped and is then widened byte by byte, so the folder
        // name must be ASCII without quotes or backslashes.
        const std::string text = R"({"resourcePath":")" + res.string() +
                                 R"(","persistentDataPath":")" + (res / "data").string() + R"("})";
        const std::u16string json(text.begin(), text.end());
        if (init(u"1", u"1.0", u"e2e", json.c_str(), &table) == nullptr) {
            return fail("Venlark_Init refused");
        }
        // Without this wait quit could run before the exchange reached its phase, and the timing
        // would prove nothing.
        if (!wait_until(inFlight, 10s)) return fail("the exchange never reached its " + mode);

        const auto start = std::chrono::steady_clock::now();
        quit();
        const auto took = std::chrono::steady_clock::now() - start;
        std::printf("%s: quit returned after %lld ms\n", mode.c_str(),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // In lookup mode the test sets a stall of 10000 ms, so a quit that waited for the lookup
        // would clearly overrun 2 s.
        if (took >= 2s) return fail("quit took too long");
        if (dlclose(handle) != 0) return fail("dlclose failed");
        if (library_mapped()) return fail("the library is still mapped");
        server.stop();
    }
    // A lookup the system cannot cancel may still sleep on libcurl's resolver thread, which
    // runs no code of the unloaded library; nothing else may be left.
    const int stalled = lookup ? shim_value("venlark_shim_stalled_lookups") : 0;
    // With a baseline of 1 and one lookup still asleep, exactly 2 threads are accepted. The test
    // is for equality, so a missing thread fails as well as an extra one.
    if (thread_count() != baseline + static_cast<size_t>(stalled)) {
        return fail("threads left: " + std::to_string(thread_count()) + " against " +
                    std::to_string(baseline) + " + " + std::to_string(stalled));
    }
    std::printf("%s: unloaded, %d lookup(s) still asleep in the system\n", mode.c_str(), stalled);
    // The test gives this mode a stall of 2000 ms, well inside the 15 s allowed for the thread to
    // end.
    if (mode == "lookup-wakes") {
        // The lookup returns into libcurl, which stays loaded, and its thread ends there.
        if (!wait_until([&] { return thread_count() == baseline; }, 15s)) {
            return fail("the resolver thread did not end");
        }
        std::printf("%s: the lookup came back after the unload and its thread ended\n",
                    mode.c_str());
    }
    return 0;
}
