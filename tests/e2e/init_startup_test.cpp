// The start-up and its INIT as a game sees them: the shared library loaded with dlopen, a
// local HTTPS platform server with a CA made for the run, the configuration files written for
// it, and the thread that runs each INIT callback recorded.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostFixture.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts the library against a local HTTPS server and records each INIT callback with its text,
// thread id and thread name, read on the thread that runs it. The tests wait on the recorder, take
// a copy of the calls and check their order, exact JSON and thread. They cover a success on a pool
// worker, a failure reported before init returns, and a quit that cuts the run short. The last
// thread count follows the quit, the unload and the server's stop, because a live server would add
// threads of its own.
std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Works on single UTF-16 units, so a character outside ASCII becomes one '?' and a surrogate pair
// becomes two.
std::string ascii(const char16_t* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) out.push_back(text[i] < 0x80 ? char(text[i]) : '?');
    return out;
}

struct Call {
    std::string what;
    std::thread::id thread;
    std::string threadName;
};

// The INIT slots' calls, from whichever thread made them.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Call> calls;

    // Has to be called directly from the callback, because the thread id and name are those of the
    // current thread. The text is built by the caller before the lock is taken.
    void record(std::string what) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({std::move(what), std::this_thread::get_id(), thread_name()});
        cv.notify_all();
    }
    // Returns as soon as `count` calls are there, though more may follow. A test that needs an
    // exact number checks the size of a snapshot afterwards.
    bool wait_count(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return calls.size() >= count; });
    }
    // Hands out a copy, so the checks run without the lock and a late callback cannot change what
    // they look at.
    std::vector<Call> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
} g_recorder;

void on_init_result(const char16_t* json, int length) {
    g_recorder.record("slot2:" + ascii(json, length));
}
void on_init_success() {
    g_recorder.record("slot4");
}
// The first argument goes into the record as well, so an expected text begins with "slot5:0:" and
// a value other than zero fails the comparison.
void on_init_fail(int zero, const char16_t* json, int length) {
    g_recorder.record("slot5:" + std::to_string(zero) + ":" + ascii(json, length));
}

// Compared as whole strings, so the order of the members and the lack of spaces matter. A failure
// has "0" as its desc, a success an empty one.
const std::string kFailure = R"({"code":"0","desc":"0","protocolSwitch":0,"success":"0"})";
const std::string kSuccess = R"({"code":"0","desc":"","protocolSwitch":0,"success":"1"})";
const EnvelopeKeys kKeys{"e2eDesK8", "e2e-MasterKey-16"};

class InitStartup : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            // The recorder outlives the single test, so calls from an earlier one are removed
            // before the library is loaded.
            std::lock_guard<std::mutex> lock(g_recorder.mutex);
            g_recorder.calls.clear();
        }
        // Taken before the server and the library exist, so both have to be stopped before a count
        // may be compared with it.
        baseline_ = thread_baseline();

        pki_ = std::make_unique<TestPki>(folder_.path(), "e2e");
        server_ = platform_server(pki_->issueServerCert("platform"), kKeys);

        res_ = folder_.path() / "game";
        fs::create_directories(res_ / "data");
        write("prop.cfg", "");
        write("sdk.cfg", trust_settings(*pki_, kKeys));

        ASSERT_NO_FATAL_FAILURE(load_sdk(VENLARK_SDK_LIBRARY, handle_, init_, quit_));

        table_ = empty_table(1);
        table_.onInitResult = on_init_result;
        table_.onInitSuccess = on_init_success;
        table_.onInitFail = on_init_fail;
    }

    // A test that unloaded the library itself leaves handle_ null, and quit_ must then not be
    // called because its code is gone. The server is stopped here too, for tests that ended early.
    void TearDown() override {
        if (handle_ != nullptr) {
            quit_();
            unload();
        }
        server_->stop();
    }

    void unload() { ASSERT_NO_FATAL_FAILURE(unload_sdk(handle_)); }

    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    // With an address, initUrl holds two candidates joined by '|', ending in /init-a and /init-b
    // on the same server. Without one the line is left out, while the four ids are written in both
    // cases.
    void write_main_cfg(bool withInitUrl) {
        write("venlark.cfg",
              std::string(withInitUrl ? "initUrl=" + server_->baseUrl() + "/init-a|" +
                                            server_->baseUrl() + "/init-b\n"
                                      : "") +
                  "serviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n");
    }

    // The options text is a local that ends with this call, whereas table_ lives as long as the
    // fixture.
    VenlarkSDKApiTable* start() {
        const std::u16string options = start_options(res_, res_ / "data");
        return init_(u"1", u"1.0", u"e2e", options.c_str(), &table_);
    }

    // Declared first and so destroyed last, after the server and the certificates whose files it
    // holds.
    TempFolder folder_{"venlark-e2e-init"};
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

TEST_F(InitStartup, InitSucceedsAndItsCallbacksRunOnAPoolWorker) {
    server_->setHandler(init_only_platform("E2E-SESSION", "0"));
    write_main_cfg(true);
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api, VENLARK_INIT_REFUSED);
    ASSERT_TRUE(g_recorder.wait_count(2, 10s));
    const auto calls = g_recorder.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "slot4");
    EXPECT_EQ(calls[1].what, "slot2:" + kSuccess);
    for (const auto& call : calls) {
        EXPECT_NE(call.thread, std::this_thread::get_id());
        EXPECT_EQ(call.threadName, "venlark-pool");
    }
    EXPECT_EQ(calls[0].thread, calls[1].thread) << "one worker runs the whole run";
    EXPECT_TRUE(fs::is_regular_file(res_ / "data" / "Statistics_Info_v1.db"));
    quit_();
    unload();
    server_->stop();
    EXPECT_EQ(thread_count(), baseline_);
}

// Nothing is waited for: the snapshot taken right after start() has to hold both calls already,
// made on this thread. The request count of zero shows that the failure was decided without
// contacting the server.
TEST_F(InitStartup, WithoutAnInitUrlTheFailureComesOnTheCallersThreadBeforeInitReturns) {
    write_main_cfg(false);
    VenlarkSDKApiTable* api = start();
    ASSERT_NE(api, nullptr);
    const auto calls = g_recorder.snapshot();
    ASSERT_EQ(calls.size(), 2u) << "both slots ran before Venlark_Init returned";
    EXPECT_EQ(calls[0].what, "slot5:0:" + kFailure);
    EXPECT_EQ(calls[1].what, "slot2:" + kFailure);
    for (const auto& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(server_->requestCount(), 0u);
}

TEST_F(InitStartup, QuitWhileInitRetriesAgainstAStalledServerIsPromptAndSilent) {
    // First a stalled exchange, then (second round) a pause after a failed try.
    for (bool stall : {true, false}) {
        SCOPED_TRACE(stall ? "stalled request" : "pause after a failure");
        // The first round uses the library loaded by SetUp. Its unload() set handle_ to null, so
        // the second round loads the library again and gets new init_ and quit_ pointers.
        if (handle_ == nullptr) {
            ASSERT_NO_FATAL_FAILURE(load_sdk(VENLARK_SDK_LIBRARY, handle_, init_, quit_));
        }
        // waitForRequests below has to count this round's requests, not those left from the round
        // before.
        server_->clearRequests();
        // Both rounds use the same failing reply; `stall` decides whether the exchange hangs or
        // the failure reaches the library.
        server_->setHandler([stall](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text(R"({"status":"0","errorCode":"E"})");
            reply.stall = stall;
            return reply;
        });
        write_main_cfg(true);
        ASSERT_NE(start(), nullptr);
        // In the stalled round one request is enough, as the library is then waiting for its
        // reply. In the other round a second request shows that a first try has failed and the
        // library is retrying.
        ASSERT_TRUE(server_->waitForRequests(stall ? 1 : 2, 10s));

        quit_promptly(quit_, "quit must not wait for the INIT run");
        // Taken between quit and unload, and checked again after the unload, so a callback during
        // either step is noticed. The recorder is not cleared between the rounds, so it has to
        // stay empty through both.
        const size_t reported = g_recorder.snapshot().size();
        unload();
        EXPECT_EQ(reported, 0u) << "a run cut short by quit reports nothing";
        EXPECT_TRUE(g_recorder.snapshot().empty());
    }
    server_->stop();
    EXPECT_EQ(thread_count(), baseline_) << "no thread of the library outlives the unload";
}
