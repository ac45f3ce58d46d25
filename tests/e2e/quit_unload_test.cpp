// A game that quits while a platform library still holds something of the library's (a page,
// a Lenovo login callback that takes its time in the game, a pay the 360 engine holds), unloads
// the library and goes on: the quit is back within two seconds, what is still out keeps the
// library mapped and is named in one level-0 line, and the process ends with status 0 once the
// platform library let go. Each case runs quit_unload_host in a process of its own; the
// stand-ins are never reset before the unload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostFixture.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TempFolder.h"

extern char** environ;

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const EnvelopeKeys kKeys{"e2eQuitK", "e2e-QuitUnload16"};

bool is_charge(const RecordedRequest& r) {
    return road_billing_interface(r) == "0002";
}

ScriptedReply serve(const std::string& base, const RecordedRequest& r) {
    return quit_road_reply(base, r, "QUIT");
}

struct HostResult {
    int status = -1;  // wait status; -1 while it still ran at the deadline
    std::vector<std::string> lines;
    std::string errors;

    // The rest of the first line that starts with `key` and a space; empty when none does.
    std::string value(const std::string& key) const {
        for (const std::string& line : lines) {
            if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
        }
        return "";
    }
    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind(key + " ", 0) == 0) out.push_back(line.substr(key.size() + 1));
        }
        return out;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines) {
            if (l == line) return true;
        }
        return false;
    }
    std::string describe() const {
        std::string text = status == -1          ? "still running at the deadline"
                           : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                           : WIFEXITED(status)   ? "exit " + std::to_string(WEXITSTATUS(status))
                                                 : "status " + std::to_string(status);
        for (const std::string& line : lines) text += "\n  out: " + line;
        return text + "\n  err: " + errors;
    }
};

class QuitUnload : public ::testing::Test {
  protected:
    void SetUp() override {
        bin_ = folder_.path() / "bin";
        res_ = folder_.path() / "res";
        fs::create_directories(bin_);
        fs::create_directories(res_ / "data");
        fs::copy_file(VENLARK_SDK_LIBRARY, bin_ / "libvenlark_sdk_base.so");
        for (const char* file :
             {"libvenlark_sdk_ui.so", "libPCGameSDK.so", "lib360GameEngine64.so"}) {
            fs::copy_file(fs::path(VENLARK_STANDIN_DIR) / file, bin_ / file);
        }
        pki_ = std::make_unique<TestPki>(folder_.path(), "quit");
        server_ = platform_server(pki_->issueServerCert("platform"), kKeys);
        server_->setHandler(
            [base = server_->baseUrl()](const RecordedRequest& r) { return serve(base, r); });
        write("venlark.cfg", "initUrl=" + server_->baseUrl() +
                                 "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n");
        write("prop.cfg", "App_ID=A\nCP_ID=C\nBizid=B\ngkey=G\nskey=S\npay_key=K\n");
    }
    void TearDown() override { server_->stop(); }

    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    void channel(const std::string& name, int interfaceVersion) {
        write("sdk.cfg", "channel_sdk_name=" + name + "\nEnableProtocolPrompt=0\n" +
                             "PlatformInterfaceVersion=" + std::to_string(interfaceVersion) + "\n" +
                             trust_settings(*pki_, kKeys));
    }

    HostResult run(const std::string& mode) {
        const fs::path out = folder_.path() / (mode + ".out");
        const fs::path err = folder_.path() / (mode + ".err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> args{VENLARK_QUIT_HOST, bin_.string(), res_.string(), mode};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        HostResult result;
        if (rc != 0) {
            result.errors = "cannot start the host";
            return result;
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (true) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result.status = status;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);  // polling the child's end, bounded above
        }
        std::ifstream lines(out);
        for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
        std::ifstream errors(err);
        std::stringstream text;
        text << errors.rdbuf();
        result.errors = text.str();
        return result;
    }

    // Status 0, the quit back within two seconds, and the host through to its end.
    void expectCleanRun(const HostResult& result) {
        ASSERT_TRUE(result.status != -1 && WIFEXITED(result.status) &&
                    WEXITSTATUS(result.status) == 0)
            << result.describe();
        EXPECT_TRUE(result.has("DONE")) << result.describe();
        const std::string quitMs = result.value("QUIT_MS");
        ASSERT_FALSE(quitMs.empty()) << result.describe();
        EXPECT_LT(std::stoi(quitMs), 2000) << result.describe();
    }
    // The library stayed mapped after its unload, and one level-0 line named `what`.
    void expectKeptFor(const HostResult& result, const std::string& what) {
        EXPECT_EQ(result.value("MAPPED"), "1") << result.describe();
        const auto held = result.all("HELD");
        ASSERT_EQ(held.size(), 1u) << result.describe();
        EXPECT_NE(held[0].find(what), std::string::npos) << held[0];
        EXPECT_NE(held[0].find("stays loaded"), std::string::npos) << held[0];
    }

    TempFolder folder_{"venlark-e2e-quit-unload"};
    fs::path bin_, res_;
    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<PlatformTestServer> server_;
};

}  // namespace

TEST_F(QuitUnload, APageTheUiLibraryEndsAfterCloseLetsTheLibraryUnload) {
    channel("channel_quick_login", 1);
    const HostResult result = run("page-released");
    expectCleanRun(result);
    EXPECT_EQ(result.value("MAPPED"), "0") << "nothing was left out: " << result.describe();
    EXPECT_TRUE(result.all("HELD").empty()) << result.describe();
}

TEST_F(QuitUnload, APageStillOpenAfterTheWaitKeepsTheLibraryMapped) {
    channel("channel_quick_login", 1);
    // Ended late on the window's thread, and ended only by the UI library's teardown at exit.
    for (const char* mode : {"page-held-close", "page-held-exit"}) {
        SCOPED_TRACE(mode);
        const HostResult result = run(mode);
        expectCleanRun(result);
        expectKeptFor(result, "1 page(s) of venlark_sdk_ui.dll");
    }
}

TEST_F(QuitUnload, ALenovoLoginCallbackStillInTheGameKeepsTheLibraryMapped) {
    channel("channel_sdk_lecloud", 2);
    const HostResult result = run("lenovo-slow-fail");
    expectCleanRun(result);
    expectKeptFor(result, "1 login callback(s) of PCGameSDK.dll still running");
}

TEST_F(QuitUnload, PaysHeldIn360EngineNeitherBlockTheNextChargeNorTheQuit) {
    channel("channel_sdk_360game", 2);
    const HostResult result = run("360-held-pay");
    expectCleanRun(result);
    expectKeptFor(result, "2 pay call(s) of 360GameEngine64.dll not returned");
    size_t charges = 0;
    for (const RecordedRequest& r : server_->requests()) charges += is_charge(r) ? 1 : 0;
    EXPECT_EQ(charges, 2u) << "the second Pay's charge request went out while the first was held";
}
