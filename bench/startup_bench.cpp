// How long Venlark_Init takes with a full configuration (main file with two init URLs, prop.cfg,
// sdk.cfg, localised strings, a fresh database) while the INIT server cannot be reached: the
// INIT run goes to the pool, so the call should not wait for it. Prints figures only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/venlark_sdk.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A port on 127.0.0.1 that nothing listens on: bound once, then closed again.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialisation, which asks the kernel to choose a free one at
    // bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Reads back the port the kernel chose. It is in network byte order, hence the ntohs below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket never listened, so once it is closed a connection to this port is refused at once
    // instead of running into a timeout.
    close(fd);
    return ntohs(address.sin_port);
}

// Creates the parent folders first, because an ofstream does not. The temporary stream closes
// within the statement, so the content is on file when the function returns.
void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file.string(), std::ios::binary) << content;
}

// Turns each byte into one UTF-16 unit, which is correct for ASCII only; a multi-byte UTF-8
// character would come out as several wrong ones.
std::u16string u16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

double ms(clock_type::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy, so sorting leaves the caller's round order alone. The list must not be empty. The
// median is the element at n/2: index 9 of 19 is the true middle, index 10 of 20 the upper of the
// two middle values.
void print_figures(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    std::printf("%s: n=%zu min %.3f ms, median %.3f ms, mean %.3f ms, max %.3f ms\n", what,
                values.size(), values.front(), values[values.size() / 2], sum / values.size(),
                values.back());
}

}  // namespace

int main() {
    int rounds = 20;
    // At least 2, because the first round is reported by itself and the figures for the later
    // rounds need one value or more.
    if (const char* env = std::getenv("VENLARK_BENCH_ROUNDS")) rounds = std::max(2, std::atoi(env));

    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/venlark-startup-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path res = folder / "game";
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(closed_port());
    // Two init addresses separated by a bar, both on the closed port, so neither can be reached.
    write(res / "venlark.cfg", "initUrl=" + unreachable + "/init-a|" + unreachable +
                                   "/init-b\nserviceId=100\nchannelId=200\ndeviceGroupId=300\n"
                                   "localeId=1\nchannelName=bench\ninitStatisticsUrl=" +
                                   unreachable + "/statistics\ninitGscUrl=" + unreachable +
                                   "/gsc\nvpid=7\n");
    write(res / "prop.cfg", "App_ID=123\nprivateKey=\nextra=value\n");
    write(res / "sdk.cfg", "PlatformInterfaceVersion=2\nEnableProtocolPrompt=1\n");
    write(res / "resources" / "values-en" / "venlark_us_ui_values.xml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
          "<string name=\"venlark_us_ui_string_errorcode_1000\">ok</string>\n</resources>\n");
    const std::u16string options =
        u16(R"({"resourcePath":")" + res.string() + R"(","persistentDataPath":")" +
            (folder / "data").string() + R"(","PackageName":"com.example.bench"})");
    // No file is written into this folder here, so it has to be created explicitly.
    fs::create_directories(folder / "data");

    VenlarkSDKInitStruct table;
    // Only the size is filled in; the callbacks stay null, as this run times the calls and waits
    // for no result.
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;

    std::vector<double> afterQuit, again, quits;
    // Each round times a first Init, a second Init on top of it, and a quit. The quit ends the
    // round, so from round 1 on the first Init always follows a quit.
    for (int i = 0; i < rounds; ++i) {
        auto t0 = clock_type::now();
        VenlarkSDKApiTable* api = Venlark_Init(u"1", u"1.0", u"bench", options.c_str(), &table);
        auto t1 = clock_type::now();
        if (api == nullptr || api == VENLARK_INIT_REFUSED) {
            std::printf("Venlark_Init failed\n");
            return 1;
        }
        // A second start-up while the first INIT run is still under way.
        auto t2 = clock_type::now();
        Venlark_Init(u"1", u"1.0", u"bench", options.c_str(), &table);
        auto t3 = clock_type::now();
        auto q0 = clock_type::now();
        Venlark_OnApplicationQuit();
        auto q1 = clock_type::now();
        afterQuit.push_back(ms(t1 - t0));
        again.push_back(ms(t3 - t2));
        quits.push_back(ms(q1 - q0));
    }
    std::printf("INIT server %s (connection refused)\n", unreachable.c_str());
    // Round 0 is the only one that starts the task system for the first time and creates the
    // database, so it is kept apart. With 20 rounds the next line reports n=19 and the other two
    // n=20.
    std::printf("first Venlark_Init (task system start, new database): %.3f ms\n", afterQuit[0]);
    print_figures("Venlark_Init after a quit (task system starts again)",
                  std::vector<double>(afterQuit.begin() + 1, afterQuit.end()));
    print_figures("Venlark_Init again without quit (INIT still under way)", again);
    print_figures("Venlark_OnApplicationQuit with INIT retrying", quits);
    // The overload with an error code does not throw, so a failed clean-up cannot end a finished
    // run with an exception.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
