// The QQ game hall channel from outside: the local hall server and the platform server run in
// this process, the game is a child process started as the hall starts it, loading the shared
// library with dlopen and pumping its init thread's queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostFixture.h"
#include "tests/support/HallTestServer.h"
#include "tests/support/TempFolder.h"

// POSIX leaves it to the program to declare this; the constructor below copies the test's
// environment from it.
extern char** environ;

using namespace venlark_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The server and the library must share these: SetUp passes them to platform_server and writes
// them into sdk.cfg.
const EnvelopeKeys kKeys{"e2eDesK8", "e2e-MasterKey-16"};

// The game process with its stdout read line by line and its stdin for commands.
class GameProcess {
  public:
    // Spawns the host program with its stdin and stdout on pipes and starts the reader thread. The
    // child's environment is `env` followed by the test's own.
    GameProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int out[2], in[2];
        // Close-on-exec keeps the test's pipe ends out of the child. The copies that adddup2 makes
        // as descriptors 0 and 1 do not carry the flag, so those two survive.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        std::vector<std::string> all = {VENLARK_QQGAME_HOST};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of `all`, which must not grow or change before the
        // spawn.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = env;
        // Appended after the given entries, so a variable such as VENLARK_QQ_RESOURCE that is also
        // set outside comes second, and a lookup that takes the first match finds the test's
        // value.
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns the error number itself, not -1, so anything other than 0 is a
        // failure.
        if (posix_spawn(&pid_, VENLARK_QQGAME_HOST, &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            throw std::runtime_error("spawn");
        }
        // The child's ends are closed here once it has its own copies. If out[1] stayed open in
        // the test, the reader would never see the end of the output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        stdin_ = in[1];
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char buffer[4096];
            for (;;) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<size_t>(n));
                size_t end;
                // One read may end in mid-line. Reading "sta" and then "rted\nslo" stores
                // "started" and keeps "slo" for the next read.
                while ((end = pending.find('\n')) != std::string::npos) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back(pending.substr(0, end));
                    pending.erase(0, end + 1);
                    changed_.notify_all();
                }
            }
            ::close(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            // Wakes waitLine early: once the output has ended, no further line can come.
            ended_ = true;
            changed_.notify_all();
        });
    }
    // The order matters: the child is killed and reaped first unless wait() has done so, which
    // ends its output, and only then can the reader finish and be joined.
    ~GameProcess() {
        if (stdin_ >= 0) ::close(stdin_);
        if (!waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (reader_.joinable()) reader_.join();
    }

    // Sends one command and does not wait for its effect; follow it with waitLine on what the game
    // prints. A failed ASSERT here leaves this function, not the test.
    void command(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The first line that starts with `prefix`, waited for; empty at the deadline.
    std::string waitLine(const std::string& prefix, std::chrono::milliseconds deadline = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        // Searches from the first line each time and removes nothing, so a line printed before the
        // call counts, and asking twice gives the same line.
        changed_.wait_for(lock, deadline, [&] {
            for (const auto& l : lines_) {
                if (l.rfind(prefix, 0) == 0) {
                    found = l;
                    return true;
                }
            }
            // A game that has ended stops the wait without a match, so the result is empty well
            // before the deadline.
            return ended_;
        });
        return found;
    }
    // Counts the lines read so far without waiting. A count of 0 proves something only after
    // waiting for a line that must come later.
    size_t countLines(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once reaped, the pid may be given to another process, so the destructor must neither
        // kill nor wait for it again.
        waited_ = true;
        return exit_code(status);
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool waited_ = false;
    // Started in the constructor's body, when the mutex and the list declared after it already
    // exist.
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// Sets up the platform server and a game folder for the qqgame channel. The hall server is left to
// each test, which passes its port to start_game.
class QQGameHall : public ::testing::Test {
  protected:
    void SetUp() override {
        pki_ = std::make_unique<TestPki>(folder_.path(), "qq");
        platform_ = platform_server(pki_->issueServerCert("platform"), kKeys);
        const std::string base = platform_->baseUrl();
        platform_->setHandler([base](const RecordedRequest& request) {
            // Only the init service succeeds here. The login test needs no successful reply, since
            // it looks at the request that was sent.
            if (request.bodyMember("service") != "kest.platform.ucenter.init") {
                return ScriptedReply::text(R"({"status":"0","errorCode":"1","errorDesc":"x"})");
            }
            // A non-zero heartbeat interval: the heartbeat thread runs and ticks the channel.
            return ScriptedReply::text(
                R"({"status":"1","errorCode":"0","data":{"sessionId":"QQ-SESSION",)"
                R"("initInfo":{"heartBeatInterval":"5","ucenterEntryUrl":")" +
                base + R"(/uc","ucenterCoreUrl":")" + base + R"(/core","ucenterHeartbeatUrl":")" +
                base + R"(/hb"}}})");
        });
        res_ = folder_.path() / "game";
        fs::create_directories(res_ / "data");
        write("venlark.cfg", "initUrl=" + platform_->baseUrl() +
                                 "/init\nserviceId=1\nchannelId=2\ndeviceGroupId=3\nlocaleId=4\n");
        write("prop.cfg", "app_id=APP7\napp_key=AK\npf=qqgame\n");
        write("sdk.cfg", "channel_sdk_name=channel_sdk_qqgame\n" + trust_settings(*pki_, kKeys));
    }
    void TearDown() override { platform_->stop(); }

    void write(const std::string& name, const std::string& content) {
        write_file(res_ / name, content);
    }
    // Starts the game with the arguments the hall would give and waits for its "started" line.
    // With pump false the game is told, by an environment variable, not to run its init thread's
    // queue.
    std::unique_ptr<GameProcess> start_game(int port, bool pump = true) {
        std::vector<std::string> env = {"VENLARK_QQ_RESOURCE=" + res_.string()};
        if (!pump) env.push_back("VENLARK_QQ_NOPUMP=1");
        auto game =
            std::make_unique<GameProcess>(std::vector<std::string>{"id=OID", "key=OK", "pfkey=PK",
                                                                   "port=" + std::to_string(port)},
                                          env);
        EXPECT_FALSE(game->waitLine("started").empty());
        return game;
    }
    // Quits, unloads and ends the game; no callback may come after the quit.
    void quit_game(GameProcess& game, const char* how = "quit") {
        game.command(how);
        const std::string took = game.waitLine("quit_ms ");
        ASSERT_FALSE(took.empty());
        // "quit_ms " is 8 characters long, so "quit_ms 35" leaves "35".
        EXPECT_LT(std::stoi(took.substr(8)), 2000) << "quit returns promptly";
        // The whole line is compared: the library must be gone from the process and have left no
        // thread behind.
        EXPECT_EQ(game.waitLine("unloaded "), "unloaded 0 mapped=0 threads_left=0");
        EXPECT_EQ(game.wait(), 0);
        bool quitSeen = false;
        for (const auto& line : game.lines()) {
            // A game that unloads without quit may hear callbacks until the unload ends.
            if (line.rfind(std::string(how) == "quit" ? "quit_ms" : "unloaded", 0) == 0) {
                quitSeen = true;
            }
            if (quitSeen) {
                EXPECT_NE(line.rfind("slot", 0), 0u) << "after quit: " << line;
            }
        }
    }

    TempFolder folder_{"venlark-e2e-qq"};
    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<PlatformTestServer> platform_;
    fs::path res_;
};

}  // namespace

TEST_F(QQGameHall, HallMessagesAndCommandsTravelBetweenTheHallAndTheInitThread) {
    HallTestServer hall;
    auto game = start_game(hall.port());
    ASSERT_TRUE(hall.waitForOpen(1, 20s));
    // The last part of the path is the value of the id argument.
    EXPECT_EQ(hall.paths(), std::vector<std::string>{"/websocket/OID"});
    EXPECT_FALSE(game->waitLine("debug [qqgamews]连接成功").empty());

    // Both frames arrive in one piece of data, so the library has to split them; handling just the
    // first would lose "b".
    hall.sendFramesInOneWrite({R"({"cmd":"a"})", R"({"cmd":"b"})"});
    // waitLine matches by prefix, so comparing the whole line as well rules out extra text after
    // the message.
    EXPECT_EQ(game->waitLine("slot15 init receive_qqgame_cmd {\"cmd\":\"a\"}"),
              "slot15 init receive_qqgame_cmd {\"cmd\":\"a\"}");
    EXPECT_FALSE(game->waitLine("slot15 init receive_qqgame_cmd {\"cmd\":\"b\"}").empty());

    game->command("spreads get_qqgame_params {}");
    EXPECT_EQ(
        game->waitLine("slot15 init get_qqgame_params"),
        R"(slot15 init get_qqgame_params {"openid":"OID","openkey":"OK","pf":"qqgame","pfkey":"PK"})");
    game->command(R"(spreads send_qqgame_cmd {"b":2,"a":1})");
    ASSERT_TRUE(hall.waitForFrames(1, 20s));
    // The message is parsed and written again on its way, so the keys arrive in sorted order and
    // not as sent.
    EXPECT_EQ(hall.frames()[0], R"({"a":1,"b":2})");
    game->command(R"(spreads set_window_show {"show":0})");
    game->command(R"(spreads set_window_topmost {"topmost":1})");
    game->command("window");
    EXPECT_EQ(game->waitLine("window "), "window visible=0 topmost=1");
    for (const auto& line : game->lines()) {
        if (line.rfind("slot15", 0) == 0) {
            // "init" after the slot marks the thread, so each slot 15 line must have come on the
            // init thread.
            EXPECT_EQ(line.rfind("slot15 init ", 0), 0u) << line;
        }
    }
    quit_game(*game);
}

TEST_F(QQGameHall, QuitWithTheLinkOpenAndFramesBeingSentIsPromptAndClean) {
    HallTestServer hall;
    auto game = start_game(hall.port());
    ASSERT_TRUE(hall.waitForOpen(1, 20s));
    game->command(R"(flood send_qqgame_cmd {"cmd":"spam"})");
    // Waits for 20 frames so that sending is well under way; the 50 frames from the hall then add
    // traffic in the other direction before quit.
    ASSERT_TRUE(hall.waitForFrames(20, 20s));
    for (int i = 0; i < 50; ++i) hall.sendFrame("from hall");
    quit_game(*game);
    EXPECT_TRUE(hall.waitForClosed(1, 20s));
}

TEST_F(QQGameHall, AHostThatNeverPumpsGetsNoLinkCallbacks) {
    HallTestServer hall;
    auto game = start_game(hall.port(), false);
    ASSERT_TRUE(hall.waitForOpen(1, 20s));
    hall.sendFrame("unheard");
    // The log proves that the frame reached the library. Without this, a count of 0 for slot 15
    // could just mean that nothing had arrived yet.
    EXPECT_FALSE(game->waitLine("debug [qqgamews]received: unheard").empty());
    // The answered command gives the game one more round trip in which a stray callback could show
    // up.
    game->command("window");
    ASSERT_FALSE(game->waitLine("window ").empty());
    EXPECT_EQ(game->countLines("slot15"), 0u);
    // Nothing is expected, so the wait would run to its deadline; 200 ms keeps that short.
    EXPECT_TRUE(game->waitLine("log 2 [trace]on_ws_connect", 200ms).empty());
    quit_game(*game);
}

TEST_F(QQGameHall, ASecondInitClosesTheOldLinkBeforeTheNewOneOpens) {
    HallTestServer hall;
    auto game = start_game(hall.port());
    ASSERT_TRUE(hall.waitForOpen(1, 20s));
    game->command("reinit");
    ASSERT_FALSE(game->waitLine("done reinit").empty());
    EXPECT_TRUE(hall.waitForClosed(1, 20s));
    // The hall counts opens from its start, so 2 means the second link.
    ASSERT_TRUE(hall.waitForOpen(2, 20s));
    hall.sendFrame("to the new link");
    EXPECT_FALSE(game->waitLine("slot15 init receive_qqgame_cmd to the new link").empty());
    // A single copy shows that the message was not also delivered through the old link.
    EXPECT_EQ(game->countLines("slot15 init receive_qqgame_cmd to the new link"), 1u);
    EXPECT_EQ(game->countLines("log 2 [trace]on_ws_broken"), 0u)
        << "the old link calls back no more";
    quit_game(*game);
}

TEST_F(QQGameHall, WithoutAPortTheGameHearsTheStartUpErrorAndNoLinkIsMade) {
    std::vector<std::string> env = {"VENLARK_QQ_RESOURCE=" + res_.string()};
    // Started directly because start_game would add the port argument.
    GameProcess game({"id=OID", "key=OK", "pfkey=PK"}, env);
    ASSERT_FALSE(game.waitLine("started").empty());
    EXPECT_FALSE(
        game.waitLine("log 0 [error]进程启动参数错误,命令行格式和数据不符合要求（参见文档说明），"
                      "请将程序终止!！")
            .empty());
    // The error line has been seen by now, so the start-up check has run and there must be no
    // attempt to connect.
    EXPECT_EQ(game.countLines("debug [qqgamews]connect"), 0u);
    quit_game(game);
}

TEST_F(QQGameHall, LoginSendsTheHallCredentialsInTheLoginCheck) {
    HallTestServer hall;
    auto game = start_game(hall.port());
    game->command("login");
    ASSERT_FALSE(game->waitLine("done login").empty());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string body;
    while (body.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& request : platform_->requests()) {
            // The request that contains sdkParams is taken as the login check; others, such as
            // init, are passed over.
            if (request.json().find("sdkParams") != std::string::npos) body = request.json();
        }
        // Sleeps until one more request than now has come, for at most 1 s. A request that slips
        // in between the scan and the count is found in the next round.
        if (body.empty()) platform_->waitForRequests(platform_->requestCount() + 1, 1s);
    }
    if (body.empty()) {
        // Puts the game's output and the requests into the report before the ASSERT below ends the
        // test.
        for (const auto& line : game->lines()) ADD_FAILURE() << line;
        for (const auto& request : platform_->requests()) ADD_FAILURE() << request.json();
    }
    ASSERT_FALSE(body.empty()) << "the login check reached the platform";
    // OK and PK are searched with their quotes, because two bare letters could match inside some
    // other word.
    for (const char* part : {"OID", "\"OK\"", "\"PK\"", "qqgame", "0532"}) {
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    }
    quit_game(*game);
}

TEST_F(QQGameHall, AGameThatUnloadsWithoutQuitLeavesNoLinkRunning) {
    HallTestServer hall;
    auto game = start_game(hall.port());
    ASSERT_TRUE(hall.waitForOpen(1, 20s));
    game->command(R"(flood send_qqgame_cmd {"cmd":"spam"})");
    ASSERT_TRUE(hall.waitForFrames(5, 20s));
    // Unloads during the flood with no quit before it. quit_game still requires the library to be
    // unmapped with no threads left, and the hall must then see the link close.
    quit_game(*game, "unload");
    EXPECT_TRUE(hall.waitForClosed(1, 20s));
}
