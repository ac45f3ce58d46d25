// The table operations of the local database: statistics rows waiting for upload and the
// user-data key-value store. Every operation may run on any thread (pool workers, the
// background_update thread, the game's thread); none throws: a failure is logged and ends the
// operation. Without an open database each does nothing and says nothing. Each holds the
// connection's operation lock for its whole run.
//
// A statistics row that cannot be written at once (another program holds the file, the file
// or its folder cannot be written, the file was removed) waits in memory, in order, and is
// written as soon as the file can be written again, by whichever operation next holds the
// connection or by the queue's own writer thread; quit makes one last bounded try.
#pragma once

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "core/Venlark_Log.h"

class Venlark_StatisticsDb_Option {
  public:
    // One row: DK_ID (decimal), INFOID, INFOKEY, INFOVAL, INFOFLAG.
    using Row = std::vector<std::wstring>;

    static const char* const kStatisticsTable;    // "Statistics_Info_Table"
    static const char* const kStatisticsColumns;  // its column definitions
    static const char* const kUserDataTable;      // "UserData_Table"
    static const char* const kUserDataColumns;
    static const char* const kColumnNames[5];  // DK_ID, INFOID, INFOKEY, INFOVAL, INFOFLAG

    // Never waits for the file: a row that cannot be written now waits in memory.
    static void addStatisticsInfo(std::wstring infoId, std::wstring infoKey, std::wstring infoVal,
                                  std::wstring infoFlag);
    // The same; false when the row waits in memory rather than being in the file now (no
    // database at all counts as written: there is nothing to wait for). `sendWhenWritten`
    // asks for an upload once a waiting row reaches the file (see setWrittenLateHandler).
    static bool addStatisticsInfoOrWait(std::wstring infoId, std::wstring infoKey,
                                        std::wstring infoVal, std::wstring infoFlag,
                                        bool sendWhenWritten);
    // Rows with that flag, in the order they were added.
    static std::list<Row> queryStatisticsInfo(std::wstring infoFlag);
    // Each list runs in one transaction, in list order. Both return how many of the leading
    // ids were changed: a failure stops the list there (the ids before it keep their change),
    // and a failed commit changes none.
    // `generation` (Venlark_SQLiteOpenHelper::generation) names the connection the ids belong
    // to: when the file was opened again since, the ids name other rows and nothing is done.
    static constexpr uint64_t kAnyGeneration = 0;
    static size_t updateStatisticsInfoFlag(std::list<std::wstring> ids, std::wstring infoFlag,
                                           uint64_t generation = kAnyGeneration);
    static size_t deleteStatisticsInfo(std::list<std::wstring> ids,
                                       uint64_t generation = kAnyGeneration);
    // Calling thread: the generation of the connection its last table operation ran on, for
    // ids read by a query to be changed later on the same file only.
    static uint64_t generationOfLastOperation();
    // Rows the server has, whose delete failed: deleted again by later operations and at quit,
    // never released, so that no upload of this process sends them again.
    static void deleteLater(std::list<std::wstring> ids, uint64_t generation);

    // "" when nothing is stored under the two keys.
    static std::wstring getUserData(std::wstring key1, std::wstring key2);
    static void setUserData(std::wstring key1, std::wstring key2, std::wstring value);

    // --- Rows waiting in memory ---
    // At most this many rows wait in memory (each a few hundred bytes: with kMaxWaitingBytes
    // a few MB at most, held only while the file cannot be written); past either bound the
    // oldest waiting row is dropped, with one line per burst of drops.
    static constexpr size_t kMaxWaitingRows = 10000;
    static constexpr size_t kMaxWaitingBytes = size_t{8} * 1024 * 1024;
    // How long quit's last try may wait for the file.
    static constexpr std::chrono::milliseconds kQuitWriteBudget{500};

    // Called, on the thread that wrote them, without any lock held, once rows that waited in
    // memory and asked for an upload reach the file; gets the last such row's id, key, value.
    using WrittenLateHandler =
        std::function<void(std::wstring infoId, std::wstring infoKey, std::wstring infoVal)>;
    static void setWrittenLateHandler(WrittenLateHandler handler);
    // Any thread. Rows waiting in memory and deletes waiting for a retry.
    static size_t waitingRows();
    static size_t waitingDeletes();
    // Caller holds the operation lock: writes what waits, without waiting for the file.
    static void writeWaitingLocked();
    // Game's thread (quit or unload), after the pool stopped: stops the writer thread, tries
    // once more within kQuitWriteBudget, and drops what still cannot be written with one
    // level-0 line giving the count. Quit has taken the game's log sink away by then: it hands
    // that line to the game with reportLostAtQuit.
    static void writeWaitingAtQuit();
    // Game's thread, at the end of quit: the line of what the last try lost, to `sink`.
    static void reportLostAtQuit(LogSinkFn sink);
    // Unload and tests: stops the writer thread and drops what waits, with one line giving the
    // count when anything did; the count.
    static size_t dropWaiting();

    // At open: rows left claimed ("1") by an earlier process go back to waiting ("0").
    // Throws SQLite::Exception on failure.
    static void releaseClaimedRows(SQLite::Database& db);

    // The stored blob form of a text: UTF-16LE code units, no terminator. Exposed for tests.
    static std::string toBlob(const std::wstring& text);
    static std::wstring fromBlob(const void* data, int bytes);
};
