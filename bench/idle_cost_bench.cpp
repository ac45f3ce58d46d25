// What the idle library costs: CPU time of the running task system with nothing queued,
// beside a bare thread that wakes every 5 ms; how long Venlark_Init takes with no
// configuration; how long quit takes with every worker busy in a wait that honours the stop.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/BenchCpu.h"
#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "include/venlark_sdk.h"

namespace {

using venlark_bench::bare_thread_cpu;
using venlark_bench::cpu_seconds;

using clock_type = std::chrono::steady_clock;

double idle_library_cpu(double seconds) {
    init_task_system();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpu_seconds() - before;
    stop_task_system();
    return used;
}

}  // namespace

int main() {
    double seconds = 5.0;
    if (const char* env = std::getenv("VENLARK_BENCH_SECONDS")) seconds = std::atof(env);
    if (seconds < 5.0) seconds = 5.0;

    const double library = idle_library_cpu(seconds);
    const double bare = bare_thread_cpu(seconds);
    std::printf("idle library CPU over %.1f s: %.6f s\n", seconds, library);
    std::printf("bare 5 ms thread CPU over %.1f s: %.6f s\n", seconds, bare);
    std::printf("ratio library / bare thread: %.2f (target <= 1.2)\n",
                bare > 0 ? library / bare : 0.0);

    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    auto t0 = clock_type::now();
    VenlarkSDKApiTable* api = Venlark_Init(u"1", u"1.0", u"bench", u"{}", &table);
    auto t1 = clock_type::now();
    std::printf("Venlark_Init with no configuration: %.3f ms (%s)\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                api != nullptr ? "table returned" : "null");

    std::atomic<int> waiting{0};
    for (int i = 0; i < 16; ++i) {
        post_task([&] {
            ++waiting;
            StopSignal::instance().wait_for(std::chrono::minutes(10));
        });
    }
    while (waiting.load() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto q0 = clock_type::now();
    Venlark_OnApplicationQuit();
    auto q1 = clock_type::now();
    std::printf("Venlark_OnApplicationQuit with 16 busy workers: %.3f ms\n",
                std::chrono::duration<double, std::milli>(q1 - q0).count());
    return 0;
}
