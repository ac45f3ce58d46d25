// Statistics events survive another program on the database file: held, removed, replaced or
// protected while the game sends events through the real entry to the local HTTPS server;
// deletes that fail after the server's answer; the bound of what waits in memory; quit's last
// try. Counted at the server: every event arrives once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/TaskSystem.h"
#include "entry/Venlark_Entry.h"
#include "include/venlark_sdk.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "tests/support/StatisticsEndpoint.h"
#include "tests/support/StatisticsEndpointScenario.h"
#include "tests/support/TestPlatform.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;
using namespace std::chrono_literals;
using venlark_test::DatabaseHolder;
using venlark_test::DeliveryFigures;
using venlark_test::ScriptedReply;
using venlark_test::StatisticsEndpoint;
using venlark_test::StatisticsPage;
using venlark_test::TestPlatform;
using Mode = Venlark_Statistics_Mode;
using Db = Venlark_StatisticsDb_Option;
namespace fs = std::filesystem;

namespace {

// 60 events at the game's pace of one per 20 ms: a run of 1.2 s.
constexpr size_t kEvents = 60;
constexpr auto kPace = 20ms;
constexpr auto kSettle = 10s;

class StatisticsDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        endpoint = std::make_unique<StatisticsEndpoint>(platform.https());
        venlark_testing::reset_statistics_state();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        venlark_testing::set_statistics_device_info(
            DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"}});
        Mode::initStatistics();
        set_statistics_upload_url(W(endpoint->url()));
        // Every log id of the default list, each stored and sent at once (type 0).
        ASSERT_TRUE(Mode::saveServerLogInfo(W(StatisticsEndpoint::kDefaultConfig)));
        init_task_system();
    }
    void TearDown() override {
        stop_task_system();
        endpoint.reset();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::set_statistics_device_info(std::nullopt);
        venlark_testing::reset_statistics_state();
    }
    DeliveryFigures send(const std::string& run, const std::function<void(size_t)>& before) {
        return venlark_test::sendStatisticsEvents(*endpoint, run, kEvents, kPace, before, kSettle);
    }
    // Nothing waits anywhere once every answered row is gone from the file.
    bool settled() {
        return eventually([] {
            return Db::waitingRows() == 0 && Db::waitingDeletes() == 0 && statisticsRowCount() == 0;
        });
    }

    TempDir dir;
    TestPlatform platform{2};
    std::unique_ptr<StatisticsEndpoint> endpoint;
    StatsLog log;
};

void expectAllOnce(const DeliveryFigures& figures) {
    EXPECT_EQ(figures.sent, kEvents);
    EXPECT_EQ(figures.received, kEvents);
    EXPECT_EQ(figures.lost, 0u);
    EXPECT_EQ(figures.twice, 0u);
}

TEST_F(StatisticsDelivery, OnAFreshFileEveryEventArrivesOnceAndNothingIsLoggedAsAnError) {
    const DeliveryFigures figures = send("fresh", nullptr);
    expectAllOnce(figures);
    EXPECT_TRUE(settled());
    for (const CapturedLine& line : log.::LogCapture::lines()) {
        EXPECT_NE(line.level, 0) << line.utf8;
    }
}

TEST_F(StatisticsDelivery, AFileHeldByAnotherProgramDelaysEventsAndLosesNone) {
    // A reserved lock still lets others read; an exclusive one not even that. Each held for
    // longer than the rest of the run, so that the last events reach the file only after it.
    for (const char* begin : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
        SCOPED_TRACE(begin);
        std::unique_ptr<DatabaseHolder> holder;
        const DeliveryFigures figures = send(begin, [&](size_t i) {
            if (i == 15) holder = std::make_unique<DatabaseHolder>(dir.dbUtf8(), 1500ms, begin);
        });
        ASSERT_TRUE(holder && holder->held() == false);
        expectAllOnce(figures);
        EXPECT_TRUE(settled());
        EXPECT_EQ(log.count("addStatisticsInfo exception"), 0u);
        EXPECT_EQ(log.count("cannot be written"), 0u);
    }
}

TEST_F(StatisticsDelivery, ARemovedOrReplacedFileIsOpenedAgainAndEveryEventArrives) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> disturb;
    };
    const std::vector<Case> cases = {
        {"removed", [](const fs::path& db) { fs::remove(db); }},
        {"replaced by another database",
         [](const fs::path& db) {
             const fs::path other = db.parent_path() / "other.db";
             {
                 RawDb raw(other.string());
                 raw.exec("CREATE TABLE Other (x text)");
             }
             fs::rename(other, db);
         }},
        {"replaced by an empty file",
         [](const fs::path& db) {
             const fs::path other = db.parent_path() / "empty";
             std::ofstream(other).close();
             fs::rename(other, db);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const DeliveryFigures figures = send(c.name, [&](size_t i) {
            if (i == 20) c.disturb(fs::path(dir.db()));
        });
        expectAllOnce(figures);
        EXPECT_TRUE(settled());
        EXPECT_EQ(log.count("[info]Venlark_SQLiteOpenHelper: the database file was removed or "
                            "replaced, opened again"),
                  1u);
        // The file at the path is the library's again, with its table as at start-up.
        RawDb raw(dir.dbUtf8());
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE "
                             "name='Statistics_Info_Table'"),
                  "1");
        EXPECT_EQ(log.count("addStatisticsInfo exception"), 0u);
    }
}

// The folder and the file stop taking writes: immutable when the tests run as root (root
// writes through permissions), read-only otherwise.
class Protected {
  public:
    Protected(const fs::path& folder, const fs::path& file) : folder_(folder), file_(file) {
        if (geteuid() == 0) {
            immutable_ = setImmutable(file_, true) && setImmutable(folder_, true);
        } else {
            fs::permissions(file_, fs::perms::owner_read);
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        }
        const fs::path probe = folder_ / "probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
        effective_ = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~Protected() { lift(); }
    Protected(const Protected&) = delete;
    Protected& operator=(const Protected&) = delete;

    bool effective() const { return effective_; }
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        if (geteuid() == 0) {
            setImmutable(folder_, false);
            setImmutable(file_, false);
        } else {
            fs::permissions(folder_, fs::perms::owner_all);
            fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
        }
    }

  private:
    static bool setImmutable(const fs::path& path, bool on) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    fs::path folder_;
    fs::path file_;
    bool immutable_ = false;
    bool effective_ = false;
    bool lifted_ = false;
};

TEST_F(StatisticsDelivery, AProtectedFileKeepsEventsInMemoryUntilItCanBeWrittenAgain) {
    std::unique_ptr<Protected> protection;
    bool effective = true;
    const DeliveryFigures figures = send("protected", [&](size_t i) {
        if (i == 15) {
            protection = std::make_unique<Protected>(dir.path(), fs::path(dir.db()));
            effective = protection->effective();
        }
        if (i == 40) protection->lift();
    });
    if (!effective) GTEST_SKIP() << "cannot protect a folder here";
    expectAllOnce(figures);
    EXPECT_TRUE(settled());
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option: the database cannot be written, e = "),
              1u);
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option: the database can be written again, "
                        "waiting statistics rows are written"),
              1u);
    EXPECT_EQ(log.count("addStatisticsInfo exception"), 0u);
}

TEST_F(StatisticsDelivery, ADeleteThatFailsAfterTheAnswerIsRetriedAndNotSentAgain) {
    // Log id 5 is stored and waits; log id 11 is stored and starts the upload.
    ASSERT_TRUE(Mode::saveServerLogInfo(
        LR"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":[{"logId":"5","logKey":"game","periodicity":"1"}]})"));
    RawDb other(dir.dbUtf8());
    // The server has the first page; before the client can delete its rows, another program
    // takes the file for longer than the delete waits.
    endpoint->script([&](size_t index, const StatisticsPage&) {
        if (index == 0) other.exec("BEGIN EXCLUSIVE");
        return StatisticsEndpoint::config(
            R"("logConfigs":[{"logId":"5","logKey":"game","periodicity":"1"}])");
    });
    for (int i = 0; i < 5; ++i) {
        Mode::recordStatisticsEvent(L"5", L"game", L"{\"n\":" + std::to_wstring(i) + L"}");
    }
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{\"n\":5}");
    ASSERT_TRUE(log.waitFor("[info]statistics rows sent but not deleted, 6 deleted later", 10s));
    EXPECT_EQ(Db::waitingDeletes(), 1u);
    EXPECT_EQ(endpoint->pages()[0].values().size(), 6u);
    // An upload started meanwhile does not take those rows again.
    Mode::recordStatisticsEvent(L"118", L"sdk-act", L"{\"n\":6}");
    ASSERT_TRUE(endpoint->waitPages(2));
    other.exec("ROLLBACK");
    EXPECT_TRUE(eventually([] { return Db::waitingDeletes() == 0; }));
    EXPECT_EQ(statisticsRowCount(), 0u);
    // Nor does the next one, once the file is free again.
    Mode::recordStatisticsEvent(L"11", L"trigger", L"{\"n\":7}");
    ASSERT_TRUE(endpoint->waitPages(3));
    EXPECT_TRUE(settled());
    const auto pages = endpoint->pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].values(), std::vector<std::string>{"{\"n\":6}"});
    EXPECT_EQ(pages[2].values(), std::vector<std::string>{"{\"n\":7}"});
    std::map<std::string, int> arrivals;
    for (const std::string& value : endpoint->acceptedValues()) ++arrivals[value];
    EXPECT_EQ(arrivals.size(), 8u);
    for (const auto& [value, count] : arrivals) EXPECT_EQ(count, 1) << value;
}

TEST_F(StatisticsDelivery, PastTheBoundTheOldestWaitingRowsGoWithOneLine) {
    stop_task_system();  // rows only, no uploads
    constexpr size_t kOver = 25;
    {
        DatabaseHolder holder(dir.dbUtf8(), 60s);
        ASSERT_TRUE(holder.held());
        for (size_t i = 0; i < Db::kMaxWaitingRows + kOver; ++i) {
            Db::addStatisticsInfo(L"5", L"game", std::to_wstring(i), L"0");
        }
        EXPECT_EQ(Db::waitingRows(), Db::kMaxWaitingRows);
        EXPECT_EQ(log.count("dropped"), 0u);  // said once the burst is over
    }
    ASSERT_TRUE(eventually([] { return Db::waitingRows() == 0; }));
    ASSERT_TRUE(log.waitFor("dropped", 5s));
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option: 25 waiting statistics rows were "
                        "dropped, oldest first, while the database could not be written (at "
                        "most 10000 wait)"),
              1u);
    EXPECT_EQ(log.lines().size(), 1u);
    auto rows = Db::queryStatisticsInfo(L"0");
    ASSERT_EQ(rows.size(), Db::kMaxWaitingRows);
    EXPECT_EQ(rows.front()[3], std::to_wstring(kOver));
    EXPECT_EQ(rows.back()[3], std::to_wstring(Db::kMaxWaitingRows + kOver - 1));
}

TEST_F(StatisticsDelivery, QuitWritesWhatWaitsWhenTheFileFreesInTimeElseSaysHowManyAreLost) {
    // No uploads: the rows that reach the file stay there to be counted.
    venlark_testing::set_statistics_device_info(std::nullopt);
    struct Case {
        const char* name;
        bool freedDuringQuit;
        size_t inFile;
    };
    const std::vector<Case> cases = {{"freed during quit", true, 5}, {"held past quit", false, 0}};
    // The game's start and quit; the start-up sequence itself is not under test here.
    venlark_testing::set_startup_override([] {});
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.logCallback = &LogCapture::sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
        log.clear();
        RawDb raw(dir.dbUtf8());
        raw.exec("DELETE FROM Statistics_Info_Table");
        DatabaseHolder holder(dir.dbUtf8(), 30s);
        ASSERT_TRUE(holder.held());
        for (int i = 0; i < 5; ++i) {
            Venlark_Entry::Venlark_SendGameInfoLog(L"110", L"game", {{L"n", std::to_wstring(i)}});
        }
        ASSERT_TRUE(eventually([] { return Db::waitingRows() == 5; }));
        std::thread freer;
        if (c.freedDuringQuit) {
            freer = std::thread([&holder] {
                std::this_thread::sleep_for(100ms);  // the other program's work
                holder.release();
            });
        }
        const auto start = std::chrono::steady_clock::now();
        Venlark_OnApplicationQuit();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        if (freer.joinable()) freer.join();
        holder.release();
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM Statistics_Info_Table"),
                  std::to_string(c.inFile));
        if (c.freedDuringQuit) {
            EXPECT_EQ(log.count("are lost"), 0u);
        } else {
            const auto lost = log.matching("are lost");
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost[0].utf8,
                      "[info]Venlark_StatisticsDb_Option: 5 statistics rows could not be written "
                      "to the database and are lost");
            EXPECT_EQ(lost[0].level, 0);
        }
    }
    venlark_testing::set_startup_override(nullptr);
}

}  // namespace
