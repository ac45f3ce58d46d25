// The one connection to the local database ("Statistics_Info_v1.db" in the data folder).
// The connection is opened in SQLite's serialized mode, so every function here may be called
// from any thread. The table operations take operationMutex() for their whole run, so that a
// transaction on the shared connection never takes another thread's statements in with it.
//
// Other programs may hold, protect, delete or replace the file while the game runs: the
// connection is opened again on the same path when its file is no longer the one at that
// path, and every connection has a generation, so that rows claimed in one file are never
// deleted or released by their ids in another.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <cstdint>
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

    // How long a statement of the calling thread waits while another connection holds the
    // file. By default about a second, and not at all once the library stops. A scope sets
    // another rule for its own thread until it ends.
    class BusyWaitScope {
      public:
        // Gives up at once: for writes that can wait in memory instead.
        static BusyWaitScope none();
        // Waits until `deadline`, also after the stop: quit's last try.
        static BusyWaitScope until(std::chrono::steady_clock::time_point deadline);
        ~BusyWaitScope();
        BusyWaitScope(const BusyWaitScope&) = delete;
        BusyWaitScope& operator=(const BusyWaitScope&) = delete;

      private:
        BusyWaitScope(int mode, std::chrono::steady_clock::time_point deadline);
        int previousMode_;
        std::chrono::steady_clock::time_point previousDeadline_;
    };

    static const char* const kDatabaseFileName;  // "Statistics_Info_v1.db"

    // Game's thread (start-up). Opens, creating when missing, the database at `path`, creates
    // the statistics table and hands rows that an earlier process claimed for an upload back
    // to waiting. Never waits for another connection: a file that another program holds opens
    // all the same, and what could not be done waits (the table for the first write, the
    // claimed rows for the next open). A file that cannot be written opens for reading. Logs
    // and returns false when the file cannot be opened or is no database; the library then
    // goes on without one. A database that is already open stays in use.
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
    // Any thread. The generation of the open connection: it grows each time the file is
    // opened again. 0 while none is open.
    static uint64_t generation();
    // Creates a table unless it exists. Another thread creating it first counts as success.
    static void EnsureTable(SQLite::Database& db, const char* name, const char* columns);

    // Caller holds operationMutex(). When the file at the path is no longer the connection's
    // (deleted, replaced, moved away; `moved` when SQLite already said so), opens the path
    // again, creating the file and the statistics table as at start-up, and returns the old
    // connection so that the caller can take over what waited in it. Null when the file is
    // still the connection's or it cannot be opened again yet (the next call tries again).
    static std::shared_ptr<SQLite::Database> ReopenIfReplaced(bool moved);

    // Closes the connection (unload and tests); statements in flight keep theirs until done.
    // Events still waiting in memory are dropped with one line giving their count.
    static void CloseDatabase();
};
