// Venlark_StatisticsDb_Option: statistics rows that wait in memory while the file cannot be
// written, and deletes that wait for a retry.
#include "info/Venlark_StatisticsDb_Option_Queue.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"

namespace {

using Helper = Venlark_SQLiteOpenHelper;
using Db = Venlark_StatisticsDb_Option;

struct WaitingRow {
    uint64_t seq = 0;
    std::wstring infoId;
    std::wstring infoKey;
    std::wstring infoVal;
    std::wstring infoFlag;
    bool sendWhenWritten = false;
    size_t bytes = 0;
};

struct WaitingDelete {
    uint64_t generation = 0;
    std::list<std::wstring> ids;
};

struct LateSend {
    std::wstring infoId;
    std::wstring infoKey;
    std::wstring infoVal;
};

// The writer thread tries again this often while rows wait: short enough that rows reach the
// file soon after another program lets it go, long enough to cost nothing while it holds it.
constexpr std::chrono::milliseconds kRetryPause{20};
// Rows written in one transaction.
constexpr size_t kRowsPerWrite = 500;

size_t rowBytes(const WaitingRow& row) {
    return (row.infoId.size() + row.infoKey.size() + row.infoVal.size() + row.infoFlag.size()) *
               sizeof(wchar_t) +
           sizeof(WaitingRow);
}

class WaitingQueue {
  public:
    WaitingQueue() {
        // Constructed first, so destroyed after this queue, whose writer thread takes it.
        (void)Helper::operationMutex();
    }
    ~WaitingQueue() { stopWriter(); }

    // Guards every member below.
    std::mutex mutex;
    std::deque<WaitingRow> rows;
    size_t bytes = 0;
    uint64_t nextSeq = 1;
    size_t droppedInBurst = 0;
    std::list<WaitingDelete> deletes;
    std::optional<LateSend> lateSend;
    Db::WrittenLateHandler handler;
    std::atomic<size_t> pending{0};  // rows and deletes, read without the lock

    std::thread writer;
    std::condition_variable wake;
    bool writerRunning = false;
    bool writerStop = false;

    void updatePending() { pending.store(rows.size() + deletes.size()); }

    // Caller holds `mutex`.
    void push(WaitingRow row, bool front) {
        row.seq = nextSeq++;
        row.bytes = rowBytes(row);
        bytes += row.bytes;
        if (front) {
            rows.push_front(std::move(row));
        } else {
            rows.push_back(std::move(row));
        }
        while (rows.size() > Db::kMaxWaitingRows ||
               (bytes > Db::kMaxWaitingBytes && rows.size() > 1)) {
            bytes -= rows.front().bytes;
            rows.pop_front();
            ++droppedInBurst;
        }
        updatePending();
    }

    // Caller holds `mutex`.
    void startWriter();
    void stopWriter();
    void writerLoop();
};

WaitingQueue& queue() {
    static WaitingQueue instance;
    return instance;
}

// Under the operation lock: whether the last write failed for another reason than another
// program holding the file, so that the turn and the way back each get one line.
bool gCannotWrite = false;

bool isBusy(int extended) {
    const int primary = extended & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void logBurstIfOver(WaitingQueue& q) {
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.rows.empty() || q.droppedInBurst == 0) return;
        dropped = q.droppedInBurst;
        q.droppedInBurst = 0;
    }
    LogA(kLogError, "info",
         "Venlark_StatisticsDb_Option: {} waiting statistics rows were dropped, oldest first, "
         "while the database could not be written (at most {} wait)",
         dropped, Db::kMaxWaitingRows);
}

std::list<Venlark_StatisticsDb_Option::Row> waitingRowsOf(SQLite::Database& db) {
    std::list<Venlark_StatisticsDb_Option::Row> rows;
    if (!db.tableExists(Db::kStatisticsTable)) return rows;
    SQLite::Statement query(db,
                            "SELECT INFOID,INFOKEY,INFOVAL,INFOFLAG FROM Statistics_Info_Table "
                            "WHERE INFOFLAG='0' ORDER BY DK_ID");
    while (query.executeStep()) {
        rows.push_back({DataHelper::Utf8ToWide(query.getColumn(0).getString()),
                        DataHelper::Utf8ToWide(query.getColumn(1).getString()),
                        Db::fromBlob(query.getColumn(2).getBlob(), query.getColumn(2).getBytes()),
                        DataHelper::Utf8ToWide(query.getColumn(3).getString())});
    }
    return rows;
}

// One transaction with the rows at the front of the queue; Written once they are in the file.
enum class WriteResult { Written, Nothing, Busy, Moved, Failed };

WriteResult writeFront(SQLite::Database& db, std::string& error) {
    WaitingQueue& q = queue();
    if (q.pending.load() == 0) return WriteResult::Nothing;
    std::vector<WaitingRow> batch;
    try {
        // The file first: while another program holds it, the rows are not even looked at.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            for (size_t i = 0; i < q.rows.size() && i < kRowsPerWrite; ++i) {
                batch.push_back(q.rows[i]);
            }
        }
        if (batch.empty()) return WriteResult::Nothing;
        Helper::EnsureTable(db, Db::kStatisticsTable, Db::kStatisticsColumns);
        {
            SQLite::Statement insert(
                db,
                "INSERT INTO Statistics_Info_Table (INFOID,INFOKEY,INFOVAL,INFOFLAG) "
                "VALUES (?,?,?,?)");
            for (const WaitingRow& row : batch) {
                insert.bind(1, DataHelper::WideToUtf8(row.infoId));
                insert.bind(2, DataHelper::WideToUtf8(row.infoKey));
                const std::string blob = Db::toBlob(row.infoVal);
                static const char kEmpty[1] = {0};
                insert.bind(3, blob.empty() ? kEmpty : blob.data(), static_cast<int>(blob.size()));
                insert.bind(4, DataHelper::WideToUtf8(row.infoFlag));
                insert.exec();
                insert.reset();
            }
        }
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        error = e.what();
        const int extended = e.getExtendedErrorCode();
        if (extended == SQLITE_READONLY_DBMOVED) return WriteResult::Moved;
        return isBusy(extended) ? WriteResult::Busy : WriteResult::Failed;
    } catch (const std::exception& e) {
        error = e.what();
        return WriteResult::Failed;
    }
    std::unordered_set<uint64_t> written;
    for (const WaitingRow& row : batch) written.insert(row.seq);
    std::lock_guard<std::mutex> lock(q.mutex);
    for (const WaitingRow& row : batch) {
        if (row.sendWhenWritten) q.lateSend = LateSend{row.infoId, row.infoKey, row.infoVal};
    }
    std::erase_if(q.rows, [&](const WaitingRow& row) {
        if (!written.count(row.seq)) return false;
        q.bytes -= row.bytes;
        return true;
    });
    q.updatePending();
    return WriteResult::Written;
}

void writeDeletes(SQLite::Database& db, uint64_t generation) {
    WaitingQueue& q = queue();
    for (;;) {
        WaitingDelete next;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.deletes.empty()) return;
            next = q.deletes.front();
        }
        bool done = next.generation != generation;  // those rows are not in this file
        if (!done) {
            try {
                SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
                {
                    SQLite::Statement remove(db, "DELETE FROM Statistics_Info_Table WHERE DK_ID=?");
                    for (const std::wstring& id : next.ids) {
                        remove.bind(1, static_cast<int64_t>(std::stoll(id)));
                        remove.exec();
                        remove.reset();
                    }
                }
                transaction.commit();
                done = true;
            } catch (const SQLite::Exception&) {
                return;  // the next write tries again
            } catch (const std::exception&) {
                done = true;  // an id that is no number names no row
            }
        }
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.deletes.empty()) q.deletes.pop_front();
        q.updatePending();
    }
}

}  // namespace

void statistics_take_over_replaced_file(bool moved) noexcept {
    try {
        std::shared_ptr<SQLite::Database> old = Helper::ReopenIfReplaced(moved);
        if (!old) return;
        std::list<Db::Row> carried;
        try {
            Helper::BusyWaitScope noWait = Helper::BusyWaitScope::none();
            carried = waitingRowsOf(*old);
        } catch (const std::exception&) {
            // A file that is gone for good keeps its rows: nothing to take over.
        }
        WaitingQueue& q = queue();
        std::lock_guard<std::mutex> lock(q.mutex);
        for (auto it = carried.rbegin(); it != carried.rend(); ++it) {
            q.push(WaitingRow{0, (*it)[0], (*it)[1], (*it)[2], (*it)[3], false, 0}, true);
        }
        if (!carried.empty()) {
            q.lateSend = LateSend{carried.back()[0], carried.back()[1], carried.back()[2]};
        }
    } catch (...) {
    }
}

bool statistics_queue_pending() noexcept {
    return queue().pending.load() != 0;
}

void statistics_deliver_late_send() noexcept {
    WaitingQueue& q = queue();
    std::optional<LateSend> send;
    Db::WrittenLateHandler handler;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.lateSend) return;
        send.swap(q.lateSend);
        handler = q.handler;
    }
    if (!handler) return;
    try {
        handler(send->infoId, send->infoKey, send->infoVal);
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "Venlark_StatisticsDb_Option: upload after a late write, e = {}",
             e.what());
    } catch (...) {
    }
}

void Venlark_StatisticsDb_Option::writeWaitingLocked() {
    try {
        statistics_take_over_replaced_file(false);
        bool reopened = false;
        for (;;) {
            auto db = Helper::database();
            if (!db) return;
            std::string error;
            const WriteResult result = writeFront(*db, error);
            if (result == WriteResult::Moved && !reopened) {
                reopened = true;
                statistics_take_over_replaced_file(true);
                continue;
            }
            if (result == WriteResult::Busy) return;
            if (result == WriteResult::Failed || result == WriteResult::Moved) {
                if (!gCannotWrite) {
                    gCannotWrite = true;
                    LogA(kLogError, "info",
                         "Venlark_StatisticsDb_Option: the database cannot be written, e = {}; "
                         "statistics rows wait in memory",
                         error);
                }
                return;
            }
            if (result == WriteResult::Written && gCannotWrite) {
                gCannotWrite = false;
                LogA(kLogError, "info",
                     "Venlark_StatisticsDb_Option: the database can be written again, waiting "
                     "statistics rows are written");
            }
            if (result == WriteResult::Nothing) break;
        }
        logBurstIfOver(queue());
        if (auto db = Helper::database()) writeDeletes(*db, Helper::generation());
    } catch (...) {
    }
}

bool Venlark_StatisticsDb_Option::addStatisticsInfoOrWait(std::wstring infoId, std::wstring infoKey,
                                                          std::wstring infoVal,
                                                          std::wstring infoFlag,
                                                          bool sendWhenWritten) {
    if (!Helper::database()) return true;
    WaitingQueue& q = queue();
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        seq = q.nextSeq;
        q.push(WaitingRow{0, std::move(infoId), std::move(infoKey), std::move(infoVal),
                          std::move(infoFlag), sendWhenWritten, 0},
               false);
    }
    // Never wait for the lock: whoever holds it writes the waiting rows when done.
    std::unique_lock<std::mutex> operation(Helper::operationMutex(), std::try_to_lock);
    if (operation.owns_lock()) {
        Helper::BusyWaitScope noWait = Helper::BusyWaitScope::none();
        writeWaitingLocked();
        operation.unlock();
    }
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        for (const WaitingRow& row : q.rows) {
            if (row.seq == seq) {
                waiting = true;
                break;
            }
        }
        // Written now: the caller's own upload takes every row written with it.
        if (!waiting && sendWhenWritten) q.lateSend.reset();
        if (!q.rows.empty() || !q.deletes.empty()) q.startWriter();
    }
    statistics_deliver_late_send();
    return !waiting;
}

void Venlark_StatisticsDb_Option::deleteLater(std::list<std::wstring> ids, uint64_t generation) {
    if (ids.empty()) return;
    WaitingQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.deletes.push_back(WaitingDelete{generation, std::move(ids)});
    q.updatePending();
    q.startWriter();
}

void Venlark_StatisticsDb_Option::setWrittenLateHandler(WrittenLateHandler handler) {
    WaitingQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.handler = std::move(handler);
}

size_t Venlark_StatisticsDb_Option::waitingRows() {
    WaitingQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.rows.size();
}

size_t Venlark_StatisticsDb_Option::waitingDeletes() {
    WaitingQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.deletes.size();
}

void WaitingQueue::startWriter() {
    if (writerRunning) return;
    if (writer.joinable()) writer.join();  // it ended once nothing waited
    writerStop = false;
    writerRunning = true;
    writer = std::thread([this] { writerLoop(); });
}

void WaitingQueue::stopWriter() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writerStop = true;
        ending.swap(writer);
    }
    wake.notify_all();
    if (ending.joinable()) ending.join();
    std::lock_guard<std::mutex> lock(mutex);
    writerRunning = false;
}

// The writer thread: runs while rows or deletes wait, one try per pause, never waiting for the
// file itself, so that it ends within a pause of being asked to.
void WaitingQueue::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait_for(lock, kRetryPause, [this] { return writerStop; });
        if (writerStop || (rows.empty() && deletes.empty())) break;
        lock.unlock();
        {
            std::lock_guard<std::mutex> operation(Helper::operationMutex());
            Helper::BusyWaitScope noWait = Helper::BusyWaitScope::none();
            Db::writeWaitingLocked();
        }
        statistics_deliver_late_send();
        lock.lock();
    }
    writerRunning = false;
}

namespace {

std::atomic<size_t> gLostAtQuit{0};

constexpr char kLostLine[] =
    "Venlark_StatisticsDb_Option: {} statistics rows could not be written to the database and "
    "are lost";

}  // namespace

void Venlark_StatisticsDb_Option::writeWaitingAtQuit() {
    WaitingQueue& q = queue();
    q.stopWriter();
    if (!statistics_queue_pending()) return;
    const auto deadline = std::chrono::steady_clock::now() + kQuitWriteBudget;
    {
        std::lock_guard<std::mutex> operation(Helper::operationMutex());
        Helper::BusyWaitScope wait = Helper::BusyWaitScope::until(deadline);
        writeWaitingLocked();
    }
    logBurstIfOver(q);
    gLostAtQuit.fetch_add(dropWaiting());
}

void Venlark_StatisticsDb_Option::reportLostAtQuit(LogSinkFn sink) {
    const size_t lost = gLostAtQuit.exchange(0);
    if (lost == 0 || sink == nullptr) return;
    try {
        venlark_log_detail::write_narrow(sink, kLogError, "[info]" + fmt::format(kLostLine, lost));
    } catch (...) {
    }
}

size_t Venlark_StatisticsDb_Option::dropWaiting() {
    WaitingQueue& q = queue();
    q.stopWriter();
    size_t lost = 0;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        lost = q.rows.size() + q.droppedInBurst;
        q.rows.clear();
        q.bytes = 0;
        q.droppedInBurst = 0;
        q.deletes.clear();
        q.lateSend.reset();
        q.updatePending();
    }
    {
        std::lock_guard<std::mutex> operation(Helper::operationMutex());
        gCannotWrite = false;
    }
    if (lost > 0) LogA(kLogError, "info", kLostLine, lost);
    return lost;
}
