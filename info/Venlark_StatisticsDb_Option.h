// The table operations of the local database: statistics rows waiting for upload and the
// user-data key-value store. Every operation may run on any thread (pool workers, the
// background_update thread, the game's thread); none throws: a failure is logged and ends the
// operation. Without an open database each does nothing and says nothing. Each holds the
// connection's operation lock for its whole run.
#pragma once

#include <SQLiteCpp/Database.h>

#include <list>
#include <string>
#include <vector>

class Venlark_StatisticsDb_Option {
  public:
    // One row: DK_ID (decimal), INFOID, INFOKEY, INFOVAL, INFOFLAG.
    using Row = std::vector<std::wstring>;

    static const char* const kStatisticsTable;    // "Statistics_Info_Table"
    static const char* const kStatisticsColumns;  // its column definitions
    static const char* const kUserDataTable;      // "UserData_Table"
    static const char* const kUserDataColumns;
    static const char* const kColumnNames[5];  // DK_ID, INFOID, INFOKEY, INFOVAL, INFOFLAG

    static void addStatisticsInfo(std::wstring infoId, std::wstring infoKey, std::wstring infoVal,
                                  std::wstring infoFlag);
    // Rows with that flag, in the order they were added.
    static std::list<Row> queryStatisticsInfo(std::wstring infoFlag);
    // Each list runs in one transaction, in list order. Both return how many of the leading
    // ids were changed: a failure stops the list there (the ids before it keep their change),
    // and a failed commit changes none.
    static size_t updateStatisticsInfoFlag(std::list<std::wstring> ids, std::wstring infoFlag);
    static size_t deleteStatisticsInfo(std::list<std::wstring> ids);

    // "" when nothing is stored under the two keys.
    static std::wstring getUserData(std::wstring key1, std::wstring key2);
    static void setUserData(std::wstring key1, std::wstring key2, std::wstring value);

    // At open: rows left claimed ("1") by an earlier process go back to waiting ("0").
    // Throws SQLite::Exception on failure.
    static void releaseClaimedRows(SQLite::Database& db);

    // The stored blob form of a text: UTF-16LE code units, no terminator. Exposed for tests.
    static std::string toBlob(const std::wstring& text);
    static std::wstring fromBlob(const void* data, int bytes);
};
