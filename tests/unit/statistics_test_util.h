// Helpers shared by the statistics and local-database tests: a temporary folder, a capture of
// the library's log lines, raw SQLite access to read the database file back.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "net/UserInfo.h"
#include "tests/support/LogCapture.h"

namespace stats_test {

using DeviceMap = std::map<std::wstring, std::wstring>;

// Owns one fresh directory: the constructor creates it and the destructor deletes it with its
// contents. Copying is deleted because two owners would both remove the same path.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six trailing X characters in place, so the pattern has to be a
        // writable string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "venlark-stats-XXXXXX");
        char* made = mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        // The error_code overload reports a file system error here instead of throwing it; an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Wide and narrow spellings of one path, so the library's connection and a raw SQLite
    // connection meet in the same file.
    std::wstring db() const { return (path_ / "Statistics_Info_v1.db").wstring(); }
    std::string dbUtf8() const { return (path_ / "Statistics_Info_v1.db").string(); }

  private:
    std::filesystem::path path_;
};

// The shared log capture, read as UTF-8 lines.
class StatsLog : public ::LogCapture {
  public:
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // The base class is named explicitly because this class's own lines() hides it; an
        // unqualified call would recurse.
        for (const CapturedLine& line : ::LogCapture::lines()) out.push_back(line.utf8);
        return out;
    }
    std::vector<int> levels() const {
        std::vector<int> out;
        for (const CapturedLine& line : ::LogCapture::lines()) out.push_back(line.level);
        return out;
    }
    std::vector<std::string> containing(const std::string& part) const {
        std::vector<std::string> out;
        for (const CapturedLine& line : matching(part)) out.push_back(line.utf8);
        return out;
    }
    size_t count(const std::string& part) const { return matching(part).size(); }
    bool waitFor(const std::string& part, std::chrono::milliseconds timeout) const {
        return wait_for(part, timeout);
    }
};

// A second connection to the database file through SQLite itself.
class RawDb {
  public:
    explicit RawDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
        // A statement that meets a lock held by another connection is retried for up to 5000 ms
        // before SQLite gives up with a busy error.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() { return db_; }

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message belongs to SQLite's allocator, so it is copied first and then released
            // with sqlite3_free. SQLite may leave it null, in which case "?" stands in.
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    // One result cell per column, each as SQLite's type name and its bytes.
    struct Cell {
        std::string type;
        std::string bytes;
    };
    // Runs one statement and collects its rows in the order SQLite delivers them. Cells keep the
    // storage type next to the bytes, so a test can tell the number 5 from the text "5".
    std::vector<std::vector<Cell>> query(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
        }
        std::vector<std::vector<Cell>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<Cell> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                Cell cell;
                // The type is asked before the value is fetched: SQLite leaves the type undefined
                // once a column has been converted, and the blob call below may convert it.
                switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_INTEGER:
                        cell.type = "integer";
                        break;
                    case SQLITE_TEXT:
                        cell.type = "text";
                        break;
                    case SQLITE_BLOB:
                        cell.type = "blob";
                        break;
                    case SQLITE_NULL:
                        cell.type = "null";
                        break;
                    default:
                        cell.type = "real";
                        break;
                }
                // SQLite renders numbers as text here, so an integer 42 arrives as the two bytes
                // "42". The pointer is fetched before the size, so the size describes the
                // converted value.
                const void* data = sqlite3_column_blob(statement, i);
                int size = sqlite3_column_bytes(statement, i);
                // NULL and a zero-length blob both give a null pointer and leave the bytes empty;
                // the cell's type tells them apart.
                if (data != nullptr) cell.bytes.assign(static_cast<const char*>(data), size);
                row.push_back(std::move(cell));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }
    std::string scalar(const std::string& sql) {
        auto rows = query(sql);
        // The marker separates "no row" from a NULL or empty value, which comes back as an empty
        // string.
        if (rows.empty() || rows[0].empty()) return "<none>";
        return rows[0][0].bytes;
    }

  private:
    sqlite3* db_ = nullptr;
};

// UTF-16LE bytes of a UTF-8 literal, written out by hand so that the library's own conversion
// is not what the test checks against.
inline std::string utf16le(const std::u16string& units) {
    std::string bytes;
    for (char16_t unit : units) {
        // Low byte first: the unit 0x4E2D becomes 2D 4E. A character outside the basic plane is
        // already two units and gives four bytes.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

inline std::wstring W(const std::string& utf8) {
    return DataHelper::Utf8ToWide(utf8);
}
inline std::string U(const std::wstring& wide) {
    return DataHelper::WideToUtf8(wide);
}

// Rows of the statistics table, counted in one statement through the library's connection:
// rows move between the flags while an upload runs.
inline size_t statisticsRowCount() {
    auto db = Venlark_SQLiteOpenHelper::database();
    // Without an open database or a table the count is 0, so a caller cannot tell a missing table
    // from an empty one.
    if (!db || !db->tableExists("Statistics_Info_Table")) return 0;
    auto statement =
        Venlark_SQLiteOpenHelper::CreateStatement(L"SELECT count(*) FROM Statistics_Info_Table");
    if (!statement || !(*statement)->executeStep()) return 0;
    return static_cast<size_t>((*statement)->getColumn(0).getInt64());
}

// The logged-in user as the login results leave it in the user model.
inline void setUser(const std::wstring& userId, const std::wstring& userName,
                    const std::wstring& loginType) {
    mSdkContext.mUserInfo().update([&](UserInfo::Fields& f) {
        f.userId = userId;
        f.userName = userName;
        f.loginType = loginType;
    });
}

// Polls `condition` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait. The
    // condition runs about every 2 ms, so it must bear repeated calls.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check after the deadline catches a condition that came true during the final sleep,
    // and evaluates it once even with a zero timeout.
    return condition();
}

}  // namespace stats_test
