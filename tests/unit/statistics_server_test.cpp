// Statistics uploads through the real transport to the local HTTPS platform server, and the
// kill test: a process killed while its upload is in flight loses nothing and the next start
// uploads every row once.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/Venlark_Net_Settings.h"
#include "tests/support/StatisticsEndpoint.h"
#include "tests/support/TestPlatform.h"
#include "tests/unit/statistics_test_util.h"

// Events go through the real transport to a local HTTPS server whose replies are scripted. The
// checks compare what the server accepted with the rows left in the database, where an upload
// marks the rows it carries as claimed ("1") and a failure or a restart turns them back to waiting
// ("0"). The kill test starts this same test program again as a child, kills it in the middle of
// an upload and then continues on the child's database. The child receives its database, address
// and certificate file through one environment variable.
extern char** environ;

using namespace stats_test;
using venlark_test::ScriptedReply;
using venlark_test::StatisticsEndpoint;
using venlark_test::StatisticsPage;
using venlark_test::TestPlatform;
using Mode = Venlark_Statistics_Mode;
using Db = Venlark_StatisticsDb_Option;

namespace {

const char* kChildEnv = "VENLARK_STATS_KILL_CHILD";

// Brings the module to the state of a fresh start on an existing database. The address is set
// after initStatistics() so that it is the one in force, and the pool starts last, when everything
// an upload reads is ready.
void prepareModule(const std::wstring& dbPath, const std::string& url) {
    venlark_testing::reset_statistics_state();
    Venlark_SQLiteOpenHelper::CloseDatabase();
    Venlark_SQLiteOpenHelper::OpenDatabase(dbPath);
    venlark_testing::set_statistics_device_info(DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"}});
    Mode::initStatistics();
    set_statistics_upload_url(W(url));
    // Log id 5 is stored and waits; log id 11 is stored and starts the upload.
    Mode::saveServerLogInfo(
        LR"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":[{"logId":"5","logKey":"game","periodicity":"1"}]})");
    init_task_system();
}

class StatisticsServer : public ::testing::Test {
  protected:
    void SetUp() override {
        endpoint = std::make_unique<StatisticsEndpoint>(platform.https());
        prepareModule(dir.db(), endpoint->url());
    }
    // Uploads stop before the endpoint they talk to is destroyed, and the endpoint goes before the
    // platform server it was built on.
    void TearDown() override {
        stop_task_system();
        endpoint.reset();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::set_statistics_device_info(std::nullopt);
        venlark_testing::reset_statistics_state();
    }
    size_t waiting() { return statisticsRowCount(); }
    // Both conditions are needed: the row count is n and no row is claimed, which means the upload
    // has finished with its rows.
    bool rowsBecome(size_t n) {
        return eventually([&] { return waiting() == n && Db::queryStatisticsInfo(L"1").empty(); });
    }

    TempDir dir;
    // Declared before endpoint, which is built on its HTTPS server and must be destroyed first.
    TestPlatform platform{2};
    std::unique_ptr<StatisticsEndpoint> endpoint;
    StatsLog log;
};

TEST_F(StatisticsServer, PagesArePlainJsonWithTheClientInformationHeaders) {
    // These 25 rows only wait; the log id 11 event below makes 26 and starts the upload.
    for (int i = 0; i < 25; ++i) {
        Mode::recordStatisticsEvent(L"5", L"game", L"{\"n\":" + std::to_wstring(i) + L"}");
    }
    endpoint->script([](size_t, const StatisticsPage&) {
        return StatisticsEndpoint::config(R"("pagesize":10,"period":120)");
    });
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{\"n\":25}");
    ASSERT_TRUE(rowsBecome(0));
    auto pages = endpoint->pages();
    ASSERT_EQ(pages.size(), 2u);  // 20, then the new page size of 10 takes the last 6
    EXPECT_EQ(pages[0].values().size(), 20u);
    EXPECT_EQ(pages[1].values().size(), 6u);
    EXPECT_EQ(pages[1].values().back(), "{\"n\":25}");
    EXPECT_EQ(pages[0].contentType, "text/plain");
    std::map<std::string, std::string> headers(pages[0].headers.begin(), pages[0].headers.end());
    EXPECT_EQ(headers["charset"], "UTF-8");
    EXPECT_EQ(headers["vService"], "0");
    EXPECT_EQ(headers["deviceUniqueID"], "0");
    EXPECT_EQ(headers["apkMd5"], "MA==");  // no device map in this process: Base64 of "0"
    EXPECT_TRUE(pages[0].json.is_object());
    // Each page states the page size in force when it was built: 20 for the first, and 10 once the
    // first reply had been taken in.
    EXPECT_EQ(pages[0].json["pagesize"], 20);
    EXPECT_EQ(pages[1].json["pagesize"], 10);
    EXPECT_EQ(mStatisticsServerConfig.period.load(), 120);
}

TEST_F(StatisticsServer, ServerFailuresReleaseTheRows) {
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    ScriptedReply error = ScriptedReply::text("<html>Internal Server Error</html>", 500);
    ScriptedReply garbage = ScriptedReply::text("\x01\x02garbage");
    ScriptedReply stall = ScriptedReply::text(StatisticsEndpoint::kDefaultConfig);
    // The reply stops after 5 bytes and never completes, so the client has to give up by itself.
    stall.stall = true;
    stall.stallAfterBytes = 5;
    ScriptedReply truncated = ScriptedReply::text(StatisticsEndpoint::kDefaultConfig);
    truncated.truncateTo = 10;
    ScriptedReply slow = ScriptedReply::text(StatisticsEndpoint::kDefaultConfig);
    slow.delay = std::chrono::seconds(4);  // past the client's 2-second time-out
    // A gateway in an outage: its body is a JSON object, a configuration even.
    ScriptedReply outage = ScriptedReply::text(StatisticsEndpoint::kDefaultConfig, 503);
    // Valid JSON, but no configuration; together with the outage case it shows that a 503 fails
    // the upload whatever its body holds.
    ScriptedReply busy = ScriptedReply::text(R"({"code":503,"message":"busy"})", 503);
    const std::vector<Case> cases = {{"500 with a page", error},
                                     {"503 with a configuration", outage},
                                     {"503 with a JSON object", busy},
                                     {"garbage", garbage},
                                     {"stalled body", stall},
                                     {"truncated body", truncated},
                                     {"too slow", slow}};
    Mode::recordStatisticsEvent(L"5", L"game", L"{}");
    // Starts at 1 for the log id 5 event above. Each case adds its trigger, and since a failed
    // upload deletes nothing, the total grows by one per case.
    size_t rows = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++rows;
        // The endpoint counts pages over the whole test, so each case waits for one more than it
        // had so far.
        const size_t before = endpoint->count();
        endpoint->script([reply = c.reply](size_t, const StatisticsPage&) { return reply; });
        Mode::recordStatisticsEvent(L"11", L"trigger", L"{}");
        ASSERT_TRUE(endpoint->waitPages(before + 1));
        // The page has arrived by now, but the client may still be waiting for its time-out; the
        // rows are back only when the upload has failed. The lambda builds a report and runs only
        // if the assertion fails.
        ASSERT_TRUE(rowsBecome(rows)) << [&] {
            std::string all;
            for (const std::string& line : log.lines()) all += line + "\n";
            return all + "claimed " + std::to_string(Db::queryStatisticsInfo(L"1").size()) +
                   " waiting " + std::to_string(waiting()) + " of " + std::to_string(rows) +
                   " pages " + std::to_string(endpoint->count());
        }();
    }
    // 1 + 7 cases = 8 rows, with nothing lost in the seven failures.
    EXPECT_EQ(waiting(), 1u + cases.size());
    // An answering server takes every row in one go.
    endpoint->script(nullptr);
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{}");
    ASSERT_TRUE(rowsBecome(0));
}

TEST_F(StatisticsServer, AnUploadAddressFromAReplyIsTakenOnlyWhenHttps) {
    Mode::recordStatisticsEvent(L"5", L"game", L"{}");
    endpoint->script([](size_t, const StatisticsPage&) {
        return StatisticsEndpoint::config(R"("url":"http://127.0.0.1:1/plain")");
    });
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{}");
    ASSERT_TRUE(rowsBecome(0));
    // The reply's configuration is read once its rows are deleted.
    const std::string ignored =
        "saveServerLogInfo url ignored, not https: http://127.0.0.1:1/plain";
    ASSERT_TRUE(log.wait_for(ignored));
    EXPECT_EQ(U(statistics_upload_url()), endpoint->url());
    EXPECT_EQ(log.count(ignored), 1u);
}

TEST_F(StatisticsServer, QuitDuringAnUploadReturnsPromptlyAndKeepsEveryRow) {
    for (int i = 0; i < 30; ++i) Mode::recordStatisticsEvent(L"5", L"game", L"{}");
    endpoint->script([](size_t, const StatisticsPage&) {
        ScriptedReply stall = ScriptedReply::text(StatisticsEndpoint::kDefaultConfig);
        // The reply never completes, so the upload is still in flight when the pool is stopped.
        stall.stall = true;
        return stall;
    });
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{}");
    ASSERT_TRUE(endpoint->waitPages(1));
    const auto start = std::chrono::steady_clock::now();
    stop_task_system();
    // The stop has to interrupt the transfer instead of waiting for its reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Read directly, without polling: when stop_task_system() returns, the claimed rows must
    // already be waiting again. 30 events and the trigger make 31.
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 31u);
    EXPECT_TRUE(Db::queryStatisticsInfo(L"1").empty());
}

// The child of the kill test: records events, starts an upload and waits to be killed.
TEST(StatisticsKillChild, RecordAndUpload) {
    const char* childScript = std::getenv(kChildEnv);
    if (childScript == nullptr) GTEST_SKIP() << "runs only as the kill test's child";
    // "<database>\n<url>\n<ca file>"
    std::string text(childScript);
    const size_t a = text.find('\n');
    const size_t b = text.find('\n', a + 1);
    venlark::settings::CaFile.set(W(text.substr(b + 1)));
    venlark::settings::TimeoutSeconds.set(30);
    prepareModule(W(text.substr(0, a)), text.substr(a + 1, b - a - 1));
    for (int i = 0; i < 44; ++i) {
        Mode::recordStatisticsEvent(L"5", L"game", L"{\"n\":" + std::to_wstring(i) + L"}");
    }
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{\"n\":44}");
    StopSignal::instance().wait_for(std::chrono::seconds(30));  // the parent kills us first
    ADD_FAILURE() << "not killed";
}

TEST_F(StatisticsServer, AProcessKilledDuringItsUploadLosesNothingAndNothingIsSentTwice) {
    // The parent lets go of the database, so that the child alone works on it.
    stop_task_system();
    Venlark_SQLiteOpenHelper::CloseDatabase();
    // Page 1 is taken, page 2 is held until the child is gone.
    endpoint->script([](size_t index, const StatisticsPage&) {
        if (index == 0) return StatisticsEndpoint::config();
        ScriptedReply stall = ScriptedReply::text(StatisticsEndpoint::kDefaultConfig);
        stall.stall = true;
        return stall;
    });
    // The field order has to match the way the child splits the text.
    const std::string childScript =
        dir.dbUtf8() + "\n" + endpoint->url() + "\n" + U(getNetSettings().caFile);
    const std::string env = std::string(kChildEnv) + "=" + childScript;
    // Placed ahead of the inherited variables, so the child's lookup finds this entry first.
    std::vector<std::string> envs{env};
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    // Holds pointers into the strings of envs, so it is filled only after envs is complete; a
    // later push_back there could move them. posix_spawn needs the null pointer at the end.
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The path of the running program, taken from Linux's /proc, so the child is the same test
    // binary.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=StatisticsKillChild.RecordAndUpload";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Kept in a variable and asserted later: a failing assertion here would return and leave the
    // child running.
    const bool inFlight = endpoint->waitPages(2, std::chrono::seconds(20));
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the child and makes sure it is gone before its database is opened again.
    waitpid(child, &status, 0);
    ASSERT_TRUE(inFlight);
    // The child must have died by the signal; an ordinary exit would mean that it ended on its
    // own.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Only the first page counts as accepted; the second arrived but was never answered in full.
    ASSERT_EQ(endpoint->acceptedValues().size(), 20u);

    // The next start: the claims of the killed process are released at open.
    endpoint->script(nullptr);
    prepareModule(dir.db(), endpoint->url());
    // 45 rows less the 20 of the answered page. The 20 claimed by the held page are among these 25
    // again.
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 25u);
    // Log id 118 is sent at once, and its upload takes the 25 waiting rows along.
    Mode::recordStatisticsEvent(L"118", L"sdk-act", L"{\"after\":1}");
    ASSERT_TRUE(rowsBecome(0));
    std::vector<std::string> accepted = endpoint->acceptedValues();
    std::multiset<std::string> seen(accepted.begin(), accepted.end());
    // Each of the 45 numbers must have been accepted once: 0 would be a lost row, 2 a repeated
    // one.
    for (int i = 0; i <= 44; ++i) {
        EXPECT_EQ(seen.count("{\"n\":" + std::to_string(i) + "}"), 1u) << i;
    }
    EXPECT_EQ(seen.count("{\"after\":1}"), 1u);
    // 45 events of the child and one of the parent, so nothing else was accepted either.
    EXPECT_EQ(accepted.size(), 46u);
}

}  // namespace
