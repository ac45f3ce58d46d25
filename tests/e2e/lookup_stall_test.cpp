// A name lookup that hangs never holds up quit or the time-out. The hosts run as child
// processes with the getaddrinfo shim preloaded (after the sanitizer runtimes, which must
// come first).
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostProcess.h"

extern char** environ;

namespace {

// The sanitizer runtimes of this process, in load order.
int collect_runtime(dl_phdr_info* info, size_t, void* data) {
    std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    for (const char* runtime : {"/libasan.so", "/libtsan.so", "/libubsan.so", "/liblsan.so"}) {
        if (name.find(runtime) != std::string::npos) {
            static_cast<std::vector<std::string>*>(data)->push_back(name);
        }
    }
    return 0;
}

std::string preload_list() {
    std::vector<std::string> runtimes;
    dl_iterate_phdr(&collect_runtime, &runtimes);
    std::string list;
    for (const auto& runtime : runtimes) list += runtime + ":";
    return list + VENLARK_LOOKUP_SHIM;
}

// Runs `argv` with the shim preloaded; its exit status, or -1 when it had to be killed.
int run_host(std::vector<std::string> argv, int stallMs = 10000) {
    std::vector<std::string> env = {"LD_PRELOAD=" + preload_list(),
                                    "VENLARK_STALL_HOSTS=stall.venlark.test",
                                    "VENLARK_STALL_MS=" + std::to_string(stallMs)};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("VENLARK_STALL_", 0) != 0) {
            env.push_back(text);
        }
    }
    std::vector<char*> args, envp;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_code(status);
}

}  // namespace

TEST(LookupStall, QuitDuringEachStalledPhaseReturnsInTimeAndTheProcessEndsCleanly) {
    for (const char* phase : {"lookup", "connect", "reply"}) {
        EXPECT_EQ(run_host({VENLARK_LOOKUP_STALL_HOST, phase}), 0) << phase;
    }
}

TEST(LookupStall, ALookupThatComesBackAfterTheUnloadEndsOnLibcurlsThread) {
    EXPECT_EQ(run_host({VENLARK_LOOKUP_STALL_HOST, "lookup-wakes"}, 2000), 0);
}

TEST(LookupStall, TimeOutAndStopEndAnExchangeWhoseLookupHangs) {
    EXPECT_EQ(run_host({VENLARK_LOOKUP_TIMEOUT_HOST}), 0);
}
