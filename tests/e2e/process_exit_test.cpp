// How a game's process ends with the library loaded: without quit while work is in flight, and
// after a quit inside a callback on each kind of thread followed by an unload. Each case runs a
// host program of its own and judges how that process ended: status 0, no signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostFixture.h"
#include "tests/support/TempFolder.h"

// Each test sets up a local platform server and a game folder, spawns a host program on them and
// judges the wait status it ends with. HostRun owns the child and its pipes: it reads the words
// the host prints, releases it with a line on stdin and collects its end. The ProcessEnd fixture
// holds the server, the certificates and the config files. A test writes the main config before it
// runs the host, waits for the word or request that shows the work is under way, and only then
// lets the process end.
extern char** environ;

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const EnvelopeKeys kKeys{"e2eDesK8", "e2e-MasterKey-16"};
const std::string kInitSuccess =
    R"({"status":"1","errorCode":"0","data":{"sessionId":"E2E-SESSION",)"
    R"("initInfo":{"heartBeatInterval":"0"}}})";

// One run of the host program, with its stdin and stdout on pipes.
class HostRun {
  public:
    HostRun(const std::vector<std::string>& args, const fs::path& errFile) {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold
        // the write end of its own stdin open. The copies that dup2 makes as 0 and 1 do not carry
        // the flag, so they survive the exec.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Errors go to a file, not a pipe: nobody has to drain it while the host runs, and it can
        // be read after the end. Each run truncates it.
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // While the parent held this write end, read would never report that the host had closed
        // its output.
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start the host");
    }
    ~HostRun() {
        // A test that fails halfway leaves its host running, and this ends it. After a successful
        // wait the pid may belong to another process, so it must not be signalled again.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(toChild_);
        close(fromChild_);
    }

    // True once the host wrote `word` on a line of its own, false at the deadline or its end.
    bool waitForLine(const std::string& word, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Uses up whole lines before reading more, and drops those that do not match. From
            // "READY\nPAGE\n", a wait for READY leaves PAGE for the next call, while a wait for
            // PAGE discards READY, so words must be awaited in the order they are written.
            for (size_t pos; (pos = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, pos);
                buffer_.erase(0, pos + 1);
                if (line == word) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Also keeps a negative number away from poll, which would take it as a wait without
            // limit.
            if (left <= 0ms) return false;
            pollfd fd{fromChild_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[256];
            const ssize_t n = read(fromChild_, chunk, sizeof chunk);
            // Zero means that the host's output is closed, normally because it ended; waiting
            // longer would bring nothing.
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The host only reads up to a newline and ignores the text.
    void go() { (void)!write(toChild_, "go\n", 3); }

    // The wait status once the host ended; -1 when it was still running at the deadline.
    int waitForEnd(std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return status;
            }
            std::this_thread::sleep_for(10ms);  // polling the child's end, bounded by the deadline
        }
        // reaped_ stays false here, so the destructor still kills and collects the host.
        return -1;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffer_;
};

// -1 is waitForEnd's own mark and no real wait status, so it is sorted out before the macros see
// it. On Linux a status of 768 reads as "exit status 3", which is what the exit host's fail gives,
// and 9 as "ended by signal 9".
std::string describe(int status) {
    if (status == -1) return "still running at the deadline";
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "wait status " + std::to_string(status);
}

class ProcessEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        pki_ = std::make_unique<TestPki>(folder_.path(), "exit");
        server_ = platform_server(pki_->issueServerCert("platform"), kKeys);
        res_ = folder_.path() / "game";
        fs::create_directories(res_ / "data");
        write("prop.cfg", "");
        // Carries the same keys and certificate authority that the server was set up with just
        // above; the host could not talk to it otherwise.
        write("sdk.cfg", trust_settings(*pki_, kKeys));
    }
    void TearDown() override { server_->stop(); }

    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    // Leaving out initUrl is how a test makes INIT fail, as the quit-on-game case needs.
    void write_main_cfg(bool withInitUrl, bool withStatistics = false) {
        write("venlark.cfg",
              (withInitUrl ? "initUrl=" + server_->baseUrl() + "/init\n" : std::string()) +
                  (withStatistics ? "initStatisticsUrl=" + server_->baseUrl() + "/stats\n"
                                  : std::string()) +
                  "serviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n");
    }
    // All modes get the same arguments; the host reads the last one, the UI library folder, in
    // exit-page mode only.
    std::unique_ptr<HostRun> run(const std::string& mode) {
        return std::make_unique<HostRun>(
            std::vector<std::string>{VENLARK_EXIT_HOST, VENLARK_SDK_LIBRARY, res_.string(), mode,
                                     VENLARK_STANDIN_DIR},
            errFile());
    }
    fs::path errFile() const { return folder_.path() / "host.err"; }
    std::string hostErrors() const {
        std::ifstream in(errFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool waitForRequestTo(const std::string& path, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The count rises by one each round, so a request to another path does not end the wait.
        // With /init recorded and /stats awaited, round 0 has its one request already and round 1
        // waits for a second, for at most 100 ms before the list is searched again.
        for (size_t seen = 0; std::chrono::steady_clock::now() < deadline; ++seen) {
            for (const RecordedRequest& request : server_->requests()) {
                if (request.path == path) return true;
            }
            server_->waitForRequests(seen + 1, 100ms);
        }
        return false;
    }
    void expectCleanEnd(HostRun& host) {
        const int status = host.waitForEnd();
        // Exit status 0 is required, so the host's own failed checks, which return 3, fail the
        // test just as a crash does.
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << describe(status) << "\n"
            << hostErrors();
    }

    TempFolder folder_{"venlark-e2e-exit"};
    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<PlatformTestServer> server_;
    fs::path res_;
};

ScriptedReply stalled() {
    ScriptedReply reply = ScriptedReply::text("{}");
    reply.stall = true;
    return reply;
}

}  // namespace

TEST_F(ProcessEnd, ExitOrReturnFromMainWithoutQuitWhileInitStalls) {
    server_->setHandler([](const RecordedRequest&) { return stalled(); });
    write_main_cfg(true);
    for (const char* mode : {"exit", "return"}) {
        SCOPED_TRACE(mode);
        // Without this the /init request of the first run would satisfy the wait in the second,
        // and the host could be released too early.
        server_->clearRequests();
        auto host = run(mode);
        ASSERT_TRUE(host->waitForLine("READY")) << hostErrors();
        // READY says only that the init call returned. The request is sent in the background, so
        // the server has to confirm it before the host may exit.
        ASSERT_TRUE(waitForRequestTo("/init")) << "INIT is in flight";
        host->go();
        expectCleanEnd(*host);
    }
}

TEST_F(ProcessEnd, ExitWithoutQuitWhileStatisticsAreSent) {
    server_->setHandler([](const RecordedRequest&) { return stalled(); });
    write_main_cfg(true, true);
    auto host = run("exit");
    ASSERT_TRUE(host->waitForLine("READY")) << hostErrors();
    ASSERT_TRUE(waitForRequestTo("/stats")) << "a statistics upload is in flight";
    host->go();
    expectCleanEnd(*host);
}

TEST_F(ProcessEnd, ExitWithoutQuitWhileAPageIsOpen) {
    server_->setHandler([](const RecordedRequest&) { return ScriptedReply::text(kInitSuccess); });
    write_main_cfg(true);
    auto host = run("exit-page");
    // The host writes PAGE only after the UI library reported an opened page; the READY line
    // before it is skipped by the wait.
    ASSERT_TRUE(host->waitForLine("PAGE")) << hostErrors();
    host->go();
    expectCleanEnd(*host);
}

TEST_F(ProcessEnd, QuitInsideACallbackOnEachKindOfThreadThenUnload) {
    server_->setHandler([](const RecordedRequest& request) {
        // Only INIT is answered with success. Other services get a 404 at once, so they do not
        // keep an exchange hanging during the quit.
        if (request.bodyMember("service") == "kest.platform.ucenter.init") {
            return ScriptedReply::text(kInitSuccess);
        }
        return ScriptedReply::text("", 404);
    });
    struct Case {
        const char* mode;
        bool initUrl;
    };
    // Without an init URL the failure callback runs, which is where quit-on-game quits. The other
    // two need INIT to succeed: one quits in the success callback, the other in a log line of the
    // login that was held back until then.
    for (const Case& c :
         {Case{"quit-on-game", false}, Case{"quit-on-pool", true}, Case{"quit-on-update", true}}) {
        SCOPED_TRACE(c.mode);
        write_main_cfg(c.initUrl);
        auto host = run(c.mode);
        // No go is needed, as these modes never read stdin: after QUIT the host unloads the
        // library, waits for the callback to finish and returns.
        ASSERT_TRUE(host->waitForLine("QUIT")) << hostErrors();
        expectCleanEnd(*host);
    }
}
