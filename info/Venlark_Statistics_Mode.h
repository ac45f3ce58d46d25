// The statistics module: the per-log-id event rules, the paged upload of waiting rows and the
// server's log configuration that every upload reply carries.
//
// Threads: events are recorded on pool workers, the account heartbeat thread and the UI
// library's calling thread; every upload runs on one pool worker from start to end. Shared
// texts and lists are guarded by mSdkMutex, the claim of waiting rows by statisticsSendMutex;
// neither is held while the database or the network is used.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Venlark_Json.h"

// One answer to an upload page: the HTTP status (0 when no response arrived) and the body.
struct StatisticsReply {
    long status = 0;
    std::wstring body;
};

// One record of an upload batch. rowId is the DK_ID of its row, empty for the event that
// started the upload (log ids that are never stored).
struct StatisticsInfo {
    std::wstring logId;
    std::wstring key;
    std::wstring value;
    std::wstring rowId;
};

// The batch of one upload: the records in upload order and the account and role texts that
// each page is built with.
struct StatisticsLogsInfo {
    std::wstring accountName;
    std::wstring ucenterUrl;
    std::wstring userId;
    std::wstring serverId;
    std::wstring roleId;
    std::wstring roleName;
    std::vector<StatisticsInfo> entries;
    int32_t remaining = 0;  // entries not yet put into a page
};

// The state of one upload. It owns its batch and the claim on its rows: whatever ends the
// upload (done, failed, refused by a stopped pool, dropped at quit), rows it still holds go
// back to waiting when the task is destroyed.
class StatisticsSendTask {
  public:
    StatisticsSendTask(int32_t logId, std::wstring key, std::wstring value);
    ~StatisticsSendTask();
    StatisticsSendTask(const StatisticsSendTask&) = delete;
    StatisticsSendTask& operator=(const StatisticsSendTask&) = delete;

    // Rows of the page just answered are gone from the database and from the claim; a delete
    // that fails is retried later, never released, so that they are not sent again.
    void deletePageRows();
    // Every row still claimed goes back to waiting; when their file was replaced meanwhile,
    // they are written into the new one as new rows.
    void releaseRows();

    int32_t logId;
    uint64_t generation = 0;  // of the connection whose rows `ids` names
    std::wstring body;
    std::wstring key;
    std::wstring value;
    std::list<std::wstring> ids;      // claimed, neither deleted nor released yet
    std::list<std::wstring> pageIds;  // the rows of the page being sent
    std::unique_ptr<StatisticsLogsInfo> batch;
};

class Venlark_Statistics_Mode {
  public:
    // --- Server log configuration ---
    // Pool worker. Applies one server reply; false when a key failed (keys applied before it
    // stay applied). Logs "saveServerLogInfo Exception e = {}" on failure; never throws.
    static bool saveServerLogInfo(const std::wstring& reply);
    // Any thread. The periodicity of the first logConfigs entry for the id, 2 without one;
    // throws when that periodicity is no number.
    static int32_t getLogPeriodicity(const std::wstring& logId);
    static std::wstring getLogVersion();

    // --- Event recording ---
    // Game's thread, inside Venlark_Init after the configuration files are read.
    static void initStatistics();
    // Pool worker (the task of Venlark_Entry::Venlark_SendGameInfoLog). Never throws.
    static void sendGameInfoLogMap(std::wstring code, std::wstring type,
                                   std::map<std::wstring, std::wstring> entries);
    static void sendGameInfoLog(std::wstring logId, std::wstring key,
                                std::map<std::wstring, std::wstring> entries);
    // The login results' thread, after UserInfo was filled. Never throw: a failure of the
    // event never stops the login report that records it.
    static void sendAccountRegister();
    static void sendAccountLogin();
    // Account heartbeat thread. Throws what the recording throws.
    static void sendHeartBeat(std::wstring value);
    // Any thread. Stores, sends, both, or drops the event by its log id and the server's
    // configuration; never waits for the database file: a row that waits in memory for it is
    // sent, when its rule says so, once it is written. Throws on a log id without digits, a
    // bad periodicity or a stopped pool.
    static void recordStatisticsEvent(std::wstring logId, std::wstring key, std::wstring value);
    // Pool worker. Replaces the attributes that every page carries as "specAttr".
    static void setSpecialAttributes(const std::map<std::wstring, std::wstring>& entries);
    static std::wstring getSpecialAttributes();

    // --- Upload ---
    // Caller's thread. Claims the waiting rows and posts the upload task; returns at once.
    // Throws "commit on ThreadPool is stopped." after the pool stopped (the claim is released).
    static void sendStatisticsRequest(int32_t logId, std::wstring key, std::wstring value);
    // Pool worker: the page loops of one upload.
    static void SendHttpData(StatisticsSendTask& task, int32_t logId);
    static void SendHeartHttpData(StatisticsSendTask& task);
    // Pool worker: one request each; the reply text, empty on any failure and on any answer
    // whose HTTP status is not 2xx.
    static std::wstring sendHttpRequest(StatisticsSendTask& task);
    static std::wstring sendHeartRequest(const std::wstring& page);

    // Builds the batch of an upload from the rows with `flag`; the claimed row ids.
    static std::list<std::wstring> getStatisticsLogsInfo(StatisticsLogsInfo& batch, int32_t logId,
                                                         const std::wstring& key,
                                                         const std::wstring& value,
                                                         const std::wstring& flag);
    // One page's JSON text; takes the page's entries out of the batch (their rows into
    // task.pageIds when a task is given).
    static std::wstring createUpdateData(StatisticsLogsInfo& batch, int pageNumber,
                                         StatisticsSendTask* task = nullptr);
};

namespace venlark_testing {
// Replaces the statistics transport: (url, page, headers) -> status and body.
using StatisticsPost =
    std::function<StatisticsReply(const std::wstring& url, const std::wstring& page,
                                  const std::map<std::wstring, std::wstring>& headers)>;
void set_statistics_post(StatisticsPost post);
// Milliseconds between two heartbeat resends (5,000 unless a test shortens it).
void set_heartbeat_resend_pause(int milliseconds);
void reset_statistics_state();
}  // namespace venlark_testing
