// The one connection to the local database ("Statistics_Info_v1.db" in the data folder).
// The connection is opened in SQLite's serialized mode, so every function here may be called
// from any thread. The table operations take operationMutex() for their whole run, so that a
// transaction on the shared connection never takes another thread's statements in with it.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Venlark_SQLiteOpenHelper {
  public:
    // A prepared statement together with the connection it belongs to; the connection stays
    // alive for as long as the statement does. Owned by the caller, used on one thread.
    struct PreparedStatement {
        std::shared_ptr<SQLite::Database> database;
        SQLite::Statement statement;
        SQLite::Statement* operator->() { return &statement; }
    };

    static const char* const kDatabaseFileName;  // "Statistics_Info_v1.db"

    // Game's thread (start-up). Opens, creating when missing, the database at `path` and
    // hands rows that an earlier process claimed for an upload back to waiting. A file that
    // another connection holds is waited for about a second; a file that cannot be written
    // opens for reading; rows that cannot be handed back are logged and stay claimed until the
    // next open. Logs and returns false when the file cannot be opened or is no database; the
    // library then goes on without one. A database that is already open stays in use.
    static bool OpenDatabase(const std::wstring& path);

    // Any thread. Nothing when no database is open; throws SQLite::Exception on a malformed
    // query or a missing table.
    static std::optional<PreparedStatement> CreateStatement(const std::wstring& query);
    // Any thread. Runs a statement without result rows under operationMutex(); the number of
    // rows changed, 0 when no database is open. Throws like CreateStatement.
    static int ExecSql(const std::wstring& query);

    // Held by every table operation from its first statement to its last; never held while
    // anything but this connection is called (a failure is logged after it is released).
    static std::mutex& operationMutex();

    // Any thread. The open connection, or null.
    static std::shared_ptr<SQLite::Database> database();
    // Creates a table unless it exists. Another thread creating it first counts as success.
    static void EnsureTable(SQLite::Database& db, const char* name, const char* columns);

    // Closes the connection (unload and tests); statements in flight keep theirs until done.
    static void CloseDatabase();
};
