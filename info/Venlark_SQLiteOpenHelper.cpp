#include "info/Venlark_SQLiteOpenHelper.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>
#include <mutex>

#include "core/DataHelper.h"
#include "core/StopSignal.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_StatisticsDb_Option.h"

namespace {

std::mutex gDatabaseMutex;  // guards the pointer only, never a statement
std::shared_ptr<SQLite::Database> gDatabase;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
static_assert(kOpenFlags == 0x10006);

// Another connection holding the file (another process, a backup tool) is waited for up to
// about a second, in short steps, and not at all once the library stops.
constexpr int kBusyStepMs = 5;
constexpr int kBusySteps = 200;

int waitWhileBusy(void*, int calls) {
    if (calls >= kBusySteps) return 0;
    return StopSignal::instance().wait_for(std::chrono::milliseconds(kBusyStepMs)) ? 0 : 1;
}

// What fails the open: the file is there but holds no database (or an unreadable one).
bool isNoDatabase(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

}  // namespace

const char* const Venlark_SQLiteOpenHelper::kDatabaseFileName = "Statistics_Info_v1.db";

std::shared_ptr<SQLite::Database> Venlark_SQLiteOpenHelper::database() {
    std::lock_guard<std::mutex> lock(gDatabaseMutex);
    return gDatabase;
}

void Venlark_SQLiteOpenHelper::CloseDatabase() {
    std::shared_ptr<SQLite::Database> closing;
    {
        std::lock_guard<std::mutex> lock(gDatabaseMutex);
        closing.swap(gDatabase);
    }
}

bool Venlark_SQLiteOpenHelper::OpenDatabase(const std::wstring& path) {
    if (database()) {
        LogA(kLogNormal, "info", "Venlark_SQLiteOpenHelper::OpenDatabase, already open");
        return true;
    }
    try {
        auto db = std::make_shared<SQLite::Database>(DataHelper::WideToUtf8(path), kOpenFlags, 0);
        sqlite3_busy_handler(db->getHandle(), &waitWhileBusy, nullptr);
        if (sqlite3_db_readonly(db->getHandle(), "main") == 1) {
            LogA(kLogError, "info", "Venlark_SQLiteOpenHelper::OpenDatabase, read only");
        }
        // No claim outlives the process that made it: the upload that held these rows is gone.
        // Rows that cannot be handed back now (the file is held by another connection or
        // cannot be written) stay claimed until the next open tries again.
        try {
            // Opening is lazy in SQLite: a file that is no database only fails at its first
            // read. A file that another connection holds is a database all the same.
            db->exec("SELECT count(*) FROM sqlite_master");
            Venlark_StatisticsDb_Option::releaseClaimedRows(*db);
        } catch (const SQLite::Exception& e) {
            if (isNoDatabase(e)) throw;
            LogA(kLogError, "info",
                 "Venlark_SQLiteOpenHelper::OpenDatabase, claimed rows not released, e = {}",
                 e.what());
        }
        std::lock_guard<std::mutex> lock(gDatabaseMutex);
        if (!gDatabase) gDatabase = std::move(db);
        return true;
    } catch (const std::exception& e) {
        LogA(kLogError, "error", "{} at line {},exception={}",
             "Venlark_SQLiteOpenHelper::OpenDatabase", 34, e.what());
    } catch (...) {
        LogA(kLogError, "error", "{} at line {},exception={}",
             "Venlark_SQLiteOpenHelper::OpenDatabase", 34, "Unknown exception");
    }
    return false;
}

std::mutex& Venlark_SQLiteOpenHelper::operationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Venlark_SQLiteOpenHelper::PreparedStatement>
Venlark_SQLiteOpenHelper::CreateStatement(const std::wstring& query) {
    auto db = database();
    if (!db) return std::nullopt;
    SQLite::Statement statement(*db, DataHelper::WideToUtf8(query));
    return PreparedStatement{std::move(db), std::move(statement)};
}

int Venlark_SQLiteOpenHelper::ExecSql(const std::wstring& query) {
    auto db = database();
    if (!db) return 0;
    std::lock_guard<std::mutex> lock(operationMutex());
    SQLite::Statement statement(*db, DataHelper::WideToUtf8(query));
    return statement.exec();
}

void Venlark_SQLiteOpenHelper::EnsureTable(SQLite::Database& db, const char* name,
                                           const char* columns) {
    if (db.tableExists(name)) return;
    // IF NOT EXISTS makes a table that another thread created in between count as success;
    // SQLite stores the text without that clause, so the stored schema stays "CREATE TABLE ...".
    db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + name + " (" + columns + ")");
}
