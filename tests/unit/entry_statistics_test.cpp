// The entry operations hand their events and special attributes to the real statistics module.
#include <gtest/gtest.h>

#include "core/TaskSystem.h"
#include "entry/Venlark_Entry.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_Statistics_Mode.h"
#include "tests/unit/statistics_fake_sender.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;
using namespace std::chrono_literals;

namespace {

class EntryStatistics : public ::testing::Test {
  protected:
    // State and database left by an earlier test are dropped before this test's own database is
    // opened. The device information, server settings and upload address are all set before the
    // task system starts, so the first event already finds what it needs to be sent.
    void SetUp() override {
        venlark_testing::reset_statistics_state();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        // Statistics send nothing before the device information is there.
        venlark_testing::set_statistics_device_info(
            DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"}});
        Venlark_Statistics_Mode::initStatistics();
        ASSERT_TRUE(Venlark_Statistics_Mode::saveServerLogInfo(kDefaultReply));
        set_statistics_upload_url(L"https://stats.test/upload");
        init_task_system();
    }
    void TearDown() override {
        // Tasks write to the database, so they are stopped before it is closed. The state is reset
        // last, when nothing can fill it again.
        stop_task_system();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::set_statistics_device_info(std::nullopt);
        venlark_testing::reset_statistics_state();
    }
    TempDir dir;
    StatsLog log;
    FakeSender server;
};

// Goes through the whole chain from the entry call to the page given to the sender. INIT plays no
// part here, and one event must be enough to fill a page without waiting for more.
TEST_F(EntryStatistics, SdkActEventsAreSentAtOnce) {
    Venlark_Entry::Venlark_SendGameInfoLog(
        L"118", L"sdk-act",
        {{L"eventKey", L"BaseSdkLoginStart"}, {L"eventParams", LR"({"loginUUID":"u-1"})"}});
    ASSERT_TRUE(server.waitPages(1));
    const Json page = server.pages()[0].json;
    ASSERT_EQ(page["logs"].size(), 1u);
    EXPECT_EQ(page["logs"][0]["id"], "118");
    EXPECT_EQ(page["logs"][0]["key"], "sdk-act");
    // "val" is JSON text inside the page and has to be parsed again. The eventParams text that was
    // passed in arrives there as an object, so its members can be read directly.
    const Json event = Json::parse(page["logs"][0]["val"].get<std::string>());
    EXPECT_EQ(event["eventKey"], "BaseSdkLoginStart");
    EXPECT_EQ(event["eventParams"]["loginUUID"], "u-1");
}

TEST_F(EntryStatistics, SpecialAttributesReachStatisticsFromThePool) {
    Venlark_Entry::Venlark_SetSpecialAttributes({{L"vip", L"3"}, {L"渠道", L"a"}});
    // Nothing signals that the attributes were stored, so the value is polled every millisecond
    // for at most five seconds. If it never comes, the comparison below fails on an empty text.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::wstring attributes;
    while (std::chrono::steady_clock::now() < deadline) {
        attributes = Venlark_Statistics_Mode::getSpecialAttributes();
        if (!attributes.empty()) break;
        std::this_thread::sleep_for(1ms);
    }
    // The members come in key order, and the non-ASCII key is written as it is, not as an escape.
    EXPECT_EQ(DataHelper::WideToUtf8(attributes), R"({"vip":"3","渠道":"a"})");
}

}  // namespace
