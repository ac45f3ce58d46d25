// The local database, read back through SQLite itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <list>
#include <thread>

#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;
using Db = Venlark_StatisticsDb_Option;

namespace {

// Gives each test its own folder and a freshly opened database, so ids start at 1 and no table
// exists until the test causes one to be created.
class LocalDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        // Opening while a connection exists keeps that connection, so without this close a test
        // could run against the file of an earlier one.
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
    }
    // Runs before the members are destroyed, so the connection is closed while the folder still
    // exists.
    void TearDown() override { Venlark_SQLiteOpenHelper::CloseDatabase(); }

    TempDir dir;
    StatsLog log;
};

// SQLite keeps the CREATE text as it was written, so the comparison notices even a changed space.
// Text columns read back as UTF-8, whereas INFOVAL is a blob of UTF-16 little-endian units, two
// bytes for each character of this value.
TEST_F(LocalDatabase, FirstAddCreatesTheTableInTheStoredFormat) {
    Db::addStatisticsInfo(L"0", L"lauch", W("{\"time\":\"x\"}"), L"0");
    // A second connection sees only committed data, so the row found through it was committed by
    // the time the add returned.
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name='Statistics_Info_Table'"),
              "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key "
              "autoincrement,INFOID text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
    auto rows =
        raw.query("SELECT DK_ID,INFOID,INFOKEY,INFOVAL,INFOFLAG FROM Statistics_Info_Table");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].bytes, "1");
    EXPECT_EQ(rows[0][1].type, "text");
    EXPECT_EQ(rows[0][1].bytes, "0");
    EXPECT_EQ(rows[0][2].bytes, "lauch");
    EXPECT_EQ(rows[0][3].type, "blob");
    EXPECT_EQ(rows[0][3].bytes, utf16le(u"{\"time\":\"x\"}"));
    EXPECT_EQ(rows[0][4].type, "text");
    EXPECT_EQ(rows[0][4].bytes, "0");
    EXPECT_TRUE(log.lines().empty());
}

// Unlike the statistics table, which needs an add, this table is already created by a read. The
// read itself answers with an empty text because no row exists yet.
TEST_F(LocalDatabase, UserDataTableIsCreatedByTheFirstReadAndKeepsOneRowPerKey) {
    EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), L"");
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name='UserData_Table'"),
              "CREATE TABLE UserData_Table (KEY1 text,KEY2 text,DATA_VALUE blob,primary "
              "key(KEY1,KEY2))");
    Db::setUserData(L"User", L"DeviceUniqueId", L"first");
    // The same pair of keys replaces the value. The next call changes only the second key and so
    // makes a row of its own, which gives the count of 2 at the end.
    Db::setUserData(L"User", L"DeviceUniqueId", L"second-id");
    Db::setUserData(L"User", L"OrigDeviceUniqueId", L"orig");
    EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), L"second-id");
    auto rows =
        raw.query("SELECT KEY1,KEY2,DATA_VALUE FROM UserData_Table WHERE KEY2='DeviceUniqueId'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].bytes, "User");
    EXPECT_EQ(rows[0][2].type, "blob");
    EXPECT_EQ(rows[0][2].bytes, utf16le(u"second-id"));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM UserData_Table"), "2");
}

// Each text goes through the id, key and value columns and through both user data keys, so each
// way of binding and reading a text meets each awkward character.
TEST_F(LocalDatabase, AwkwardTextsSurviveEveryColumn) {
    // Quotes, a backslash, Chinese, a character outside the BMP and something that would be
    // SQL if it were pasted into a statement.
    const std::vector<std::string> texts = {"say \"hi\"",
                                            "it's",
                                            "back\\slash",
                                            "中文统计",
                                            "emoji \xF0\x9F\x98\x80",
                                            "x'); DROP TABLE Statistics_Info_Table; --"};
    for (const std::string& text : texts) {
        // The flag 7 is just a label by which the query below finds these rows again.
        Db::addStatisticsInfo(W(text), W(text), W(text), L"7");
        Db::setUserData(W(text), W(text), W(text));
    }
    auto rows = Db::queryStatisticsInfo(L"7");
    ASSERT_EQ(rows.size(), texts.size());
    size_t i = 0;
    // The rows must come back in the order of insertion, as texts[i] is compared by position.
    // Within a row the columns are DK_ID, INFOID, INFOKEY, INFOVAL and INFOFLAG.
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        EXPECT_EQ(U(row[1]), texts[i]);
        EXPECT_EQ(U(row[2]), texts[i]);
        EXPECT_EQ(U(row[3]), texts[i]);
        EXPECT_EQ(row[4], L"7");
        EXPECT_EQ(U(Db::getUserData(W(texts[i]), W(texts[i]))), texts[i]);
        ++i;
    }
    // Ids follow the order of the texts, so DK_ID 5 is the emoji and DK_ID 4 the Chinese text.
    // U+1F600 becomes the units D83D DE00, which makes the stored value 8 units or 16 bytes long.
    RawDb raw(dir.dbUtf8());
    // The character outside the BMP is stored as a surrogate pair, never as a 4-byte unit.
    EXPECT_EQ(raw.scalar("SELECT INFOVAL FROM Statistics_Info_Table WHERE DK_ID=5"),
              utf16le(u"emoji \U0001F600"));
    EXPECT_EQ(raw.scalar("SELECT INFOKEY FROM Statistics_Info_Table WHERE DK_ID=4"), "中文统计");
    EXPECT_TRUE(log.lines().empty());
}

// SQLite stores NULL when a blob is bound with a null pointer, even at length 0. The checks join
// type and length: an empty blob gives "blob0", while for a NULL the length, and with it the whole
// joined text, would be NULL.
TEST_F(LocalDatabase, EmptyValuesAreEmptyBlobsNotNull) {
    Db::addStatisticsInfo(L"5", L"k", L"", L"0");
    Db::setUserData(L"User", L"ConfirmUserAgreementVer", L"");
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT typeof(INFOVAL)||length(INFOVAL) FROM Statistics_Info_Table"),
              "blob0");
    EXPECT_EQ(raw.scalar("SELECT typeof(DATA_VALUE)||length(DATA_VALUE) FROM UserData_Table"),
              "blob0");
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").front()[3], L"");
    EXPECT_EQ(Db::getUserData(L"User", L"ConfirmUserAgreementVer"), L"");
}

TEST_F(LocalDatabase, RowsWrittenByAnotherProgramReadBackAsStored) {
    // This add is only needed to create the table that the raw INSERT writes to.
    Db::addStatisticsInfo(L"1", L"k", L"v", L"0");
    RawDb raw(dir.dbUtf8());
    // NULL texts read as empty; an odd last blob byte is dropped.
    raw.exec(
        "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) "
        "VALUES (NULL,NULL,x'41004200FF','0')");
    auto rows = Db::queryStatisticsInfo(L"0");
    ASSERT_EQ(rows.size(), 2u);
    // The five bytes pair up as 4100 and 4200, which read as "AB", and FF is left over. The row id
    // comes back as text like the other columns.
    EXPECT_EQ(rows.back(), (Db::Row{L"2", L"", L"", L"AB", L"0"}));
}

// The lists name DK_ID, not INFOID. The loop keeps the two apart: INFOID runs from 0 to 3 and
// DK_ID from 1 to 4.
TEST_F(LocalDatabase, FlagsAndDeletesFollowTheListedIds) {
    for (int i = 0; i < 4; ++i) Db::addStatisticsInfo(std::to_wstring(i), L"k", L"v", L"0");
    EXPECT_TRUE(Db::queryStatisticsInfo(L"9").empty());
    Db::updateStatisticsInfoFlag({L"1", L"3"}, L"1");
    // An empty list must touch no row; if it were taken to mean all rows, the checks below would
    // find four claimed rows or none at all.
    Db::updateStatisticsInfoFlag({}, L"1");
    Db::deleteStatisticsInfo({});
    auto claimed = Db::queryStatisticsInfo(L"1");
    ASSERT_EQ(claimed.size(), 2u);
    EXPECT_EQ(claimed.front()[0], L"1");
    EXPECT_EQ(claimed.back()[0], L"3");
    // A delete looks at the id alone: row 1 is claimed and row 2 is waiting, and both go. That
    // leaves row 3 with flag 1 and row 4 with flag 0.
    Db::deleteStatisticsInfo({L"1", L"2"});
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT group_concat(DK_ID||':'||INFOFLAG) FROM Statistics_Info_Table"),
              "3:1,4:0");
    // Ids are never reused after a delete.
    Db::addStatisticsInfo(L"9", L"k", L"v", L"0");
    EXPECT_EQ(raw.scalar("SELECT max(DK_ID) FROM Statistics_Info_Table"), "5");
    EXPECT_TRUE(log.lines().empty());
}

// Ids are converted one by one while the list is worked through. Row 1 is changed before "x"
// throws, row 3 is never reached, and the change to row 1 is still committed, hence "1,0,0".
TEST_F(LocalDatabase, AnIdThatIsNoNumberStopsTheListThere) {
    for (int i = 0; i < 3; ++i) Db::addStatisticsInfo(L"2", L"k", L"v", L"0");
    Db::updateStatisticsInfoFlag({L"1", L"x", L"3"}, L"1");
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option::queryStatisticsInfo exception e = "
                        "invalid stoi argument"),
              1u);
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT group_concat(INFOFLAG) FROM Statistics_Info_Table"), "1,0,0");
}

TEST_F(LocalDatabase, AFreshFileHasTheStatisticsTableSoNothingFailsBeforeTheFirstAdd) {
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name='Statistics_Info_Table'"),
              "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key "
              "autoincrement,INFOID text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
    EXPECT_TRUE(Db::queryStatisticsInfo(L"0").empty());
    EXPECT_EQ(Db::updateStatisticsInfoFlag({L"1"}, L"1"), 1u);  // no such row: nothing to do
    EXPECT_EQ(Db::deleteStatisticsInfo({L"1"}), 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LocalDatabase, ALockedFileKeepsTheRowInMemoryUntilItFrees) {
    Db::addStatisticsInfo(L"2", L"k", L"v", L"0");
    RawDb other(dir.dbUtf8());
    other.exec("BEGIN EXCLUSIVE");
    Db::addStatisticsInfo(L"2", L"k", L"held", L"0");
    // The row waits in memory; the caller did not wait for the file and nothing is logged.
    EXPECT_EQ(Db::waitingRows(), 1u);
    EXPECT_EQ(log.count("addStatisticsInfo exception"), 0u);
    // User data has no such queue: the write waits about a second, then fails and is logged.
    Db::setUserData(L"User", L"DeviceUniqueId", L"id");
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option::queryStatisticsInfo exception e = "
                        "database is locked"),
              1u);
    EXPECT_EQ(other.scalar("SELECT count(*) FROM Statistics_Info_Table"), "1");
    other.exec("ROLLBACK");
    EXPECT_TRUE(eventually([] { return Db::waitingRows() == 0; }));
    auto rows = Db::queryStatisticsInfo(L"0");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back()[3], L"held");
    EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), L"");

    // A program that holds the file only for a moment delays the write instead of losing it.
    log.clear();
    other.exec("BEGIN EXCLUSIVE");
    std::thread holder([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the other program's work
        other.exec("ROLLBACK");
    });
    Db::addStatisticsInfo(L"2", L"k", L"after", L"0");
    holder.join();
    EXPECT_TRUE(eventually([] { return Db::queryStatisticsInfo(L"0").size() == 3u; }));
    EXPECT_TRUE(log.lines().empty());
}

// Counts the commits of a list of 300 ids. A transaction for each id would give 300 commits, and a
// failure halfway would leave part of the list changed.
TEST_F(LocalDatabase, EachListChangesInOneTransaction) {
    constexpr int kRows = 300;
    // Creates the table and row 1. The raw statement then adds rows 2 to 300, with x'7600' being
    // "v" in the stored format.
    Db::addStatisticsInfo(L"5", L"k", L"v", L"0");
    {
        RawDb raw(dir.dbUtf8());
        raw.exec(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<300) "
            "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) "
            "SELECT '5','k',x'7600','0' FROM n");
    }
    std::list<std::wstring> ids;
    // The ids can be counted up because the table is new and its ids run from 1 without gaps.
    for (int i = 1; i <= kRows; ++i) ids.push_back(std::to_wstring(i));
    auto db = Venlark_SQLiteOpenHelper::database();
    // The hook belongs to the connection it is set on, so it has to be set on the handle that the
    // Db calls use; commits of other connections are not counted.
    int commits = 0;
    sqlite3_commit_hook(
        db->getHandle(),
        [](void* count) {
            ++*static_cast<int*>(count);
            // Zero lets the commit go ahead.
            return 0;
        },
        &commits);
    EXPECT_EQ(Db::updateStatisticsInfoFlag(ids, L"1"), static_cast<size_t>(kRows));
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(Db::queryStatisticsInfo(L"1").size(), static_cast<size_t>(kRows));
    // The first 150 ids, which leaves rows 151 to 300 for the final check.
    std::list<std::wstring> firstHalf(ids.begin(), std::next(ids.begin(), kRows / 2));
    EXPECT_EQ(Db::deleteStatisticsInfo(firstHalf), static_cast<size_t>(kRows / 2));
    // One more for the delete. The query in between adds nothing, as reading does not trigger the
    // hook.
    EXPECT_EQ(commits, 2);
    // The connection outlives this test body, and the hook points to the local counter, so it is
    // removed before the counter disappears.
    sqlite3_commit_hook(db->getHandle(), nullptr, nullptr);
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT count(*)||':'||min(DK_ID)||':'||group_concat(DISTINCT INFOFLAG) "
                         "FROM Statistics_Info_Table"),
              "150:151:1");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LocalDatabase, AFailedCommitChangesNoneOfTheList) {
    // These rows are added before the hook is set, because their own commits have to succeed.
    for (int i = 0; i < 3; ++i) Db::addStatisticsInfo(L"5", L"k", L"v", L"0");
    auto db = Venlark_SQLiteOpenHelper::database();
    // A commit hook that answers non-zero turns the commit into a rollback.
    sqlite3_commit_hook(
        db->getHandle(), [](void*) { return 1; }, nullptr);
    // The result reports what was kept, not how many statements ran: three rows were updated
    // inside the transaction, but the rollback makes the answer 0.
    EXPECT_EQ(Db::updateStatisticsInfoFlag({L"1", L"2", L"3"}, L"1"), 0u);
    EXPECT_EQ(Db::deleteStatisticsInfo({L"1", L"2"}), 0u);
    // From here on commits work again for this connection.
    sqlite3_commit_hook(db->getHandle(), nullptr, nullptr);
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option::queryStatisticsInfo exception e = "),
              2u);
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT group_concat(DK_ID||':'||INFOFLAG) FROM Statistics_Info_Table"),
              "1:0,2:0,3:0");
}

// SQLite has one transaction per connection. An add that slipped into a transaction opened by
// another thread could be rolled back with it, and a second BEGIN would be refused. The adds are
// counted for the first case and the log is checked for the second.
TEST_F(LocalDatabase, ListsOnOtherThreadsNeitherSwallowNorRefuseAnotherThreadsWrites) {
    constexpr int kClaimed = 50;
    constexpr int kAdders = 4;
    constexpr int kAdds = 25;
    for (int i = 0; i < kClaimed; ++i) Db::addStatisticsInfo(L"5", L"k", L"v", L"0");
    std::list<std::wstring> ids;
    for (int i = 1; i <= kClaimed; ++i) ids.push_back(std::to_wstring(i));
    std::atomic<bool> adding{true};
    std::vector<std::thread> threads;
    // Two threads flip the same 50 rows between claimed and waiting, so list transactions keep
    // opening and closing while the adders run.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (adding.load()) {
                Db::updateStatisticsInfoFlag(ids, L"1");
                Db::updateStatisticsInfoFlag(ids, L"0");
            }
        });
    }
    std::vector<std::thread> adders;
    for (int t = 0; t < kAdders; ++t) {
        adders.emplace_back([] {
            for (int i = 0; i < kAdds; ++i) {
                Db::addStatisticsInfo(L"6", L"added", L"v", L"0");
                // All four adders write the same 25 keys, so the user data table ends with 25
                // rows, while the adds make 4 times 25, or 100.
                Db::setUserData(L"User", L"k" + std::to_wstring(i), L"v");
            }
        });
    }
    // The adders are joined first, while the list threads still run. Joining the list threads
    // before the flag is cleared would never end.
    for (auto& thread : adders) thread.join();
    adding.store(false);
    for (auto& thread : threads) thread.join();
    RawDb raw(dir.dbUtf8());
    // The key "added" separates the 100 new rows from the 50 that were there before.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM Statistics_Info_Table WHERE INFOKEY='added'"),
              std::to_string(kAdders * kAdds));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM UserData_Table"), std::to_string(kAdds));
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Several threads can find a table missing at the same moment and all try to create it. Each of
// them must still store its row, and none may log that the table already exists.
TEST_F(LocalDatabase, ThreadsThatFindATableMissingAllSucceed) {
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            // Each thread reports in and then waits until all 16 have done so, which makes them
            // reach the first add close together. The thread number is captured by value because
            // the loop changes its variable.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            Db::addStatisticsInfo(std::to_wstring(t), L"k", L"v", L"0");
            Db::setUserData(L"User", std::to_wstring(t), L"v");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), static_cast<size_t>(kThreads));
    RawDb raw(dir.dbUtf8());
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM UserData_Table"), std::to_string(kThreads));
    EXPECT_TRUE(log.lines().empty());
}

TEST(LocalDatabaseOpen, RowsClaimedByAnEarlierProcessGoBackToWaiting) {
    TempDir dir;
    {
        // The block closes this connection before the database is opened for the test. Of its
        // three rows, the first and third are claimed.
        RawDb raw(dir.dbUtf8());
        raw.exec(
            "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key "
            "autoincrement,INFOID text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
        raw.exec(
            "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) VALUES "
            "('2','a',x'','1'),('3','b',x'','0'),('4','c',x'','1')");
    }
    Venlark_SQLiteOpenHelper::CloseDatabase();
    ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
    // The open puts flag 1 back to 0, so the two claimed rows join the one that was already
    // waiting.
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 3u);
    EXPECT_TRUE(Db::queryStatisticsInfo(L"1").empty());
    // A second open in the same process keeps the connection and leaves claims alone: they
    // belong to uploads of this process.
    Db::updateStatisticsInfoFlag({L"1"}, L"1");
    // Reports success although nothing is opened anew. If it released claims here, a row of a
    // running upload would be waiting again and could be sent twice.
    EXPECT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
    EXPECT_EQ(Db::queryStatisticsInfo(L"1").size(), 1u);
    Venlark_SQLiteOpenHelper::CloseDatabase();
}

// Prepares a file as an earlier process would leave it: row 1 claimed, row 2 waiting, and a stored
// device id. The connection closes on return, so the file is free for the test.
void createClaimedRows(const std::string& path) {
    RawDb raw(path);
    raw.exec(
        "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key "
        "autoincrement,INFOID text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
    raw.exec(
        "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) VALUES "
        "('2','a',x'','1'),('3','b',x'','0')");
    raw.exec(
        "CREATE TABLE UserData_Table (KEY1 text,KEY2 text,DATA_VALUE blob,primary "
        "key(KEY1,KEY2))");
    // The bytes are the units 6900 6400 3100 3200, which read as "id12".
    raw.exec("INSERT INTO UserData_Table VALUES ('User','DeviceUniqueId',x'6900640031003200')");
}

// Giving the claims back is a write, and here the lock prevents it. The open must succeed all the
// same and log the failure as information, so that the device id and the rows remain usable.
TEST(LocalDatabaseOpen, AFileHeldByAnotherConnectionOpensAndItsClaimsWaitForTheNextOpen) {
    // A reserved lock still lets others read; an exclusive one not even that.
    for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(begin);
        TempDir dir;
        createClaimedRows(dir.dbUtf8());
        RawDb other(dir.dbUtf8());
        other.exec(begin);
        // Makes the other connection hold a real unfinished change, which its ROLLBACK later
        // removes.
        other.exec("INSERT INTO UserData_Table VALUES ('User','Other',x'')");
        StatsLog log;
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        EXPECT_EQ(log.count("[info]Venlark_SQLiteOpenHelper::OpenDatabase, claimed rows not "
                            "released, e = database is locked"),
                  1u)
            << log.lines().front();
        EXPECT_EQ(log.count("[error]"), 0u);
        other.exec("ROLLBACK");
        // Once the other program is done, the same connection serves everything.
        EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), L"id12");
        // Row 1 keeps its claim: the release is not repeated when the lock goes away, only by the
        // next real open.
        EXPECT_EQ(Db::queryStatisticsInfo(L"1").size(), 1u);
        Db::addStatisticsInfo(L"5", L"c", L"", L"0");
        // Row 2 and the newly added row 3.
        EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 2u);
        // The next open tries again.
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
        // Row 1 has been released and joins rows 2 and 3.
        EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 3u);
        EXPECT_TRUE(Db::queryStatisticsInfo(L"1").empty());
        Venlark_SQLiteOpenHelper::CloseDatabase();
    }
}

// Makes a file unwritable for the calling thread, also when the tests run as root: a
// non-zero file-system user id drops root's file-permission override, for this thread only.
class ReadOnlyForThisThread {
  public:
    // Takes the write rights away, drops root's override if needed, and then tests whether that
    // worked, so that a caller can skip where it did not.
    ReadOnlyForThisThread(const std::filesystem::path& folder, const std::filesystem::path& file) {
        namespace fs = std::filesystem;
        // Others may still list and enter the folder, which the changed user id needs in order to
        // reach the file.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        fs::permissions(file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (geteuid() == 0) {
            // This comes after the permission changes, since a user id that does not own the files
            // may not change their modes.
            setfsuid(65534);
            switched_ = true;
        }
        // Tries a real open for writing instead of judging by the mode bits, as those alone do not
        // show whether this thread can override them.
        const int fd = ::open(file.c_str(), O_RDWR);
        writable_ = fd >= 0;
        if (fd >= 0) ::close(fd);
    }
    ~ReadOnlyForThisThread() {
        // Gives the thread root's file access back for the rest of the test, and only if the
        // constructor took it away.
        if (switched_) setfsuid(0);
    }
    // A copy would restore the user id in its own destructor, while the first object still needs
    // it changed.
    ReadOnlyForThisThread(const ReadOnlyForThisThread&) = delete;
    ReadOnlyForThisThread& operator=(const ReadOnlyForThisThread&) = delete;
    bool writable() const { return writable_; }

  private:
    bool switched_ = false;
    bool writable_ = true;
};

TEST(LocalDatabaseOpen, AReadOnlyFileOpensForReading) {
    TempDir dir;
    createClaimedRows(dir.dbUtf8());
    StatsLog log;
    Venlark_SQLiteOpenHelper::CloseDatabase();
    {
        ReadOnlyForThisThread readOnly(dir.path(), dir.path() / "Statistics_Info_v1.db");
        if (readOnly.writable()) GTEST_SKIP() << "cannot make a file read-only here";
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(dir.db()));
    }
    EXPECT_EQ(log.count("[info]Venlark_SQLiteOpenHelper::OpenDatabase, read only"), 1u);
    EXPECT_EQ(log.count("[info]Venlark_SQLiteOpenHelper::OpenDatabase, claimed rows not "
                        "released, e = attempt to write a readonly database"),
              1u);
    EXPECT_EQ(log.count("[error]"), 0u);
    // The device id and the waiting rows are there; writes fail and are logged.
    EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), L"id12");
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 1u);
    EXPECT_EQ(Db::queryStatisticsInfo(L"1").size(), 1u);
    log.clear();
    // A statistics row waits in memory, said once; other writes fail and are logged.
    Db::addStatisticsInfo(L"5", L"c", L"", L"0");
    Db::addStatisticsInfo(L"5", L"d", L"", L"0");
    EXPECT_EQ(Db::waitingRows(), 2u);
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option: the database cannot be written, e = "
                        "attempt to write a readonly database; statistics rows wait in memory"),
              1u);
    EXPECT_EQ(Db::updateStatisticsInfoFlag({L"2"}, L"1"), 0u);
    EXPECT_EQ(log.count("readonly database"), 2u);
    EXPECT_EQ(Db::queryStatisticsInfo(L"0").size(), 1u);
    Venlark_SQLiteOpenHelper::CloseDatabase();
    EXPECT_EQ(log.count("[info]Venlark_StatisticsDb_Option: 2 statistics rows could not be "
                        "written to the database and are lost"),
              1u);
}

// Neither path can give a database: one file holds no SQLite data, and the other path leads
// through a regular file. Each open must fail with one error line and leave the helper without a
// connection.
TEST(LocalDatabaseOpen, AFileThatIsNoDatabaseOrAFolderThatCannotBeWrittenLeavesNone) {
    TempDir dir;
    {
        std::ofstream garbage(dir.path() / "Statistics_Info_v1.db", std::ios::binary);
        garbage << std::string(4096, 'x');
    }
    {
        // A plain file used as a folder name makes the path fail for root as well, which missing
        // permissions would not do.
        std::ofstream file(dir.path() / "not-a-folder");
        file << "x";
    }
    const std::vector<std::wstring> paths = {
        dir.db(), (dir.path() / "not-a-folder" / "Statistics_Info_v1.db").wstring()};
    for (const std::wstring& path : paths) {
        StatsLog log;
        Venlark_SQLiteOpenHelper::CloseDatabase();
        EXPECT_FALSE(Venlark_SQLiteOpenHelper::OpenDatabase(path));
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 looks only at the start of the line, so this checks the prefix and
        // leaves the message after it open.
        EXPECT_EQ(lines[0].rfind(
                      "[error]Venlark_SQLiteOpenHelper::OpenDatabase at line 34,exception=", 0),
                  0u)
            << lines[0];
        EXPECT_EQ(log.levels(), std::vector<int>{0});
        // Without a database every operation is a silent no-op.
        log.clear();
        Db::addStatisticsInfo(L"2", L"k", L"v", L"0");
        EXPECT_TRUE(Db::queryStatisticsInfo(L"0").empty());
        Db::updateStatisticsInfoFlag({L"1"}, L"1");
        Db::deleteStatisticsInfo({L"1"});
        Db::setUserData(L"User", L"DeviceUniqueId", L"x");
        EXPECT_EQ(Db::getUserData(L"User", L"DeviceUniqueId"), L"");
        // The statement names a table that does not exist, so a 0 without a log line shows that it
        // never reached SQLite.
        EXPECT_EQ(Venlark_SQLiteOpenHelper::ExecSql(L"DELETE FROM nothing"), 0);
        EXPECT_FALSE(Venlark_SQLiteOpenHelper::CreateStatement(L"SELECT 1").has_value());
        EXPECT_TRUE(log.lines().empty());
    }
    std::ifstream garbage(dir.path() / "Statistics_Info_v1.db", std::ios::binary);
    // The empty braces make an end-of-stream iterator, so the whole file is read, including
    // anything that might have been added after the first 4096 bytes.
    std::string content((std::istreambuf_iterator<char>(garbage)), {});
    EXPECT_EQ(content, std::string(4096, 'x'));  // never overwritten
}

}  // namespace
