/*
 * Keeps statistics events and a two-key store of user values in a local SQLite database.
 * Operations that fetch the shared connection run their SQL inside guarded, which takes the
 * operation lock and turns exceptions into log lines. An event row enters through
 * addStatisticsInfo, is found by its flag through queryStatisticsInfo, and is then re-flagged or
 * deleted by id through runForEachId. releaseClaimedRows stands apart: it uses the connection it
 * is handed, takes no lock itself and lets exceptions reach its caller. Values are stored through
 * toBlob and read back through fromBlob.
 */
#include "info/Venlark_StatisticsDb_Option.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "core/DataHelper.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_SQLiteOpenHelper.h"

const char* const Venlark_StatisticsDb_Option::kStatisticsTable = "Statistics_Info_Table";
// With autoincrement SQLite does not reuse the id of a deleted row, so an id list held during an
// upload cannot come to name a newer event.
const char* const Venlark_StatisticsDb_Option::kStatisticsColumns =
    "DK_ID integer primary key autoincrement,INFOID text,INFOKEY text,INFOVAL blob,INFOFLAG text";
const char* const Venlark_StatisticsDb_Option::kUserDataTable = "UserData_Table";
// The primary key over both columns is what the ON CONFLICT clause in setUserData relies on;
// without it that statement could not be prepared.
const char* const Venlark_StatisticsDb_Option::kUserDataColumns =
    "KEY1 text,KEY2 text,DATA_VALUE blob,primary key(KEY1,KEY2)";
const char* const Venlark_StatisticsDb_Option::kColumnNames[5] = {"DK_ID", "INFOID", "INFOKEY",
                                                                  "INFOVAL", "INFOFLAG"};

namespace {

constexpr char kAddFailed[] = "Venlark_StatisticsDb_Option::addStatisticsInfo exception e = {}";
constexpr char kQueryFailed[] = "Venlark_StatisticsDb_Option::queryStatisticsInfo exception e = {}";

// A zero-length blob needs a non-null pointer: SQLite binds a null pointer as NULL.
const char kEmptyBlob[1] = {0};

void bindText(SQLite::Statement& statement, int index, const std::wstring& text) {
    statement.bind(index, DataHelper::WideToUtf8(text));
}

void bindBlob(SQLite::Statement& statement, int index, const std::string& bytes) {
    // bind copies the bytes, so callers may pass a temporary that is gone before the statement
    // runs.
    statement.bind(index, bytes.empty() ? kEmptyBlob : bytes.data(),
                   static_cast<int>(bytes.size()));
}

// A row id from its decimal text; a text that names no id fails the statement.
int64_t rowId(const std::wstring& id) {
    size_t used = 0;
    long long value = 0;
    try {
        // Parsed as 64 bits because SQLite row ids are that wide. The handlers replace the
        // library's exception text with fixed wording, which then appears in the log; "abc" ends
        // as "invalid stoi argument".
        value = std::stoll(id, &used);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    } catch (const std::exception&) {
        throw std::invalid_argument("invalid stoi argument");
    }
    return value;
}

std::wstring columnText(const SQLite::Column& column) {
    return DataHelper::Utf8ToWide(column.getString());
}

std::wstring columnBlob(const SQLite::Column& column) {
    return Venlark_StatisticsDb_Option::fromBlob(column.getBlob(), column.getBytes());
}

// Runs one table operation under the connection's operation lock; a failure ends it and is
// logged once the lock is released.
template <typename Body>
void guarded(fmt::format_string<std::string> line, Body&& body) {
    run_guarded("info", line, [&] {
        // The mutex is not recursive, so a body must not call another guarded operation: it would
        // wait for a lock its own thread holds.
        std::lock_guard<std::mutex> lock(Venlark_SQLiteOpenHelper::operationMutex());
        body();
    });
}

// Runs `sql` once per id, in list order, in one transaction; the id is bound at `idIndex`,
// the other parameters are bound by the caller beforehand. A failure stops the list there and
// the ids before it keep their change, as they would one statement at a time. `committed`
// counts the leading ids whose change reached the file.
template <typename BindFixed>
void runForEachId(SQLite::Database& db, const char* sql, const std::list<std::wstring>& ids,
                  int idIndex, BindFixed&& bindFixed, size_t& committed) {
    // IMMEDIATE takes SQLite's write lock at the start, so a competing writer is met here and not
    // halfway through the list. Should an exception leave before the commit, the transaction's
    // destructor rolls back.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    size_t applied = 0;
    std::exception_ptr failure;
    {
        SQLite::Statement statement(db, sql);
        bindFixed(statement);
        try {
            for (const std::wstring& id : ids) {
                // reset keeps the bound parameters, so only the id is bound anew in each round. An
                // id that matches no row still counts as applied, because exec succeeds with zero
                // changes.
                statement.bind(idIndex, rowId(id));
                statement.exec();
                statement.reset();
                ++applied;
            }
        } catch (...) {
            // The exception is held back so that the earlier changes can be committed first. With
            // the ids 5, 6, "x", 8 the third fails in rowId: 5 and 6 are committed, committed
            // becomes 2, the error is rethrown and 8 is not tried.
            failure = std::current_exception();
        }
    }  // the statement is finalised before the commit
    transaction.commit();
    // Set after the commit and before the rethrow: a failed commit leaves the caller's 0, while a
    // failed id still reports the ones before it.
    committed = applied;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string Venlark_StatisticsDb_Option::toBlob(const std::wstring& text) {
    std::u16string units = DataHelper::WideToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    // The low byte goes first whatever the machine's byte order, which keeps the stored form
    // fixed. "A" (0x0041) becomes 41 00; a character beyond 16 bits takes two units, so four
    // bytes.
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

std::wstring Venlark_StatisticsDb_Option::fromBlob(const void* data, int bytes) {
    // NULL columns and blobs shorter than one unit read as an empty text. Above that, the division
    // drops an odd last byte: 5 bytes give 2 units.
    if (data == nullptr || bytes < 2) return {};
    const auto* p = static_cast<const unsigned char*>(data);
    std::u16string units(static_cast<size_t>(bytes) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
    return DataHelper::Utf16ToWide(units);
}

void Venlark_StatisticsDb_Option::releaseClaimedRows(SQLite::Database& db) {
    // A new database has no such table yet, and preparing the UPDATE would then throw.
    if (!db.tableExists(kStatisticsTable)) return;
    SQLite::Statement statement(db, "UPDATE Statistics_Info_Table SET INFOFLAG=? WHERE INFOFLAG=?");
    statement.bind(1, "0");
    statement.bind(2, "1");
    statement.exec();
}

void Venlark_StatisticsDb_Option::addStatisticsInfo(std::wstring infoId, std::wstring infoKey,
                                                    std::wstring infoVal, std::wstring infoFlag) {
    auto db = Venlark_SQLiteOpenHelper::database();
    if (!db) return;
    guarded(kAddFailed, [&] {
        // The table must exist before the INSERT is prepared, since SQLite resolves table names at
        // that point.
        Venlark_SQLiteOpenHelper::EnsureTable(*db, kStatisticsTable, kStatisticsColumns);
        SQLite::Statement insert(
            *db,
            "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) "
            "VALUES (?,?,?,?)");
        bindText(insert, 1, infoId);
        bindText(insert, 2, infoKey);
        bindBlob(insert, 3, toBlob(infoVal));
        bindText(insert, 4, infoFlag);
        insert.exec();
    });
}

std::list<Venlark_StatisticsDb_Option::Row> Venlark_StatisticsDb_Option::queryStatisticsInfo(
    std::wstring infoFlag) {
    // Declared outside the guarded body so that rows read before a failure are still returned. A
    // missing table makes the prepare fail and leaves the list empty.
    std::list<Row> rows;
    auto db = Venlark_SQLiteOpenHelper::database();
    if (!db) return rows;
    guarded(kQueryFailed, [&] {
        SQLite::Statement query(*db,
                                "SELECT DK_ID,INFOID,INFOKEY,INFOVAL,INFOFLAG FROM "
                                "Statistics_Info_Table WHERE INFOFLAG=? ORDER BY DK_ID");
        bindText(query, 1, infoFlag);
        while (query.executeStep()) {
            Row row;
            row.reserve(5);
            // The columns are pushed in the order of kColumnNames; callers find them by position,
            // so the SELECT list and these lines must change together.
            row.push_back(std::to_wstring(query.getColumn(0).getInt64()));
            row.push_back(columnText(query.getColumn(1)));
            row.push_back(columnText(query.getColumn(2)));
            row.push_back(columnBlob(query.getColumn(3)));
            row.push_back(columnText(query.getColumn(4)));
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

size_t Venlark_StatisticsDb_Option::updateStatisticsInfoFlag(std::list<std::wstring> ids,
                                                             std::wstring infoFlag) {
    auto db = Venlark_SQLiteOpenHelper::database();
    // An empty list returns before a transaction is opened, which would take the write lock for
    // nothing.
    if (!db || ids.empty()) return 0;
    size_t committed = 0;
    guarded(kQueryFailed, [&] {
        const std::string flag = DataHelper::WideToUtf8(infoFlag);
        // The flag is parameter 1 and stays bound for the whole list; the id is parameter 2.
        runForEachId(
            *db, "UPDATE Statistics_Info_Table SET INFOFLAG=? WHERE DK_ID=?", ids, 2,
            [&](SQLite::Statement& update) { update.bind(1, flag); }, committed);
    });
    return committed;
}

size_t Venlark_StatisticsDb_Option::deleteStatisticsInfo(std::list<std::wstring> ids) {
    auto db = Venlark_SQLiteOpenHelper::database();
    if (!db || ids.empty()) return 0;
    size_t committed = 0;
    guarded(kQueryFailed, [&] {
        // The id is the sole parameter here, hence index 1 and a binder that does nothing.
        runForEachId(
            *db, "DELETE FROM Statistics_Info_Table WHERE DK_ID=?", ids, 1,
            [](SQLite::Statement&) {}, committed);
    });
    return committed;
}

std::wstring Venlark_StatisticsDb_Option::getUserData(std::wstring key1, std::wstring key2) {
    std::wstring value;
    auto db = Venlark_SQLiteOpenHelper::database();
    if (!db) return value;
    guarded(kAddFailed, [&] {
        Venlark_SQLiteOpenHelper::EnsureTable(*db, kUserDataTable, kUserDataColumns);
        // Both key columns form the primary key, so this yields one row at most and the loop below
        // runs once or not at all.
        SQLite::Statement query(
            *db, "SELECT KEY1,KEY2,DATA_VALUE FROM UserData_Table WHERE KEY1=? AND KEY2=?");
        bindText(query, 1, key1);
        bindText(query, 2, key2);
        while (query.executeStep()) value = columnBlob(query.getColumn(2));
    });
    return value;
}

void Venlark_StatisticsDb_Option::setUserData(std::wstring key1, std::wstring key2,
                                              std::wstring value) {
    auto db = Venlark_SQLiteOpenHelper::database();
    if (!db) return;
    guarded(kQueryFailed, [&] {
        Venlark_SQLiteOpenHelper::EnsureTable(*db, kUserDataTable, kUserDataColumns);
        const std::string blob = toBlob(value);
        SQLite::Statement upsert(*db,
                                 "INSERT INTO UserData_Table (DATA_VALUE,KEY1,KEY2) VALUES (?,?,?) "
                                 "ON CONFLICT(KEY1,KEY2) DO UPDATE SET DATA_VALUE=?");
        // The value is bound twice: parameter 1 serves a new row, parameter 4 the update of an
        // existing one. Storing "b" over "a" under the same two keys thus leaves one row holding
        // "b".
        bindBlob(upsert, 1, blob);
        bindText(upsert, 2, key1);
        bindText(upsert, 3, key2);
        bindBlob(upsert, 4, blob);
        upsert.exec();
    });
}
