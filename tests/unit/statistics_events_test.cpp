// Event recording: the per-log-id rules, the event objects, the launch record.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_Entry.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "info/Venlark_Statistics_SendDebugLogs.h"
#include "info/Venlark_Statistics_heartBeat.h"
#include "tests/unit/statistics_fake_sender.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;
using Mode = Venlark_Statistics_Mode;
using Db = Venlark_StatisticsDb_Option;

namespace {

// The tests feed events to the static functions of Venlark_Statistics_Mode and watch three places:
// the log lines that show an upload was asked for, the rows left in the database table, and the
// pages that reach the fake sender. An event may be stored, sent at once, both or neither,
// depending on its log id and on the server configuration a test installs with configure(). Asking
// for an upload happens on the calling thread, but the pages travel on pool workers, so tests call
// settle() or waitPages() before they look at pages or final row counts. Module state is global,
// so SetUp and TearDown both reset it.
class EventRecording : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::reset_statistics_state();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        venlark_testing::set_statistics_device_info(
            DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"}});
        setUser(L"", L"", L"");
        venlark_testing::set_statistics_ucenter_entry_url(std::nullopt);
        mSdkContext.mRoleInfo.clear();
        Mode::initStatistics();
        // Set after initStatistics(), so the address in force is this one, whatever the init
        // configuration holds.
        set_statistics_upload_url(L"https://stats.test/upload");
        init_task_system();
    }
    // The pool stops first: after that no worker can use the database being closed here, or the
    // fake sender, which is destroyed after this method returns.
    void TearDown() override {
        stop_task_system();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::set_statistics_device_info(std::nullopt);
        setUser(L"", L"", L"");
        venlark_testing::set_statistics_ucenter_entry_url(std::nullopt);
        venlark_testing::reset_statistics_state();
    }

    // Uploads are asked for on the caller's thread; each asks the database for its batch.
    size_t sends(int logId) {
        return log.count("[info]getStatisticsLogsInfo logId = " + std::to_string(logId));
    }
    size_t stored() { return statisticsRowCount(); }
    // A refused reply fails the test, but the assertion returns from this helper only, so the
    // calling test runs on.
    void configure(const std::wstring& reply) { ASSERT_TRUE(Mode::saveServerLogInfo(reply)); }
    // logConfigs goes in as raw JSON, so it has to be a complete value such as null, [] or an
    // array of objects; quoted text would change its meaning.
    static std::wstring config(int type, const std::wstring& logConfigs) {
        return L"{\"pagesize\":20,\"period\":300,\"type\":" + std::to_wstring(type) +
               L",\"url\":\"\",\"version\":\"1.0\",\"validLogs\":null,\"logConfigs\":" +
               logConfigs + L"}";
    }
    // Pages reach the sender on pool workers: wait for the uploads to settle first.
    void settle() {
        // Stopping ends the uploads under way, so counts read afterwards no longer move. The pool
        // has to be started again because handing an upload to a stopped one throws.
        stop_task_system();
        init_task_system();
    }

    // Members are destroyed in reverse order: the fake sender unhooks itself first and the folder
    // holding the database goes last.
    TempDir dir;
    StatsLog log;
    FakeSender server;
};

TEST_F(EventRecording, RulesByLogIdTypeAndPeriodicity) {
    struct Case {
        const char* name;
        int type;
        const wchar_t* logConfigs;
        const wchar_t* logId;
        // The log id as the number that appears in the log line. It can differ from the text:
        // "118x" is logged as 118, and "05" would be 5.
        int number;
        // Whether one row remains in the table after the failed upload, if there was one.
        bool store;
        bool send;
    };
    // Read the rows for log id 5 together: without an entry of its own the configuration's type
    // decides, so type 0 sends and type 1 only stores. An entry's periodicity overrides the type:
    // "0" sends even under type 1, "1" only stores even under type 0, and "3" does neither. Ids
    // such as 11 and 115 are stored and sent even under type 1.
    const std::vector<Case> cases = {
        {"launch", 0, L"null", L"0", 0, false, true},
        {"heartbeat", 1, L"null", L"1", 1, false, true},
        {"15", 0, L"null", L"15", 15, false, true},
        {"114", 0, L"null", L"114", 114, false, true},
        {"sdk-act", 1, L"null", L"118", 118, false, true},
        {"118 and a letter", 0, L"null", L"118x", 118, false, true},
        {"11", 1, L"null", L"11", 11, true, true},
        {"115", 1, L"null", L"115", 115, true, true},
        {"no config, type 0", 0, L"[]", L"5", 5, true, true},
        {"no config, type 1", 1, L"[]", L"5", 5, true, false},
        {"periodicity 0", 1, LR"([{"logId":"5","logKey":"k","periodicity":"0"}])", L"5", 5, true,
         true},
        {"periodicity 1", 0, LR"([{"logId":"5","logKey":"k","periodicity":"1"}])", L"5", 5, true,
         false},
        {"periodicity 3", 0, LR"([{"logId":"5","logKey":"k","periodicity":"3"}])", L"5", 5, false,
         false},
        {"leading zero is no valid log", 0, L"[]", L"05", 5, false, false},
        {"unknown log id", 0, L"[]", L"99", 99, false, false},
        {"type 9 drops game events", 9, L"[]", L"5", 5, false, false},
        {"type 9 keeps 11", 9, L"[]", L"11", 11, true, true},
    };
    // Every page fails, so a stored event stays in the table whether or not it was sent.
    server.script([](size_t, const Json&) { return L""; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Db::addStatisticsInfo(L"x", L"x", L"", L"x");  // makes sure the table exists
        // Removes the row just added and the rows that failed uploads of earlier cases left
        // behind, so stored() counts this case alone.
        Venlark_SQLiteOpenHelper::ExecSql(L"DELETE FROM Statistics_Info_Table");
        configure(config(c.type, c.logConfigs));
        // Cleared after configure(), so the count below sees only what the recording call logs.
        log.clear();
        Mode::recordStatisticsEvent(c.logId, L"key", L"{}");
        // Can be checked before settle(), since the request is logged on this thread before
        // recordStatisticsEvent returns.
        EXPECT_EQ(sends(c.number), c.send ? 1u : 0u);
        settle();
        EXPECT_EQ(stored(), c.store ? 1u : 0u);
    }
}

TEST_F(EventRecording, AnEventWhoseLogIdTheServerDoesNotEnableSaysItIsNotSent) {
    configure(config(0, L"[]"));
    log.clear();
    Venlark_Entry::Venlark_SendGameInfoLog(L"99", L"my-event", {{L"a", L"1"}});
    ASSERT_TRUE(log.waitFor("is not sent", std::chrono::seconds(5)));
    const auto lines = log.containing("is not sent");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[info]statistics event my-event with log id 99 is not sent: the server does not "
              "enable this log id");
    EXPECT_EQ(log.matching("is not sent")[0].level, 2);  // a trace line
    settle();
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(server.count(), 0u);
    // An enabled log id says nothing of the kind.
    Venlark_Entry::Venlark_SendGameInfoLog(L"5", L"game", {{L"a", L"1"}});
    ASSERT_TRUE(server.waitPages(1));
    EXPECT_EQ(log.count("is not sent"), 1u);
}

TEST_F(EventRecording, StoredOnlyEventsWaitForTheNextUpload) {
    // Type 1 with no entry for log id 5 stores the event without starting an upload.
    configure(config(1, L"[]"));
    Mode::recordStatisticsEvent(L"5", L"game", L"{\"a\":1}");
    settle();
    EXPECT_EQ(server.count(), 0u);
    ASSERT_EQ(stored(), 1u);
    Mode::recordStatisticsEvent(L"118", L"sdk-act", L"{}");
    ASSERT_TRUE(server.waitPages(1));
    settle();
    // The event that starts the upload leads the page, and the stored one follows it.
    EXPECT_EQ(server.values(), (std::vector<std::string>{"{}", "{\"a\":1}"}));
    // A stored row is deleted once its page has been answered successfully.
    EXPECT_EQ(stored(), 0u);
}

TEST_F(EventRecording, RecordingFailuresAreRaisedToTheCaller) {
    // "abc" has no leading digits, so converting the log id to a number throws, and
    // recordStatisticsEvent lets that reach its caller.
    EXPECT_THROW(Mode::recordStatisticsEvent(L"abc", L"k", L"{}"), std::invalid_argument);
    // Here the log id is fine and the periodicity is what cannot be converted.
    configure(config(0, LR"([{"logId":"5","logKey":"k","periodicity":"x"}])"));
    EXPECT_THROW(Mode::recordStatisticsEvent(L"5", L"k", L"{}"), std::invalid_argument);
    // Until the module is initialised no log id is valid.
    venlark_testing::reset_statistics_state();
    Mode::recordStatisticsEvent(L"5", L"k", L"{}");
    EXPECT_EQ(stored(), 0u);
}

TEST_F(EventRecording, TypeNineCallsTheHeartbeatsOnDestroyPerDroppedEvent) {
    configure(config(9, L"[]"));
    Mode::recordStatisticsEvent(L"5", L"k", L"{}");  // no heartbeat yet: nothing to log
    EXPECT_EQ(log.count("onDestroy"), 0u);
    Venlark_Statistics_heartBeat::createOnce();
    Mode::recordStatisticsEvent(L"5", L"k", L"{}");
    Mode::recordStatisticsEvent(L"6", L"k", L"{}");
    Mode::recordStatisticsEvent(L"1", L"heartbeat", L"{}");
    // Two lines for the dropped events 5 and 6. Log id 1 is exempt from type 9, so it adds no line
    // and is uploaded instead.
    EXPECT_EQ(log.count("[info]Venlark_Statistics_heartBeat onDestroy... "), 2u);
    EXPECT_EQ(sends(1), 1u);
}

TEST_F(EventRecording, GameInfoObjects) {
    setUser(L"10001", L"player", L"speedy");
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& f) {
        f.serverId = L"s1";
        f.roleId = L"r1";
        f.roleName = L"角色";
    });
    launchUUID = L"11111111-2222-3333-4444-555555555555";
    // Taken before the call, so it is a lower bound for the timestamp the module adds.
    const int64_t before = current_time_millis();
    // The caller's map tries to set values that the module fills in itself: "time", "uid" and the
    // launchUUID inside "eventParams". The checks below show the module's values winning, while
    // the caller's "a" is kept.
    Mode::sendGameInfoLogMap(L"118", L"sdk-act",
                             {{L"eventKey", L"BaseSdkLoginStart"},
                              {L"eventParams", LR"({"a":"b","launchUUID":"old"})"},
                              {L"time", L"mine"},
                              {L"uid", L"mine"}});
    ASSERT_TRUE(server.waitPages(1));
    settle();
    EXPECT_EQ(stored(), 0u);  // sdk-act events are never stored
    const Json page = server.pages()[0].json;
    ASSERT_EQ(page["logs"].size(), 1u);
    EXPECT_EQ(page["logs"][0]["id"], "118");
    EXPECT_EQ(page["logs"][0]["key"], "sdk-act");
    // "val" is a string holding JSON, so it needs a second parse after the page's own.
    const Json event = Json::parse(page["logs"][0]["val"].get<std::string>());
    EXPECT_EQ(event["eventKey"], "BaseSdkLoginStart");
    EXPECT_EQ(event["eventParams"]["a"], "b");
    EXPECT_EQ(event["eventParams"]["launchUUID"], "11111111-2222-3333-4444-555555555555");
    ASSERT_TRUE(event["eventParams"]["venlarkTimestamp"].is_number_integer());
    EXPECT_GE(event["eventParams"]["venlarkTimestamp"].get<int64_t>(), before);
    EXPECT_EQ(event["uid"], "10001");
    EXPECT_EQ(event["roleId"], "r1");
    EXPECT_EQ(event["roleName"], "角色");
    EXPECT_EQ(event["logicDeployNodeCode"], "s1");
    EXPECT_NE(event["time"], "mine");
    // The first 16 characters depend on the clock, so only the rest is compared. It is the literal
    // text ":{}".
    EXPECT_EQ(event["time"].get<std::string>().substr(16), ":{}");

    // No login type: no uid. No role id: no role. Other log ids keep "eventParams" as text.
    setUser(L"10001", L"player", L"");
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& f) { f.roleId.clear(); });
    configure(config(1, L"[]"));
    // Log id 5 under type 1 stays in the table, so the object can be read back from there without
    // waiting for a page.
    Mode::sendGameInfoLog(L"5", L"game", {{L"eventParams", L"{\"x\":1}"}, {L"roleName", L"m"}});
    // L"0" selects rows that no upload has claimed; claimed rows are found under L"1". In a row,
    // index 1 is the log id, 2 the key and 3 the value.
    auto rows = Db::queryStatisticsInfo(L"0");
    ASSERT_EQ(rows.size(), 1u);
    const Json stored = Json::parse(U(rows.front()[3]));
    EXPECT_EQ(stored["eventParams"], "{\"x\":1}");
    EXPECT_EQ(stored["uid"], "");
    EXPECT_EQ(stored["roleId"], "");
    // The caller's "m" is overwritten even though there is no role to report.
    EXPECT_EQ(stored["roleName"], "");
    // The server id is still "s1" in mRoleInfo; clearing the role id alone blanks this member too.
    EXPECT_EQ(stored["logicDeployNodeCode"], "");
}

TEST_F(EventRecording, GameInfoFailuresAreLoggedAndTheEventIsLost) {
    struct Case {
        const wchar_t* logId;
        std::map<std::wstring, std::wstring> entries;
        // A fragment of the error text expected in the log, or nullptr where the call must log
        // nothing at all.
        const char* logged;
    };
    const std::vector<Case> cases = {
        {L"abc", {{L"k", L"v"}}, "invalid stoi argument"},
        {L"118", {{L"eventParams", L"not json"}}, "parse error"},
        {L"118", {{L"eventParams", L"[1]"}}, "eventParams is no object"},
        {L"118",
         {{L"eventParams",
           [] {
               // The text is well-formed JSON, with 100,000 objects wrapped around an empty one.
               // Its depth alone makes the parser refuse it, and the case checks that this ends as
               // a logged error and not as a crash.
               std::wstring deep;
               for (int i = 0; i < 100000; ++i) deep += L"{\"a\":";
               return deep + L"{}" + std::wstring(100000, L'}');
           }()}},
         "parse error"},
        {L"abc", {}, nullptr},  // an empty map records nothing, whatever its log id
    };
    for (const Case& c : cases) {
        log.clear();
        Mode::sendGameInfoLog(c.logId, L"k", c.entries);
        auto lines = log.containing(
            "[info]Venlark_Statistics_Mode::Venlark_Statistics_Mode::sendGameInfoLog, e=");
        if (c.logged == nullptr) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
            // The parser's own message has a "last read" part that quotes its input; event content
            // must not reach the log that way.
            EXPECT_EQ(lines[0].find("last read"), std::string::npos) << lines[0];
        }
    }
    EXPECT_EQ(sends(118), 0u);
    EXPECT_EQ(stored(), 0u);
    // "eventParams" null becomes an object holding the two added members.
    Mode::sendGameInfoLog(L"118", L"sdk-act", {{L"eventParams", L"null"}});
    ASSERT_TRUE(server.waitPages(1));
    const Json event = Json::parse(server.pages()[0].json["logs"][0]["val"].get<std::string>());
    EXPECT_EQ(event["eventParams"].size(), 2u);
}

TEST_F(EventRecording, AccountEventsNeverThrowIntoTheLoginReport) {
    setUser(L"42", L"n", L"phone");
    configure(config(1, L"[]"));
    Mode::sendAccountRegister();
    Mode::sendAccountLogin();
    auto rows = Db::queryStatisticsInfo(L"0");
    // Under type 1 both account events are stored and wait, the older one first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front()[1], L"2");
    EXPECT_EQ(rows.front()[2], L"account-register");
    EXPECT_EQ(rows.back()[2], L"account-login");
    const Json account = Json::parse(U(rows.back()[3]));
    EXPECT_EQ(account["loginType"], "phone");
    EXPECT_EQ(account["uid"], "42");
    EXPECT_EQ(account.size(), 3u);

    // Only log id 3, the login event, gets the unreadable periodicity. The type also changes to 0,
    // so log id 2, which has no entry, is now sent at once; the stopped-pool check below depends
    // on that.
    configure(config(0, LR"([{"logId":"3","logKey":"k","periodicity":"bad"}])"));
    EXPECT_NO_THROW(Mode::sendAccountLogin());
    EXPECT_EQ(log.count("[info]Venlark_Statistics_Mode::Venlark_Statistics_Mode::sendAccountLogin, "
                        "e=invalid stoi argument"),
              1u);
    stop_task_system();
    EXPECT_NO_THROW(Mode::sendAccountRegister());  // pool stopped: logged, not thrown
    EXPECT_EQ(log.count("sendAccountRegister, e=commit on ThreadPool is stopped."), 1u);
}

TEST_F(EventRecording, TheLaunchRecordLeadsItsUpload) {
    configure(config(1, L"[]"));
    Mode::recordStatisticsEvent(L"5", L"older", L"{}");
    // With no address in force and an empty one passed to SendInitStatistics, the launch record
    // can only be stored.
    set_statistics_upload_url(L"");
    Venlark_Statistics_SendDebugLogs::SendInitStatistics(L"");
    settle();
    EXPECT_EQ(server.count(), 0u);  // no URL from INIT: the row waits
    EXPECT_EQ(stored(), 2u);
    Venlark_Statistics_SendDebugLogs::SendInitStatistics(L"https://init.test/stats");
    ASSERT_TRUE(server.waitPages(1));
    settle();
    const Page page = server.pages()[0];
    EXPECT_EQ(page.url, L"https://init.test/stats");
    // Two launch records and "older": the second call adds one record to the two rows already
    // waiting. A launch record comes first, although "older" was stored before either of them.
    ASSERT_EQ(page.json["logs"].size(), 3u);
    // The key is spelled "lauch" in what is sent, so this text has to match it exactly.
    EXPECT_EQ(page.json["logs"][0]["key"], "lauch");
    EXPECT_EQ(page.json["logs"][0]["id"], "0");
    EXPECT_EQ(page.json["logs"][1]["key"], "older");
    const Json launch = Json::parse(page.json["logs"][0]["val"].get<std::string>());
    EXPECT_EQ(launch.size(), 1u);
    EXPECT_EQ(launch["time"].get<std::string>().size(), 19u);
    EXPECT_EQ(stored(), 0u);
}

TEST_F(EventRecording, StartUpValuesAndSpecialAttributes) {
    venlark_testing::reset_statistics_state();
    venlark::settings::initStatisticsUrl.set(L"https://cfg.test/stats");
    Mode::initStatistics();
    EXPECT_EQ(statistics_upload_url(), L"https://cfg.test/stats");
    {
        std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
        EXPECT_EQ(mStatisticsServerConfig.validLogs, defaultValidLogs);
        EXPECT_EQ(defaultValidLogs.size(), 36u);
    }
    set_statistics_upload_url(L"https://kept.test/");
    Mode::initStatistics();  // an address in force is kept
    EXPECT_EQ(statistics_upload_url(), L"https://kept.test/");
    venlark::settings::reset(venlark::settings::File::Main);

    Mode::setSpecialAttributes({{L"b", L"2"}, {L"a", L"1"}});
    EXPECT_EQ(Mode::getSpecialAttributes(), LR"({"a":"1","b":"2"})");
    Mode::setSpecialAttributes({});
    EXPECT_EQ(Mode::getSpecialAttributes(), L"");
}

TEST_F(EventRecording, WithoutADatabaseEventsStillGoOutAtOnceAndNothingCrashes) {
    Venlark_SQLiteOpenHelper::CloseDatabase();
    // The parent folder does not exist, so the open fails and the module is left without a
    // database.
    EXPECT_FALSE(Venlark_SQLiteOpenHelper::OpenDatabase(
        (dir.path() / "missing-folder" / "Statistics_Info_v1.db").wstring()));
    // Drops what the failed open logged, so the check for "exception" at the end covers the
    // recording calls alone.
    log.clear();
    Mode::recordStatisticsEvent(L"5", L"game", L"{}");
    Mode::recordStatisticsEvent(L"11", L"game", L"{}");
    Mode::sendAccountLogin();
    Venlark_Statistics_SendDebugLogs::SendInitStatistics(L"https://init.test/stats");
    Mode::sendGameInfoLog(L"118", L"sdk-act", {{L"eventKey", L"SdkInitStart"}});
    ASSERT_TRUE(server.waitPages(1));
    // Uploads still running have to finish before the pages are counted, or a surplus one could
    // arrive after the check.
    settle();
    auto pages = server.pages();
    ASSERT_EQ(pages.size(), 1u);  // only the event that travels itself
    EXPECT_EQ(pages[0].json["logs"][0]["key"], "sdk-act");
    EXPECT_TRUE(log.containing("exception").empty());
}

TEST_F(EventRecording, SixteenThreadsRecordWhileUploadsRun) {
    constexpr int kThreads = 16;
    constexpr int kEach = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            // A start line: each thread reports in and spins until all 16 are there, so the
            // recording calls really overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                // The numbers are unique because i stays below 100: thread 0 writes 0 to 7, thread
                // 15 writes 1500 to 1507.
                const std::wstring value = L"{\"n\":\"" + std::to_wstring(t * 100 + i) + L"\"}";
                Mode::recordStatisticsEvent(L"5", L"game", value);  // stored, then sent
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every stored event is uploaded by one of the uploads, and by one only.
    ASSERT_TRUE(eventually([&] { return stored() == 0; }, std::chrono::seconds(30)));
    settle();
    std::vector<std::string> values = server.values();
    std::multiset<std::string> seen(values.begin(), values.end());
    // 16 threads times 8 events make 128 values. With the check below that none occurs twice, this
    // rules out both lost and repeated events.
    EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kEach));
    for (const std::string& value : seen) EXPECT_EQ(seen.count(value), 1u) << value;
}

}  // namespace
