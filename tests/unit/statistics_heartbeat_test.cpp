// The statistics heartbeat's countdown, driven as the account heartbeat thread drives it.
#include <gtest/gtest.h>

#include "core/TaskSystem.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_Statistics_Mode.h"
#include "info/Venlark_Statistics_heartBeat.h"
#include "tests/unit/statistics_fake_sender.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;

namespace {

// The tests call statistics_heartbeat_tick() directly, one call per step of the countdown, so no
// test waits for real time. A beat is recognised by the upload request it logs on the calling
// thread. The countdown exists only after createOnce(); it starts at 60, and the beat goes out on
// the step after it reaches zero, which then reloads it with the server's period. SetUp gives each
// test a fresh module, database and pool.
class StatisticsHeartbeat : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::reset_statistics_state();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        venlark_testing::set_statistics_device_info(
            DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"}});
        Venlark_Statistics_Mode::initStatistics();
        set_statistics_upload_url(L"https://stats.test/upload");
        init_task_system();
    }
    void TearDown() override {
        stop_task_system();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::set_statistics_device_info(std::nullopt);
        venlark_testing::reset_statistics_state();
    }
    size_t beats() { return log.count("[info]getStatisticsLogsInfo logId = 1"); }
    // Ticks until a heartbeat went out; the number of ticks it took.
    int ticksToNextBeat(int limit = 1000) {
        // Compared with a count taken first, so earlier beats do not matter and the method can be
        // called repeatedly. It returns -1 if no beat comes within the limit.
        const size_t before = beats();
        for (int tick = 1; tick <= limit; ++tick) {
            statistics_heartbeat_tick();
            if (beats() > before) return tick;
        }
        return -1;
    }

    TempDir dir;
    StatsLog log;
    FakeSender server;
};

TEST_F(StatisticsHeartbeat, NothingBeforeTheFirstAnsweredUpload) {
    for (int i = 0; i < 100; ++i) statistics_heartbeat_tick();
    EXPECT_EQ(beats(), 0u);
    Venlark_Statistics_heartBeat::onDestroy();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StatisticsHeartbeat, FirstBeatAfterSixtyOneStepsThenEveryPeriodPlusOne) {
    Venlark_Statistics_heartBeat::createOnce();
    // 60 steps bring the countdown to 0 and the 61st sends.
    EXPECT_EQ(ticksToNextBeat(), 61);
    EXPECT_EQ(log.count("[info]Venlark_Statistics_heartBeat::Update_SendHeartBeatLog,next "
                        "sleep_secs=300"),
              1u);
    auto command = log.containing("[command]Venlark_Statistics_heartBeat, ping url == ");
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0], "[command]Venlark_Statistics_heartBeat, ping url == ");
    ASSERT_TRUE(server.waitPages(1));
    const Json page = server.pages()[0].json;
    ASSERT_EQ(page["logs"].size(), 1u);
    EXPECT_EQ(page["logs"][0]["id"], "1");
    EXPECT_EQ(page["logs"][0]["key"], "heartbeat");
    EXPECT_EQ(page["logs"][0]["val"], "{\"test_switch\":\"0\"}");
    // The same rule with the period of 300: 300 steps down, then one that sends.
    EXPECT_EQ(ticksToNextBeat(), 301);
}

TEST_F(StatisticsHeartbeat, ANewPeriodTakesEffectWhenTheCountdownRanOut) {
    // The server answers the first heartbeat with a period of 60 and type 9.
    server.script([](size_t, const Json&) {
        return std::wstring(
            LR"({"pagesize":20,"period":60,"type":9,"url":"","version":"1.0","validLogs":null,"logConfigs":null})");
    });
    Venlark_Statistics_heartBeat::createOnce();
    ASSERT_EQ(ticksToNextBeat(), 61);
    // The reply is handled on a worker, so the new period has to be in place before the next steps
    // are counted.
    ASSERT_TRUE(eventually([] { return mStatisticsServerConfig.period.load() == 60; }));
    for (int i = 0; i < 100; ++i) statistics_heartbeat_tick();  // 200 seconds left
    // The countdown was loaded with 300 before the reply came, and 100 steps leave 200, so 201
    // more are needed. Only the following beat uses the new period: 60 + 1 = 61.
    EXPECT_EQ(ticksToNextBeat(), 201);
    // Type 9 drops game events, never the heartbeat.
    EXPECT_EQ(ticksToNextBeat(), 61);
}

TEST_F(StatisticsHeartbeat, OnDestroyOnlyLogsAndTheCountdownGoesOn) {
    Venlark_Statistics_heartBeat::createOnce();
    Venlark_Statistics_heartBeat* beat = Venlark_Statistics_heartBeat::instance();
    for (int i = 0; i < 30; ++i) statistics_heartbeat_tick();
    Venlark_Statistics_heartBeat::onDestroy();
    EXPECT_EQ(log.count("[info]Venlark_Statistics_heartBeat onDestroy... "), 1u);
    // 60 - 30 steps = 30 left, and so the beat below comes on step 31.
    EXPECT_EQ(beat->sleepSecs(), 30);
    EXPECT_EQ(ticksToNextBeat(), 31);
}

TEST_F(StatisticsHeartbeat, AFailingBeatIsLoggedAndTheNextComesAfterAFullPeriod) {
    Venlark_Statistics_heartBeat::createOnce();
    stop_task_system();  // the upload cannot be handed over
    // The request is logged before the hand-over to the pool fails, so the beat is still counted.
    EXPECT_EQ(ticksToNextBeat(), 61);
    EXPECT_EQ(log.count("[info]Venlark_Statistics_heartBeat::SendHeartBeatLog Exception =commit on "
                        "ThreadPool is stopped."),
              1u);
    // The countdown is reloaded although the beat failed, so there is no retry on the next step.
    EXPECT_EQ(Venlark_Statistics_heartBeat::instance()->sleepSecs(), 300);
}

}  // namespace
