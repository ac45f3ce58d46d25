// The account heartbeat as a game lives with it: started by an INIT success, stopped by quit
// (also from inside a callback), started again by a second start-up, gone before unload.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "tests/e2e/HostFixture.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the library against a local HTTPS server whose INIT reply asks for a heartbeat, and finds
// the heartbeat by looking for its thread name in /proc. A test starts the library, waits for the
// INIT callback, and then checks that the thread is gone after a quit, a quit from inside a
// callback, or a bare unload. INIT results are counted under a mutex, since they arrive on a
// library thread. The closing thread count is valid once both the library and the server have
// stopped.
const EnvelopeKeys kKeys{"e2eDesK8", "e2e-MasterKey-16"};

// Threads of this process named like the heartbeat thread.
size_t heartbeat_threads() {
    size_t count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread may end between the listing and this open; the name then stays empty and is not
        // counted.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread name, and this one uses all 15, so a
        // longer name would not match.
        if (name == "venlark-heartbt") ++count;
    }
    closedir(dir);
    return count;
}

// Tests the condition before the clock, so it is tried at least once and a condition that already
// holds returns without sleeping.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::mutex g_mutex;
std::condition_variable g_cv;
int g_initResults = 0;
bool g_quitInsideReturned = false;
// Set by a test that wants the quit to run inside the INIT success callback; null means no such
// quit.
std::atomic<VenlarkQuitFn> g_quitInside{nullptr};

void on_init_result(const char16_t*, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initResults;
    g_cv.notify_all();
}
void on_init_success() {
    // A game that quits from inside the INIT callback, on the pool worker.
    if (VenlarkQuitFn quit = g_quitInside.exchange(nullptr)) {
        quit();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_quitInsideReturned = true;
        g_cv.notify_all();
    }
}

class HeartbeatHost : public ::testing::Test {
  protected:
    void SetUp() override {
        g_initResults = 0;
        g_quitInsideReturned = false;
        baseline_ = thread_baseline();
        pki_ = std::make_unique<TestPki>(folder_.path(), "e2e");
        server_ = platform_server(pki_->issueServerCert("platform"), kKeys);
        server_->setHandler(init_only_platform("E2E-HB", "5"));
        res_ = folder_.path() / "game";
        fs::create_directories(res_ / "data");
        write("prop.cfg", "");
        write("sdk.cfg", trust_settings(*pki_, kKeys));
        write("venlark.cfg", "initUrl=" + server_->baseUrl() +
                                 "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n");
        ASSERT_NO_FATAL_FAILURE(load_sdk(VENLARK_SDK_LIBRARY, handle_, init_, quit_));
        table_ = empty_table(1);
        table_.onInitResult = on_init_result;
        table_.onInitSuccess = on_init_success;
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            quit_();
            dlclose(handle_);
        }
        server_->stop();
    }
    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    bool start() {
        const std::u16string options = start_options(res_, res_ / "data");
        VenlarkSDKApiTable* api = init_(u"1", u"1.0", u"e2e", options.c_str(), &table_);
        return api != nullptr && api != VENLARK_INIT_REFUSED;
    }
    bool wait_init_results(int count) {
        std::unique_lock<std::mutex> lock(g_mutex);
        return g_cv.wait_for(lock, 10s, [&] { return g_initResults >= count; });
    }
    void unload() {
        ASSERT_NO_FATAL_FAILURE(unload_sdk(handle_));
        server_->stop();
        EXPECT_EQ(thread_count(), baseline_) << "no library thread outlives the unload";
    }

    // Declared first and therefore destroyed last, so the folder outlives the certificates and the
    // server that use files in it.
    TempFolder folder_{"venlark-e2e-heartbeat"};
    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<PlatformTestServer> server_;
    fs::path res_;
    size_t baseline_ = 0;
    void* handle_ = nullptr;
    VenlarkInitFn init_ = nullptr;
    VenlarkQuitFn quit_ = nullptr;
    VenlarkSDKInitStruct table_{};
};

}  // namespace

TEST_F(HeartbeatHost, QuitWhileItSleepsIsPromptAndASecondStartUpRunsOneAgain) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(start());
        ASSERT_TRUE(wait_init_results(round));
        // Polled, because the heartbeat thread need not be up yet when the INIT result is
        // reported.
        ASSERT_TRUE(eventually([] { return heartbeat_threads() == 1; }, 5s));
        quit_promptly(quit_);
        // Checked once without polling: the thread has to be gone when quit returns, not soon
        // after.
        EXPECT_EQ(heartbeat_threads(), 0u) << "quit joins the heartbeat";
    }
    unload();
}

TEST_F(HeartbeatHost, QuitFromInsideTheInitCallbackLeavesNoHeartbeatBehind) {
    g_quitInside.store(quit_);
    ASSERT_TRUE(start());
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        ASSERT_TRUE(g_cv.wait_for(lock, 10s, [] { return g_quitInsideReturned; }));
        // The quit began inside slot 4: slot 2 is not called after it.
        EXPECT_EQ(g_initResults, 0);
    }
    EXPECT_EQ(heartbeat_threads(), 0u);
    unload();
}

// No quit is called, so dlclose alone has to end the thread. If the thread outlived it, it would
// run on in unmapped code.
TEST_F(HeartbeatHost, UnloadWithoutQuitStopsTheHeartbeat) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_init_results(1));
    ASSERT_TRUE(eventually([] { return heartbeat_threads() == 1; }, 5s));
    unload();
    EXPECT_EQ(heartbeat_threads(), 0u);
}
