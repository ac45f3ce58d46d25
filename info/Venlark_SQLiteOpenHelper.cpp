#include "info/Venlark_SQLiteOpenHelper.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/DataHelper.h"
#include "core/StopSignal.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_StatisticsDb_Option.h"

namespace {

// The file a connection was opened on, to notice when the path names another one.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, true};
}

std::mutex gDatabaseMutex;  // guards the fields below, never a statement
std::shared_ptr<SQLite::Database> gDatabase;
uint64_t gGeneration = 0;
std::string gPath;  // UTF-8
FileIdentity gIdentity;
bool gReopenFailureLogged = false;  // under operationMutex

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
static_assert(kOpenFlags == 0x10006);

// Another connection holding the file (another process, a backup tool) is waited for up to
// about a second, in short steps, and not at all once the library stops.
constexpr int kBusyStepMs = 5;
constexpr int kBusySteps = 200;

constexpr int kBusyNormal = 0;
constexpr int kBusyNone = 1;
constexpr int kBusyUntil = 2;
thread_local int tBusyMode = kBusyNormal;
thread_local std::chrono::steady_clock::time_point tBusyDeadline;

int waitWhileBusy(void*, int calls) {
    switch (tBusyMode) {
        case kBusyNone:
            return 0;
        case kBusyUntil:
            if (std::chrono::steady_clock::now() >= tBusyDeadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
            return 1;
        default:
            if (calls >= kBusySteps) return 0;
            return StopSignal::instance().wait_for(std::chrono::milliseconds(kBusyStepMs)) ? 0 : 1;
    }
}

// What fails the open: the file is there but holds no database (or an unreadable one).
bool isNoDatabase(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// A new connection on `path` with the statistics table in place. Throws on failure; a file
// that another connection holds opens all the same, its table then made by the first write.
std::shared_ptr<SQLite::Database> openConnection(const std::string& path, bool releaseClaims) {
    Venlark_SQLiteOpenHelper::BusyWaitScope noWait =
        Venlark_SQLiteOpenHelper::BusyWaitScope::none();
    auto db = std::make_shared<SQLite::Database>(path, kOpenFlags, 0);
    sqlite3_busy_handler(db->getHandle(), &waitWhileBusy, nullptr);
    if (sqlite3_db_readonly(db->getHandle(), "main") == 1) {
        LogA(kLogError, "info", "Venlark_SQLiteOpenHelper::OpenDatabase, read only");
    }
    try {
        // Opening is lazy in SQLite: a file that is no database only fails at its first
        // read. A file that another connection holds is a database all the same.
        db->exec("SELECT count(*) FROM sqlite_master");
        // The table exists from the start, so that reading a fresh file fails nowhere.
        Venlark_SQLiteOpenHelper::EnsureTable(*db, Venlark_StatisticsDb_Option::kStatisticsTable,
                                              Venlark_StatisticsDb_Option::kStatisticsColumns);
        // No claim outlives the process that made it: the upload that held these rows is gone.
        // Rows that cannot be handed back now (the file is held by another connection or
        // cannot be written) stay claimed until the next open tries again.
        if (releaseClaims) Venlark_StatisticsDb_Option::releaseClaimedRows(*db);
    } catch (const SQLite::Exception& e) {
        if (isNoDatabase(e)) throw;
        LogA(kLogError, "info",
             "Venlark_SQLiteOpenHelper::OpenDatabase, claimed rows not released, e = {}", e.what());
    }
    return db;
}

}  // namespace

Venlark_SQLiteOpenHelper::BusyWaitScope::BusyWaitScope(
    int mode, std::chrono::steady_clock::time_point deadline)
    : previousMode_(tBusyMode), previousDeadline_(tBusyDeadline) {
    tBusyMode = mode;
    tBusyDeadline = deadline;
}

Venlark_SQLiteOpenHelper::BusyWaitScope::~BusyWaitScope() {
    tBusyMode = previousMode_;
    tBusyDeadline = previousDeadline_;
}

Venlark_SQLiteOpenHelper::BusyWaitScope Venlark_SQLiteOpenHelper::BusyWaitScope::none() {
    return BusyWaitScope(kBusyNone, {});
}

Venlark_SQLiteOpenHelper::BusyWaitScope Venlark_SQLiteOpenHelper::BusyWaitScope::until(
    std::chrono::steady_clock::time_point deadline) {
    return BusyWaitScope(kBusyUntil, deadline);
}

const char* const Venlark_SQLiteOpenHelper::kDatabaseFileName = "Statistics_Info_v1.db";

std::shared_ptr<SQLite::Database> Venlark_SQLiteOpenHelper::database() {
    std::lock_guard<std::mutex> lock(gDatabaseMutex);
    return gDatabase;
}

uint64_t Venlark_SQLiteOpenHelper::generation() {
    std::lock_guard<std::mutex> lock(gDatabaseMutex);
    return gDatabase ? gGeneration : 0;
}

void Venlark_SQLiteOpenHelper::CloseDatabase() {
    Venlark_StatisticsDb_Option::dropWaiting();
    std::shared_ptr<SQLite::Database> closing;
    {
        std::lock_guard<std::mutex> lock(gDatabaseMutex);
        closing.swap(gDatabase);
        gIdentity = {};
    }
}

bool Venlark_SQLiteOpenHelper::OpenDatabase(const std::wstring& path) {
    if (database()) {
        LogA(kLogNormal, "info", "Venlark_SQLiteOpenHelper::OpenDatabase, already open");
        return true;
    }
    const std::optional<std::string> failure = failure_of([&] {
        const std::string utf8 = DataHelper::WideToUtf8(path);
        auto db = openConnection(utf8, true);
        std::lock_guard<std::mutex> lock(gDatabaseMutex);
        if (!gDatabase) {
            gDatabase = std::move(db);
            ++gGeneration;
            gPath = utf8;
            gIdentity = identityOf(utf8).value_or(FileIdentity{});
        }
    });
    if (!failure) return true;
    LogA(kLogError, "error", "{} at line {},exception={}", "Venlark_SQLiteOpenHelper::OpenDatabase",
         34, *failure);
    return false;
}

std::shared_ptr<SQLite::Database> Venlark_SQLiteOpenHelper::ReopenIfReplaced(bool moved) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(gDatabaseMutex);
        if (!gDatabase || gPath.empty()) return nullptr;
        path = gPath;
        if (!moved && gIdentity.known) {
            const std::optional<FileIdentity> now = identityOf(path);
            if (now && now->device == gIdentity.device && now->inode == gIdentity.inode) {
                return nullptr;
            }
        }
    }
    std::shared_ptr<SQLite::Database> fresh;
    try {
        // The rows of the file that was replaced belonged to this process: none is claimed by
        // another one in the new file, whose claims (a copy of ours) are left as they are.
        fresh = openConnection(path, false);
        if (!fresh->tableExists(Venlark_StatisticsDb_Option::kStatisticsTable)) {
            throw SQLite::Exception("the statistics table cannot be created");
        }
    } catch (const std::exception& e) {
        if (!gReopenFailureLogged) {
            gReopenFailureLogged = true;
            LogA(kLogError, "info",
                 "Venlark_SQLiteOpenHelper: the database file was removed or replaced and "
                 "cannot be opened again yet, e = {}",
                 e.what());
        }
        return nullptr;
    }
    gReopenFailureLogged = false;
    std::shared_ptr<SQLite::Database> old;
    {
        std::lock_guard<std::mutex> lock(gDatabaseMutex);
        old = std::move(gDatabase);
        gDatabase = std::move(fresh);
        ++gGeneration;
        gIdentity = identityOf(path).value_or(FileIdentity{});
    }
    LogA(kLogError, "info",
         "Venlark_SQLiteOpenHelper: the database file was removed or replaced, opened again");
    return old;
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
