// The QQ game hall link on loopback: a frame's round trip from the game to the local hall and
// back to the game's pumping thread (p50 and p99), and the CPU an idle open link costs.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCpu.h"
#include "channels/game_websocket_client.h"
#include "platform/PlatformWindows.h"
#include "tests/support/HallTestServer.h"

namespace {

using venlark_bench::cpu_seconds;

using clock_type = std::chrono::steady_clock;

template <typename Pred>
bool pump_until(Pred pred, std::chrono::seconds deadline = std::chrono::seconds(10)) {
    const auto end = clock_type::now() + deadline;
    while (!pred()) {
        if (clock_type::now() >= end) return false;
        venlark_platform_pump_messages(1);
    }
    return true;
}

}  // namespace

int main() {
    venlark_test::HallTestServer hall;
    hall.setEcho(true);
    int opened = 0;
    size_t received = 0;
    auto client = std::make_shared<game_websocket_client>();
    client->start_websocket(
        L"BENCH", std::to_wstring(hall.port()), [&](bool) { ++opened; },
        [&](const std::string&) { ++received; }, [] {});
    if (!pump_until([&] { return opened == 1; })) {
        std::printf("the link did not open\n");
        return 1;
    }

    constexpr int kRounds = 2000;
    std::vector<double> micros;
    micros.reserve(kRounds);
    const std::string frame = R"({"cmd":"pay","param":{"action":"buy"}})";
    for (int i = 0; i < kRounds; ++i) {
        const size_t before = received;
        const auto start = clock_type::now();
        client->send_text(frame);
        if (!pump_until([&] { return received > before; })) {
            std::printf("no echo after %d rounds\n", i);
            return 1;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("round trip game -> hall -> game, %d frames: p50 %.1f us, p99 %.1f us\n", kRounds,
                micros[kRounds / 2], micros[kRounds * 99 / 100]);

    // Idle: the hall sends nothing; only the poll thread and the hall's io thread exist.
    const double cpuBefore = cpu_seconds();
    const auto wallBefore = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = cpu_seconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(clock_type::now() - wallBefore).count();
    std::printf("idle open link: %.3f ms CPU over %.1f s (%.4f%% of one core)\n", cpu * 1000, wall,
                cpu / wall * 100);
    client->stop();
    return 0;
}
