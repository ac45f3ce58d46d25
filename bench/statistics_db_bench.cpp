// What storing and uploading statistics rows costs: events recorded per second on the stored
// path and rows uploaded to the local HTTPS platform server and deleted per second, each beside raw
// SQLite doing the same inserts and deletes one statement at a time and in one transaction; and
// the claim and the quit with 3,000 waiting rows (quit during a stalled upload hands every row
// back) beside raw SQLite setting the same flags. Then the same recording while another
// connection holds the file, and what reaches the server of 100 events sent 20 ms apart while
// another program holds the file for 10 s or deletes it mid-run.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "core/TaskSystem.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_Entry.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "tests/support/StatisticsEndpoint.h"
#include "tests/support/StatisticsEndpointScenario.h"
#include "tests/support/TestPlatform.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The insert, delete, record and upload figures are rates, kRows / elapsed: 1,000 rows in 0.5 s
// print as 2000 /s.
constexpr int kRows = 1000;
// The bench never fills the {} in the time field, so each row carries the same text and the same
// size.
const std::wstring kValue =
    LR"({"eventKey":"BaseSdkLoginStart","time":"2026-01-01:10:00:{}","uid":"10001"})";

// The clock is monotonic, so a change of the system time cannot bend a figure. The duration is
// fractional seconds: 250 ms gives 0.25.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::filesystem::path fresh_folder(const char* name) {
    // The process id keeps two runs started together apart, and `name` keeps the benchmarks of one
    // run apart.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("venlark-bench-" + std::to_string(getpid()) + "-" + name);
    // A folder left by an earlier process that had the same id would bring its rows along, so it
    // is emptied first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void exec(sqlite3* db, const char* sql) {
    // For statements without parameters or result rows: no callback is given, and the return code
    // is dropped.
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Raw SQLite: the same table, the same bound values.
double raw_inserts(bool oneTransaction) {
    auto dir = fresh_folder(oneTransaction ? "raw-insert-tx" : "raw-insert");
    sqlite3* db = nullptr;
    sqlite3_open((dir / "raw.db").c_str(), &db);
    exec(db,
         "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key autoincrement,INFOID "
         "text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
    // Converted once before the clock starts, so the raw figure holds no text conversion.
    const std::string blob = Venlark_StatisticsDb_Option::toBlob(kValue);
    const auto start = clock_type::now();
    // Without BEGIN, SQLite commits each INSERT by itself, 1,000 commits in all; with it, one
    // COMMIT covers the whole loop.
    if (oneTransaction) exec(db, "BEGIN");
    for (int i = 0; i < kRows; ++i) {
        sqlite3_stmt* st = nullptr;
        // Prepared and finalized on each pass, so the figure includes parsing the SQL for every
        // row.
        sqlite3_prepare_v2(db,
                           "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) "
                           "VALUES (?,?,?,?)",
                           -1, &st, nullptr);
        // Parameters count from 1; -1 means up to the terminating zero, and SQLITE_TRANSIENT makes
        // SQLite take its own copy.
        sqlite3_bind_text(st, 1, "5", -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, "game", -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, "0", -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        // sqlite3_close refuses to close a connection that still has unfinalized statements.
        sqlite3_finalize(st);
    }
    // Committed before the clock is read, because the write to the file happens here.
    if (oneTransaction) exec(db, "COMMIT");
    const double elapsed = seconds_since(start);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    return kRows / elapsed;
}

double raw_deletes(bool oneTransaction) {
    auto dir = fresh_folder(oneTransaction ? "raw-delete-tx" : "raw-delete");
    sqlite3* db = nullptr;
    sqlite3_open((dir / "raw.db").c_str(), &db);
    exec(db,
         "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key autoincrement,INFOID "
         "text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
    // The filling runs before the clock starts, and one transaction keeps it short; only the
    // deletes below are timed.
    exec(db, "BEGIN");
    for (int i = 0; i < kRows; ++i) {
        exec(db,
             "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) VALUES "
             "('5','game',x'00','0')");
    }
    exec(db, "COMMIT");
    const auto start = clock_type::now();
    if (oneTransaction) exec(db, "BEGIN");
    // A fresh autoincrement table numbers its rows 1, 2, 3 and so on, so ids 1 to kRows hit each
    // row exactly once.
    for (int i = 1; i <= kRows; ++i) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM Statistics_Info_Table WHERE DK_ID=?", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, i);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    if (oneTransaction) exec(db, "COMMIT");
    const double elapsed = seconds_since(start);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    return kRows / elapsed;
}

void open_library_database(const std::filesystem::path& dir) {
    Venlark_SQLiteOpenHelper::CloseDatabase();
    // library_quit_with_waiting_rows fills a file of this name before calling here; the two names
    // must stay equal, or the library would open a different file without the waiting rows.
    Venlark_SQLiteOpenHelper::OpenDatabase((dir / "Statistics_Info_v1.db").wstring());
}

struct RecordFigures {
    double perSecond = 0;
    double drain = 0;  // seconds from the file's release until every row is in it
};

// Events of a log id whose periodicity says "store only", recorded as the pool task of an
// event does; with `held`, while another connection holds the file exclusively.
RecordFigures library_records(bool held) {
    auto dir = fresh_folder(held ? "record-held" : "record");
    open_library_database(dir);
    Venlark_Statistics_Mode::initStatistics();
    Venlark_Statistics_Mode::saveServerLogInfo(
        LR"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":[{"logId":"5","logKey":"game","periodicity":"1"}]})");
    std::unique_ptr<venlark_test::DatabaseHolder> holder;
    if (held) {
        holder = std::make_unique<venlark_test::DatabaseHolder>(
            (dir / "Statistics_Info_v1.db").string(), std::chrono::seconds(60));
    }
    RecordFigures figures;
    auto start = clock_type::now();
    for (int i = 0; i < kRows; ++i) {
        Venlark_Statistics_Mode::recordStatisticsEvent(L"5", L"game", kValue);
    }
    figures.perSecond = kRows / seconds_since(start);
    start = clock_type::now();
    holder.reset();
    while (Venlark_StatisticsDb_Option::waitingRows() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    figures.drain = seconds_since(start);
    Venlark_SQLiteOpenHelper::CloseDatabase();
    std::filesystem::remove_all(dir);
    return figures;
}

// The game's own call (Venlark_SendGameInfoLog, which hands the event to the pool) per second,
// with the file free or held by another connection; and, as the baseline of a pool whose
// tasks end at once, for a log id that the server does not enable (no database work at all).
double game_calls(bool held, const wchar_t* logId = L"5") {
    auto dir = fresh_folder(held ? "calls-held" : "calls");
    open_library_database(dir);
    Venlark_Statistics_Mode::initStatistics();
    init_task_system();
    std::unique_ptr<venlark_test::DatabaseHolder> holder;
    if (held) {
        holder = std::make_unique<venlark_test::DatabaseHolder>(
            (dir / "Statistics_Info_v1.db").string(), std::chrono::seconds(60));
    }
    const auto start = clock_type::now();
    for (int i = 0; i < kRows; ++i) {
        Venlark_Entry::Venlark_SendGameInfoLog(logId, L"game", {{L"n", std::to_wstring(i)}});
    }
    const double perSecond = kRows / seconds_since(start);
    holder.reset();
    stop_task_system();
    Venlark_SQLiteOpenHelper::CloseDatabase();
    std::filesystem::remove_all(dir);
    return perSecond;
}

// 100 events of log id 110, 20 ms apart, through the real entry to the local HTTPS server,
// while another program holds the file for 10 s from event 30, or deletes it at event 30.
venlark_test::DeliveryFigures delivery(bool deleteFile) {
    auto dir = fresh_folder(deleteFile ? "delivery-delete" : "delivery-hold");
    const std::filesystem::path file = dir / "Statistics_Info_v1.db";
    open_library_database(dir);
    venlark_test::TestPlatform platform;
    venlark_test::StatisticsEndpoint endpoint(platform.https());
    venlark_testing::set_statistics_device_info(
        std::map<std::wstring, std::wstring>{{L"p_info_mac", L"00:11:22:33:44:55"}});
    Venlark_Statistics_Mode::initStatistics();
    Venlark_Statistics_Mode::saveServerLogInfo(
        DataHelper::Utf8ToWide(venlark_test::StatisticsEndpoint::kDefaultConfig));
    set_statistics_upload_url(DataHelper::Utf8ToWide(endpoint.url()));
    init_task_system();
    std::unique_ptr<venlark_test::DatabaseHolder> holder;
    const venlark_test::DeliveryFigures figures = venlark_test::sendStatisticsEvents(
        endpoint, deleteFile ? "delete" : "hold", 100, std::chrono::milliseconds(20),
        [&](size_t i) {
            if (i != 30) return;
            if (deleteFile) {
                std::filesystem::remove(file);
            } else {
                holder = std::make_unique<venlark_test::DatabaseHolder>(file.string(),
                                                                        std::chrono::seconds(10));
            }
        },
        std::chrono::seconds(30));
    holder.reset();
    stop_task_system();
    venlark_testing::set_statistics_device_info(std::nullopt);
    Venlark_SQLiteOpenHelper::CloseDatabase();
    std::filesystem::remove_all(dir);
    return figures;
}

// Waiting rows uploaded in pages of 20 to the local HTTPS platform server and deleted, until
// none is left.
double library_uploads() {
    auto dir = fresh_folder("upload");
    open_library_database(dir);
    for (int i = 0; i < kRows; ++i) {
        // Added with flag "0", the flag of a waiting row, and before the clock starts: storing
        // them is not part of the upload rate.
        Venlark_StatisticsDb_Option::addStatisticsInfo(L"5", L"game", kValue, L"0");
    }
    // The endpoint is built on the platform's HTTPS server, so the platform is declared first and
    // destroyed last.
    venlark_test::TestPlatform platform;
    venlark_test::StatisticsEndpoint endpoint(platform.https());
    // The device info and the upload address are set before the task system starts, so that the
    // first page already finds both.
    venlark_testing::set_statistics_device_info(
        std::map<std::wstring, std::wstring>{{L"p_info_mac", L"00:11:22:33:44:55"}});
    set_statistics_upload_url(DataHelper::Utf8ToWide(endpoint.url()));
    init_task_system();
    const auto start = clock_type::now();
    Venlark_Statistics_Mode::sendStatisticsRequest(2, L"game", kValue);
    // sendStatisticsRequest claims the rows on this thread, turning their flag to "1", so the loop
    // starts with rows to wait for and ends when no claimed row is left. The polling queries and
    // the 1 ms sleeps are part of the measured time.
    while (!Venlark_StatisticsDb_Option::queryStatisticsInfo(L"1").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double elapsed = seconds_since(start);
    // The workers stop first; closing the database or removing the folder earlier would take the
    // file from under a running task.
    stop_task_system();
    Venlark_SQLiteOpenHelper::CloseDatabase();
    std::filesystem::remove_all(dir);
    // The 1,000 rows alone fill 50 pages of 20, which is the figure to compare this count with.
    std::printf("pages posted: %zu\n", endpoint.count());
    return kRows / elapsed;
}

// The claim, quit and flag figures are seconds for this whole set, not rates.
constexpr int kWaitingRows = 3000;

// A table of `rows` waiting rows, filled in one go before the library opens the file.
void fill_waiting(const std::filesystem::path& file, int rows) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    exec(db,
         "CREATE TABLE Statistics_Info_Table (DK_ID integer primary key autoincrement,INFOID "
         "text,INFOKEY text,INFOVAL blob,INFOFLAG text)");
    // One transaction instead of 3,000 commits; this is preparation and is not timed.
    exec(db, "BEGIN");
    for (int i = 0; i < rows; ++i) {
        exec(db,
             "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) VALUES "
             "('5','game',x'7b007d00','0')");
    }
    exec(db, "COMMIT");
    // This connection is closed before another one opens the file, so it holds no lock that could
    // block the timed work.
    sqlite3_close(db);
}

// Raw SQLite: the flag of every row by its id, one statement at a time or in one transaction.
double raw_flag_updates(bool oneTransaction) {
    auto dir = fresh_folder(oneTransaction ? "raw-flags-tx" : "raw-flags");
    fill_waiting(dir / "raw.db", kWaitingRows);
    sqlite3* db = nullptr;
    sqlite3_open((dir / "raw.db").c_str(), &db);
    const auto start = clock_type::now();
    // IMMEDIATE takes the write lock at once instead of at the first UPDATE.
    if (oneTransaction) exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    // Prepared once and reused, unlike in the insert and delete loops, so parsing is counted once
    // for all 3,000 updates.
    sqlite3_prepare_v2(db, "UPDATE Statistics_Info_Table SET INFOFLAG=? WHERE DK_ID=?", -1, &st,
                       nullptr);
    // Bindings survive sqlite3_reset, so the flag is bound once and only the id changes in the
    // loop.
    sqlite3_bind_text(st, 1, "1", -1, SQLITE_TRANSIENT);
    for (int i = 1; i <= kWaitingRows; ++i) {
        sqlite3_bind_int64(st, 2, i);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before it takes a new binding; without
        // this the next bind fails and the id stays the same.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (oneTransaction) exec(db, "COMMIT");
    const double elapsed = seconds_since(start);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    return elapsed;
}

struct QuitFigures {
    double claim = 0;  // seconds the caller's thread spent claiming the rows
    double quit = 0;   // seconds the quit took, rows handed back included
    // Rows with flag "0" after the quit, to be compared with kWaitingRows: a smaller number means
    // that claimed rows were not handed back.
    size_t waitingAfter = 0;
};

// 3,000 waiting rows, an upload whose first page the server holds, then the quit.
QuitFigures library_quit_with_waiting_rows() {
    auto dir = fresh_folder("quit");
    fill_waiting(dir / "Statistics_Info_v1.db", kWaitingRows);
    open_library_database(dir);
    venlark_test::TestPlatform platform;
    venlark_test::StatisticsEndpoint endpoint(platform.https());
    // Set before the upload starts. The script ignores its arguments, so whichever page arrives is
    // stalled, not just the first.
    endpoint.script([](size_t, const venlark_test::StatisticsPage&) {
        venlark_test::ScriptedReply stall =
            venlark_test::ScriptedReply::text(venlark_test::StatisticsEndpoint::kDefaultConfig);
        stall.stall = true;
        return stall;
    });
    venlark_testing::set_statistics_device_info(
        std::map<std::wstring, std::wstring>{{L"p_info_mac", L"00:11:22:33:44:55"}});
    set_statistics_upload_url(DataHelper::Utf8ToWide(endpoint.url()));
    // A second start in the same process, after library_uploads has stopped the task system.
    init_task_system();
    QuitFigures figures;
    auto start = clock_type::now();
    Venlark_Statistics_Mode::sendStatisticsRequest(2, L"game", kValue);
    // Read as soon as the call returns: the claim runs on this thread, the upload on the workers.
    figures.claim = seconds_since(start);
    // Waits until the server has the first page, so that the quit meets an upload under way;
    // otherwise it could come before a request was sent.
    endpoint.waitPages(1);
    start = clock_type::now();
    stop_task_system();
    figures.quit = seconds_since(start);
    // Asked after the stop, which hands the rows back, and before the database closes.
    figures.waitingAfter = Venlark_StatisticsDb_Option::queryStatisticsInfo(L"0").size();
    Venlark_SQLiteOpenHelper::CloseDatabase();
    std::filesystem::remove_all(dir);
    return figures;
}

}  // namespace

int main() {
    mLogSink.store(nullptr);
    const RecordFigures recordsFree = library_records(false);
    const double records = recordsFree.perSecond;
    const RecordFigures recordsHeld = library_records(true);
    const double callsFree = game_calls(false);
    const double callsHeld = game_calls(true);
    const double callsDropped = game_calls(false, L"99");
    const double rawInsert = raw_inserts(false);
    const double rawInsertTx = raw_inserts(true);
    const double uploads = library_uploads();
    const double rawDelete = raw_deletes(false);
    const double rawDeleteTx = raw_deletes(true);
    const QuitFigures quit = library_quit_with_waiting_rows();
    const double rawFlags = raw_flag_updates(false);
    const double rawFlagsTx = raw_flag_updates(true);

    std::printf("rows: %d\n", kRows);
    std::printf("events recorded (stored path)      %10.0f /s\n", records);
    std::printf("raw SQLite insert, one at a time   %10.0f /s   library/raw = %.2f\n", rawInsert,
                records / rawInsert);
    std::printf("raw SQLite insert, one transaction %10.0f /s   library/raw = %.3f\n", rawInsertTx,
                records / rawInsertTx);
    std::printf("rows uploaded and deleted          %10.0f /s\n", uploads);
    std::printf("raw SQLite delete, one at a time   %10.0f /s   library/raw = %.2f\n", rawDelete,
                uploads / rawDelete);
    std::printf("raw SQLite delete, one transaction %10.0f /s   library/raw = %.3f\n", rawDeleteTx,
                uploads / rawDeleteTx);
    std::printf("waiting rows: %d (target: quit under 0.2 s)\n", kWaitingRows);
    std::printf("claim of the waiting rows          %10.3f s\n", quit.claim);
    std::printf("quit during the upload             %10.3f s   rows waiting after it: %zu\n",
                quit.quit, quit.waitingAfter);
    std::printf("raw SQLite flags, one at a time    %10.3f s\n", rawFlags);
    std::printf("raw SQLite flags, one transaction  %10.3f s\n", rawFlagsTx);
    std::printf(
        "events recorded, file held         %10.0f /s   held/free = %.2f; written %.3f s "
        "after the release\n",
        recordsHeld.perSecond, recordsHeld.perSecond / records, recordsHeld.drain);
    std::printf("game's calls, file free            %10.0f /s\n", callsFree);
    std::printf("game's calls, file held            %10.0f /s   held/free = %.2f\n", callsHeld,
                callsHeld / callsFree);
    std::printf("game's calls, event not enabled    %10.0f /s   (pool tasks that end at once)\n",
                callsDropped);
    for (bool deleteFile : {false, true}) {
        const venlark_test::DeliveryFigures figures = delivery(deleteFile);
        std::printf("%-34s sent %zu, received %zu, received twice %zu, lost %zu\n",
                    deleteFile ? "file deleted at event 30" : "file held 10 s from event 30",
                    figures.sent, figures.received, figures.twice, figures.lost);
    }
    return EXIT_SUCCESS;
}
