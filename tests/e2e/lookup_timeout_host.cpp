// Transfers whose name lookup hangs, in a process with the getaddrinfo shim preloaded: the
// time-out and the stop signal each end the exchange without waiting for the lookup.
// Run by lookup_stall_test. Exits 0 when both held.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/StopSignal.h"
#include "net/Venlark_Go_Http.h"
#include "tests/support/LogCapture.h"

using namespace std::chrono_literals;

namespace {

// Sends two requests to a host whose name lookup hangs and measures how long go_http takes to give
// up: first at the client's own time-out of one second, then when a second thread raises the stop
// signal. Both must return an empty reply within their time limits, and the first must also log
// exactly one time-out line. main runs them in turn and returns 1 at the first check that fails.
int fail(const std::string& why) {
    std::fprintf(stderr, "lookup_timeout_host: %s\n", why.c_str());
    return 1;
}

long long ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace

int main() {
    const std::wstring url = L"https://stall.venlark.test:9/init";
    {
        LogCapture log;
        Venlark_Go_Http http;
        http.client().timeout = 1;
        const auto start = std::chrono::steady_clock::now();
        if (!http.go_http(url, L"a=1", true, {}).empty()) return fail("a reply came");
        const long long took = ms_since(start);
        std::printf("time-out: the exchange ended after %lld ms\n", took);
        // The lower bound catches an exchange that failed at once instead of hanging; the upper
        // one allows a second beyond the time-out.
        if (took < 900 || took >= 2000) return fail("not ended at the time-out");
        if (log.matching("timed out").size() != 1) return fail("no time-out line");
    }
    {
        Venlark_Go_Http http;
        std::thread stopper([] {
            std::this_thread::sleep_for(300ms);
            StopSignal::instance().request_stop();
        });
        const auto start = std::chrono::steady_clock::now();
        const bool empty = http.go_http(url, L"a=1", true, {}).empty();
        const long long took = ms_since(start);
        stopper.join();
        // The signal is one instance for the whole process. The join comes first, so that the
        // request cannot arrive after the reset and leave the signal raised.
        StopSignal::instance().reset();
        std::printf("stop: the exchange ended after %lld ms\n", took);
        if (!empty) return fail("a reply came");
        // The stop comes at about 300 ms, which leaves the exchange one second to notice it.
        if (took >= 1300) return fail("not ended at the stop");
    }
    return 0;
}
