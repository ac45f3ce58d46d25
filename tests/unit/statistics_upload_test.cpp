// The paged upload: claim, pages, delete or release, against a scripted sender.
#include <gtest/gtest.h>

#include <atomic>

#include "core/DeviceInfo.h"
#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "info/Venlark_Statistics_heartBeat.h"
#include "tests/unit/statistics_fake_sender.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;
using Mode = Venlark_Statistics_Mode;
using Db = Venlark_StatisticsDb_Option;

namespace {

// Gives each test its own database file, a known device, no user and a running task system. Tests
// store rows, start an upload and then poll the row flags, because pages are sent on a worker
// thread. Flag "0" marks a waiting row, "1" a row claimed by a running upload, and an answered row
// is gone from the table.
class StatisticsUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::reset_statistics_state();
        // Whatever database is still open is closed first, so that the open below really refers to
        // this test's temporary file.
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        // The map must not be empty: without device information an upload neither claims rows nor
        // sends a request.
        venlark_testing::set_statistics_device_info(
            DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"}, {L"p_info_imei", L""}});
        setUser(L"", L"", L"");
        venlark_testing::set_statistics_ucenter_entry_url(std::nullopt);
        mSdkContext.mRoleInfo.clear();
        set_statistics_upload_url(L"https://stats.test/upload");
        // Started last, when the database, device data and upload address are in place for the
        // worker.
        init_task_system();
    }
    void TearDown() override {
        // Stopping waits for the worker, so no upload is still using the database when the next
        // line closes it.
        stop_task_system();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::set_statistics_device_info(std::nullopt);
        venlark_testing::reset_statistics_state();
    }

    // Stores n waiting rows with the keys k0, k1 and so on, so a page's key list shows exactly
    // which rows it took and in which order.
    void storeRows(int n, const std::wstring& logId = L"5") {
        for (int i = 0; i < n; ++i) {
            Db::addStatisticsInfo(logId, L"k" + std::to_wstring(i), L"v" + std::to_wstring(i),
                                  L"0");
        }
    }
    // Through the library's own connection: a second connection reading while an upload
    // writes would make the upload's statements wait.
    std::string flags() {
        // The map orders the rows by numeric id, so the result has one character per row in
        // insertion order: three rows with the first one claimed read "100".
        std::map<long, char> byId;
        for (const wchar_t* flag : {L"0", L"1"}) {
            for (const auto& row : Db::queryStatisticsInfo(flag)) {
                // A row that moves from "0" to "1" between the two queries is found twice but
                // counted once, with the later flag.
                byId[std::stol(row[0])] = static_cast<char>(flag[0]);
            }
        }
        std::string out;
        for (const auto& [id, flag] : byId) out.push_back(flag);
        return out;
    }
    // An empty expected string waits until no waiting or claimed row is left, which means the
    // whole batch was answered.
    bool flagsBecome(const std::string& expected) {
        return eventually([&] { return flags() == expected; });
    }
    static std::vector<std::string> keys(const Page& page) {
        std::vector<std::string> out;
        for (const Json& entry : page.json["logs"]) out.push_back(entry["key"].get<std::string>());
        return out;
    }
    static std::vector<std::string> range(int from, int to) {
        std::vector<std::string> out;
        // The upper end is excluded: range(20, 22) gives k20 and k21, so neighbouring pages share
        // their boundary number.
        for (int i = from; i < to; ++i) out.push_back("k" + std::to_string(i));
        return out;
    }

    // Members are destroyed in reverse order, so the folder, declared first, is deleted after the
    // sender and the log capture are gone.
    TempDir dir;
    StatsLog log;
    FakeSender server;
};

TEST_F(StatisticsUpload, PagesGoOutInRowOrderAndAnsweredRowsAreDeleted) {
    // With the page size of 20, 45 rows make pages of 20, 20 and 5.
    storeRows(45);
    Mode::sendStatisticsRequest(2, L"account-register", L"{}");
    // Rows are deleted once their page is answered, so an empty table also means that the page
    // list read next is complete.
    ASSERT_TRUE(flagsBecome(""));
    auto pages = server.pages();
    ASSERT_EQ(pages.size(), 3u);
    // The pages hold just the stored rows: the event passed with log id 2 is not added to the
    // batch.
    EXPECT_EQ(keys(pages[0]), range(0, 20));
    EXPECT_EQ(keys(pages[1]), range(20, 40));
    EXPECT_EQ(keys(pages[2]), range(40, 45));
    EXPECT_EQ(log.count("[info]statistics SendHttpData logid == 2,lognumber ==45"), 1u);
    EXPECT_EQ(log.count("[info]getStatisticsLogsInfo logId = 2"), 1u);
    EXPECT_EQ(pages[0].url, L"https://stats.test/upload");
}

TEST_F(StatisticsUpload, AFailedPageReleasesOnlyTheRowsNotYetAnswered) {
    storeRows(45);
    // The index counts pages from 0, so the second page gets an empty reply, which counts as a
    // failure.
    server.script([](size_t index, const Json&) { return index == 1 ? L"" : kDefaultReply; });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    // The first page's 20 rows are already deleted; the other 25, both the failed page's and the
    // unsent ones, are waiting again.
    ASSERT_TRUE(flagsBecome(std::string(25, '0')));
    EXPECT_EQ(server.count(), 2u);  // the third page is not sent
    // The next upload sends exactly the released rows.
    server.script(nullptr);
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
    auto pages = server.pages();
    // The sender's record runs on across uploads: two pages from the first attempt, then two from
    // the second, which begins at k20.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(keys(pages[2]), range(20, 40));
    EXPECT_EQ(keys(pages[3]), range(40, 45));
}

TEST_F(StatisticsUpload, RepliesThatAreNoJsonObjectFailThePageButIncompleteObjectsDoNot) {
    storeRows(3);
    // This sender still reports success as its status; the body alone makes the page fail.
    server.script([](size_t, const Json&) { return L"<html>502 Bad Gateway</html>"; });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome("000"));
    EXPECT_EQ(log.count("saveServerLogInfo Exception e = "), 1u);
    // A server that leaves keys out still took the page: the rows do not come back forever.
    server.script([](size_t, const Json&) { return LR"({"pagesize":20})"; });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
}

TEST_F(StatisticsUpload, AnErrorStatusDeliversNothingWhateverItsBody) {
    storeRows(3);
    // A gateway in an outage answers with a JSON object that even looks like a configuration.
    server.status(503);
    // The body would change the page size to 5 and the version to "9" if it were applied; the
    // checks below expect the old 20 and "1.0".
    server.script([](size_t, const Json&) {
        return LR"({"pagesize":5,"period":60,"type":1,"url":"","version":"9","validLogs":null,"logConfigs":null})";
    });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(server.waitPages(1));
    ASSERT_TRUE(flagsBecome("000"));
    ASSERT_TRUE(log.waitFor("[info]statistics page answered with HTTP status 503",
                            std::chrono::seconds(5)));
    EXPECT_EQ(mStatisticsServerConfig.pagesize.load(), 20);
    EXPECT_EQ(U(Mode::getLogVersion()), "1.0");
    // An error status does not count as an answer for creating the heartbeat, unlike a reply with
    // a good status and an unusable body.
    EXPECT_FALSE(Venlark_Statistics_heartBeat::exists());
    // Any status outside 2xx, with or without a body, is the same.
    for (long status : {500L, 404L, 302L, 100L}) {
        SCOPED_TRACE(status);
        server.status(status);
        // The sender counts pages over the whole test, so each round waits for one more than it
        // found.
        const size_t before = server.count();
        Mode::sendStatisticsRequest(2, L"k", L"{}");
        ASSERT_TRUE(server.waitPages(before + 1));
        ASSERT_TRUE(flagsBecome("000"));
    }
    // A heartbeat page in an outage is resent like an unanswered one.
    venlark_testing::set_heartbeat_resend_pause(10);
    const size_t before = server.count();
    Mode::sendStatisticsRequest(1, L"heartbeat", L"{}");
    // One send and two resends make three pages. The three stored rows are not part of them and
    // keep flag "0".
    ASSERT_TRUE(server.waitPages(before + 3));
    ASSERT_TRUE(flagsBecome("000"));
    // Once the server answers, the rows go in one upload.
    server.status(204);
    server.script(nullptr);
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
    EXPECT_TRUE(Venlark_Statistics_heartBeat::exists());
}

TEST_F(StatisticsUpload, RowsWhoseClaimFailedLeaveTheBatch) {
    storeRows(3);
    // Another program holds a write transaction: reading works, the claim cannot be written.
    RawDb other(U(dir.db()));
    other.exec("BEGIN IMMEDIATE");
    // Log id 118 brings its own event, so there is still a page to send after the three stored
    // rows have left the batch.
    Mode::sendStatisticsRequest(118, L"sdk-act", L"{\"e\":1}");
    // The lock is dropped as soon as the call returns, so the test relies on the claim being tried
    // inside the call and not later on the worker.
    other.exec("ROLLBACK");
    ASSERT_TRUE(server.waitPages(1));
    EXPECT_EQ(keys(server.pages()[0]), std::vector<std::string>{"sdk-act"});
    EXPECT_EQ(log.count("[info]statistics claim failed, 3 rows wait for a later upload"), 1u);
    ASSERT_TRUE(flagsBecome("000"));
    // The next upload sends them, once.
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
    auto pages = server.pages();
    ASSERT_EQ(pages.size(), 2u);
    // The rows left out before appear here in full and in order, with no trace of the failed
    // claim.
    EXPECT_EQ(keys(pages[1]), range(0, 3));
}

TEST_F(StatisticsUpload, APageSizeChangedByTheFirstReplyCutsTheRestWithoutGapsOrRepeats) {
    storeRows(45);
    // The first page is cut before this reply arrives and still has 20 rows; the remaining 25 go
    // out as 10, 10 and 5.
    server.script([](size_t, const Json&) {
        return LR"({"pagesize":10,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":null})";
    });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
    auto pages = server.pages();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(keys(pages[0]), range(0, 20));
    // The second page starts where the first one ended. Counting it as page 1 times the new size
    // would start at k10 and repeat ten rows.
    EXPECT_EQ(keys(pages[1]), range(20, 30));
    EXPECT_EQ(keys(pages[2]), range(30, 40));
    EXPECT_EQ(keys(pages[3]), range(40, 45));
    // The page reports the size it was cut with, so the new value first shows in the second page.
    EXPECT_EQ(pages[0].json["pagesize"], 20);
    EXPECT_EQ(pages[1].json["pagesize"], 10);
}

TEST_F(StatisticsUpload, BatchOrderDependsOnTheStartingLogId) {
    Db::addStatisticsInfo(L"5", L"first", L"1", L"0");
    Db::addStatisticsInfo(L"5", L"second", L"2", L"0");
    // Stored last, yet expected first: when the upload starts with log id 0, the row with that id
    // leads and the others follow in stored order.
    Db::addStatisticsInfo(L"0", L"lauch", L"3", L"0");
    Mode::sendStatisticsRequest(0, L"lauch", L"");
    ASSERT_TRUE(server.waitPages(1));
    ASSERT_TRUE(flagsBecome(""));
    EXPECT_EQ(keys(server.pages()[0]), (std::vector<std::string>{"lauch", "first", "second"}));

    Db::addStatisticsInfo(L"5", L"a", L"1", L"0");
    Db::addStatisticsInfo(L"5", L"b", L"2", L"0");
    // This event is not stored beforehand; it comes from the call's arguments and is placed ahead
    // of the two waiting rows.
    Mode::sendStatisticsRequest(118, L"sdk-act", L"{\"e\":1}");
    ASSERT_TRUE(server.waitPages(2));
    ASSERT_TRUE(flagsBecome(""));
    // Page numbers continue over the whole test, so index 1 is this upload's single page.
    const Page page = server.pages()[1];
    EXPECT_EQ(keys(page), (std::vector<std::string>{"sdk-act", "a", "b"}));
    EXPECT_EQ(page.json["logs"][0]["id"], "118");
    EXPECT_EQ(page.json["logs"][0]["val"], "{\"e\":1}");

    // Log id 15 is never stored: its event leads its own batch, also with nothing waiting.
    Db::addStatisticsInfo(L"5", L"c", L"3", L"0");
    Mode::sendStatisticsRequest(15, L"fifteen", L"{\"f\":15}");
    ASSERT_TRUE(server.waitPages(3));
    ASSERT_TRUE(flagsBecome(""));
    EXPECT_EQ(keys(server.pages()[2]), (std::vector<std::string>{"fifteen", "c"}));
    EXPECT_EQ(server.pages()[2].json["logs"][0]["id"], "15");
    Mode::sendStatisticsRequest(15, L"alone", L"{}");
    ASSERT_TRUE(server.waitPages(4));
    EXPECT_EQ(keys(server.pages()[3]), std::vector<std::string>{"alone"});

    // Nothing waiting and a log id that carries no event of its own: no request at all.
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    // The log line shows that the upload has counted its batch. Without this wait the unchanged
    // page count could be read too early and prove nothing.
    ASSERT_TRUE(log.waitFor("lognumber ==0", std::chrono::seconds(10)));
    EXPECT_EQ(server.count(), 4u);
}

TEST_F(StatisticsUpload, PageFormat) {
    venlark_testing::set_statistics_device_info(DeviceMap{{L"p_info_mac", L"00:11:22:33:44:55"},
                                                          {L"p_info_imei", L""},
                                                          {L"p_info_ApkSignKey", L"sig"}});
    venlark::settings::localeId.set(L"zh_CN");
    venlark::settings::deviceGroupId.set(L"pc");
    Mode::setSpecialAttributes({{L"vip", L"\"gold\""}});
    const std::string value = "{\"say\":\"\\\"hi\\\" 中文\"}";
    Db::addStatisticsInfo(L"5", L"key", W(value), L"0");
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(server.waitPages(1));
    Page page = server.pages()[0];
    const std::string text = U(page.text);
    // Members in ascending key order, compact.
    EXPECT_EQ(
        text.rfind("{\"account\":{\"accountName\":\"\",\"ucenter\":{\"url\":\"\"},\"uid\":\"\"},"
                   "\"apkMd5\":\"MA==\",\"device\":{\"deviceUniqueId\":\"\",\"idfa\":\"\","
                   "\"imei\":\"\",\"lauchServer\":{\"url\":\"https://stats.test/upload\"},"
                   "\"mac\":\"00:11:22:33:44:55\",\"openuuid\":\"\",\"sdkInfo\":{\"locale\":"
                   "\"zh_CN\",\"platform\":\"pc\"}},\"logs\":[{\"id\":\"5\",\"key\":\"key\","
                   "\"val\":",
                   0),
        0u)
        << text;
    EXPECT_EQ(page.json["logs"][0]["val"].get<std::string>(), value);
    EXPECT_EQ(page.json["pagesize"], 20);
    EXPECT_EQ(page.json["period"], 300);
    EXPECT_EQ(page.json["type"], 0);
    EXPECT_EQ(page.json["version"], "1.0");
    EXPECT_EQ(page.json["signKey"], "c2ln");
    EXPECT_EQ(page.json["specAttr"], "{\"vip\":\"\\\"gold\\\"\"}");
    EXPECT_EQ(page.json["role"],
              Json::parse(R"({"logicDeployNodeCode":"","roleId":"","roleName":""})"));
    const std::string time = page.json["time"].get<std::string>();
    ASSERT_EQ(time.size(), 19u);
    EXPECT_EQ(time.substr(16), ":{}");

    // A logged-in user and a reported role reach the next page.
    setUser(L"10001", L"player", L"speedy");
    venlark_testing::set_statistics_ucenter_entry_url(L"https://uc.test");
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& f) {
        f.serverId = L"s1";
        f.roleId = L"r1";
        f.roleName = L"名字";
    });
    Db::addStatisticsInfo(L"5", L"key", L"{}", L"0");
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(server.waitPages(2));
    page = server.pages()[1];
    EXPECT_EQ(
        page.json["account"],
        Json::parse(
            R"({"accountName":"player","ucenter":{"url":"https://uc.test/uMember/userLoginMgr.do"},"uid":"10001"})"));
    EXPECT_EQ(page.json["role"],
              Json::parse(R"({"logicDeployNodeCode":"s1","roleId":"r1","roleName":"名字"})"));
    ASSERT_TRUE(flagsBecome(""));
    venlark::settings::reset(venlark::settings::File::Main);
}

TEST_F(StatisticsUpload, HeartbeatPagesAreResentTwiceThenDropped) {
    venlark_testing::set_heartbeat_resend_pause(10);
    server.script([](size_t, const Json&) { return L""; });
    Mode::sendStatisticsRequest(1, L"heartbeat", L"{\"test_switch\":\"0\"}");
    // One send plus two resends give three pages.
    ASSERT_TRUE(server.waitPages(3));
    ASSERT_TRUE(log.waitFor("getStatisticsLogsInfo logId = 1", std::chrono::seconds(5)));
    // Once the worker has ended no further page can come, so the count of three below is final.
    stop_task_system();  // waits for the worker
    auto pages = server.pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(keys(pages[0]), std::vector<std::string>{"heartbeat"});
    EXPECT_EQ(pages[0].text, pages[2].text);  // the same page again
    // This log line belongs to the paged upload of stored rows; a heartbeat does not write it.
    EXPECT_EQ(log.count("SendHttpData"), 0u);
    EXPECT_FALSE(Venlark_Statistics_heartBeat::exists());  // heartbeats never create it
}

TEST_F(StatisticsUpload, TheFirstAnsweredUploadCreatesTheOneHeartbeat) {
    storeRows(1);
    // The reply is no JSON, so the row is released, but the server did answer, and that is enough
    // to create the heartbeat.
    server.script([](size_t, const Json&) { return L"not a configuration"; });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome("0"));
    Venlark_Statistics_heartBeat* first = Venlark_Statistics_heartBeat::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sleepSecs(), 60);
    server.script(nullptr);
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
    // The same pointer after a second, successful upload shows that the existing heartbeat was
    // kept and not replaced.
    EXPECT_EQ(Venlark_Statistics_heartBeat::instance(), first);
}

TEST_F(StatisticsUpload, NoDeviceInformationMeansNoClaimAndNoRequest) {
    storeRows(2);
    // An empty map and nullopt differ: the map overrides the device data with nothing, while
    // nullopt removes the override and lets the real data through.
    venlark_testing::set_statistics_device_info(std::map<std::wstring, std::wstring>{});
    log.clear();
    // Log id 118 would send a page even with no rows waiting, so silence here can come only from
    // the missing device data.
    Mode::sendStatisticsRequest(118, L"sdk-act", L"{}");
    EXPECT_EQ(flags(), "00");
    EXPECT_TRUE(log.lines().empty());
    // The start-up has not filled the real map in this process either.
    venlark_testing::set_statistics_device_info(std::nullopt);
    ASSERT_TRUE(device_info_snapshot().empty());
    Mode::sendStatisticsRequest(118, L"sdk-act", L"{}");
    EXPECT_EQ(flags(), "00");
    EXPECT_TRUE(log.lines().empty());
    // Waiting for the worker first makes the zero below conclusive: nothing can still be on its
    // way to the sender.
    stop_task_system();
    EXPECT_EQ(server.count(), 0u);
    // Once it is filled, the same request goes out with the adapter's address.
    collect_device_info();
    // The pool was stopped above, and handing it an upload would throw until it is started again.
    init_task_system();
    Mode::sendStatisticsRequest(118, L"sdk-act", L"{}");
    ASSERT_TRUE(server.waitPages(1));
    const std::vector<std::string> adapters = adapter_info();
    // The expected address is the first adapter's, or an empty string on a machine that reports
    // none.
    EXPECT_EQ(server.pages()[0].json["device"]["mac"], adapters.empty() ? "" : adapters.front());
    ASSERT_TRUE(flagsBecome(""));
}

TEST_F(StatisticsUpload, OverlappingUploadsEachClaimTheirOwnRows) {
    storeRows(2);
    // The script runs on worker threads, so the open flag is read and written under this mutex.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    server.script([&](size_t index, const Json&) {
        if (index == 0) {  // hold the first upload until the second one has posted
            std::unique_lock<std::mutex> lock(gate);
            // The predicate covers the case that the second page came first. The time limit keeps
            // the test from hanging if the uploads ran one after the other.
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        } else {
            std::lock_guard<std::mutex> lock(gate);
            open = true;
            opened.notify_all();
        }
        return std::wstring(kDefaultReply);
    });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(server.waitPages(1));
    // The first upload is held inside the sender, so both of its rows are seen as claimed and not
    // yet deleted.
    EXPECT_EQ(flags(), "11");
    // Stored while the first upload is held, this is the one row the second upload may take; k0
    // and k1 in its page would mean a double send.
    Db::addStatisticsInfo(L"5", L"late", L"x", L"0");
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(flagsBecome(""));
    auto pages = server.pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(keys(pages[0]), (std::vector<std::string>{"k0", "k1"}));
    EXPECT_EQ(keys(pages[1]), std::vector<std::string>{"late"});
}

TEST_F(StatisticsUpload, AnUploadThatCannotRunGivesItsRowsBack) {
    storeRows(2);
    // With the pool stopped, handing over the upload throws. The error must reach the caller, and
    // the rows must not stay at "1", where no later upload would pick them up.
    stop_task_system();
    try {
        Mode::sendStatisticsRequest(2, L"k", L"{}");
        // Reached only if the call returns normally; FAIL then ends the test.
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "commit on ThreadPool is stopped.");
    }
    EXPECT_EQ(flags(), "00");
}

TEST_F(StatisticsUpload, QuitDuringAnUploadGivesItsRowsBack) {
    // Thirty rows make two pages, so the stop finds one page without an answer and one not yet
    // sent.
    storeRows(30);
    // Like the real transport, the sender gives up when the stop signal rises.
    server.script([](size_t, const Json&) {
        StopSignal::instance().wait_for(std::chrono::seconds(20));
        return std::wstring();
    });
    Mode::sendStatisticsRequest(2, L"k", L"{}");
    ASSERT_TRUE(server.waitPages(1));
    const auto start = std::chrono::steady_clock::now();
    stop_task_system();
    // The sender would wait 20 seconds by itself, so finishing within 5 shows that the stop signal
    // woke it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // All 30 rows are back: the 20 of the unanswered page and the 10 never posted. The count of 1
    // below shows that the second page was given up.
    EXPECT_EQ(flags(), std::string(30, '0'));
    EXPECT_EQ(server.count(), 1u);
}

}  // namespace
