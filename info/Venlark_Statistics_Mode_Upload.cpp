// Venlark_Statistics_Mode: claiming waiting rows and uploading them page by page.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>

#include "core/Runnable.h"
#include "core/StopSignal.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsErrorText.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "info/Venlark_Statistics_heartBeat.h"
#include "net/Venlark_Go_Http.h"

namespace {

// Held from the query of waiting rows until they are marked claimed, so that two uploads
// never claim the same row; never held while posting or during a request.
std::mutex statisticsSendMutex;

std::atomic<int> gHeartbeatResendPauseMs{5000};

std::mutex gPostMutex;
venlark_testing::StatisticsPost gPost;

// One plain-text POST of the page with the client-information block as headers, through a
// transport object of its own; "" on any failure. Only a 2xx answer is the statistics server's:
// a gateway's error page, JSON or not, neither delivers the page nor configures anything.
std::wstring postPage(const std::wstring& page) {
    const std::wstring url = statistics_upload_url();
    const std::map<std::wstring, std::wstring> headers = Venlark_Statics::getClientInfoHeaders();
    StatisticsReply reply;
    venlark_testing::StatisticsPost post;
    {
        std::lock_guard<std::mutex> lock(gPostMutex);
        post = gPost;
    }
    if (post) {
        reply = post(url, page, headers);
    } else {
        Venlark_Go_Http http;
        reply.body = http.go_http(url, page, false, headers);
        reply.status = http.httpStatus();
    }
    if (reply.status >= 200 && reply.status <= 299) return reply.body;
    if (reply.status != 0) {
        LogA(kLogError, "info", "statistics page answered with HTTP status {}", reply.status);
    }
    return {};
}

// A page counts as delivered once the server answered it with a JSON object, even when the
// object misses keys: resending the same rows would get the same answer forever.
bool delivered(const std::wstring& reply) {
    Json parsed;
    return !reply.empty() && VenlarkJson::try_parse(reply, parsed) && parsed.is_object();
}

// Rows whose claim did not reach the file are still waiting: another upload may take them, so
// this one must not send them too.
void dropUnclaimed(StatisticsSendTask& task, size_t claimed) {
    std::list<std::wstring> unclaimed;
    auto firstUnclaimed = std::next(task.ids.begin(), static_cast<std::ptrdiff_t>(claimed));
    unclaimed.splice(unclaimed.end(), task.ids, firstUnclaimed, task.ids.end());
    StatisticsLogsInfo& batch = *task.batch;
    std::erase_if(batch.entries, [&](const StatisticsInfo& entry) {
        return !entry.rowId.empty() &&
               std::find(unclaimed.begin(), unclaimed.end(), entry.rowId) != unclaimed.end();
    });
    batch.remaining = static_cast<int32_t>(batch.entries.size());
    LogA(kLogError, "info", "statistics claim failed, {} rows wait for a later upload",
         unclaimed.size());
}

using PageRequest = std::wstring (*)(StatisticsSendTask& task);

std::wstring heartPageRequest(StatisticsSendTask& task) {
    std::wstring reply = Venlark_Statistics_Mode::sendHeartRequest(task.body);
    for (int resends = 0; reply.empty() && resends < 2; ++resends) {
        try {
            if (StopSignal::instance().wait_for(
                    std::chrono::milliseconds(gHeartbeatResendPauseMs.load()))) {
                break;
            }
            reply = Venlark_Statistics_Mode::sendHeartRequest(task.body);
        } catch (const std::exception& e) {
            LogA(kLogError, "info", " e = {}", statistics_error_text(e));
            break;
        }
    }
    return reply;
}

void sendPages(StatisticsSendTask& task, PageRequest request, bool createsHeartBeat) {
    StatisticsLogsInfo& batch = *task.batch;
    for (int page = 0;; ++page) {
        if (batch.remaining < 1) {
            task.deletePageRows();
            return;
        }
        if (StopSignal::instance().stop_requested()) {
            task.releaseRows();
            return;
        }
        const int32_t before = batch.remaining;
        task.body = Venlark_Statistics_Mode::createUpdateData(batch, page, &task);
        if (batch.remaining >= before) {  // the page could not be built
            task.releaseRows();
            return;
        }
        const std::wstring reply = request(task);
        if (createsHeartBeat && !reply.empty()) Venlark_Statistics_heartBeat::createOnce();
        if (reply.empty()) {
            task.releaseRows();
            return;
        }
        if (!delivered(reply)) {
            Venlark_Statistics_Mode::saveServerLogInfo(reply);
            task.releaseRows();
            return;
        }
        // The server has the page: its rows go first, in one transaction, so that as little
        // as possible stands between the answer and the delete.
        task.deletePageRows();
        Venlark_Statistics_Mode::saveServerLogInfo(reply);
    }
}

}  // namespace

StatisticsSendTask::StatisticsSendTask(int32_t logId_, std::wstring key_, std::wstring value_)
    : logId(logId_),
      key(std::move(key_)),
      value(std::move(value_)),
      batch(std::make_unique<StatisticsLogsInfo>()) {}

StatisticsSendTask::~StatisticsSendTask() {
    try {
        releaseRows();
    } catch (...) {
    }
}

void StatisticsSendTask::deletePageRows() {
    if (pageIds.empty()) return;
    const size_t deleted = Venlark_StatisticsDb_Option::deleteStatisticsInfo(pageIds, generation);
    for (const std::wstring& id : pageIds) ids.remove(id);
    // The server has these rows: those the delete missed stay claimed, not waiting, so this
    // process does not send them again, and are deleted again later.
    std::list<std::wstring> missed;
    missed.splice(
        missed.end(), pageIds,
        std::next(pageIds.begin(), static_cast<std::ptrdiff_t>(std::min(deleted, pageIds.size()))),
        pageIds.end());
    if (!missed.empty()) {
        const size_t count = missed.size();
        Venlark_StatisticsDb_Option::deleteLater(std::move(missed), generation);
        LogA(kLogError, "info", "statistics rows sent but not deleted, {} deleted later", count);
    }
    pageIds.clear();
}

void StatisticsSendTask::releaseRows() {
    pageIds.clear();
    if (ids.empty()) return;
    std::list<std::wstring> released;
    released.swap(ids);
    if (generation != Venlark_SQLiteOpenHelper::generation() && batch) {
        // Their file was removed or replaced: the rows live on only in this batch.
        for (const StatisticsInfo& entry : batch->entries) {
            if (entry.rowId.empty() ||
                std::find(released.begin(), released.end(), entry.rowId) == released.end()) {
                continue;
            }
            Venlark_StatisticsDb_Option::addStatisticsInfoOrWait(entry.logId, entry.key,
                                                                 entry.value, L"0", false);
        }
        return;
    }
    Venlark_StatisticsDb_Option::updateStatisticsInfoFlag(std::move(released), L"0", generation);
}

void Venlark_Statistics_Mode::sendStatisticsRequest(int32_t logId, std::wstring key,
                                                    std::wstring value) {
    if (!statistics_device_info_present()) return;
    auto task = std::make_shared<StatisticsSendTask>(logId, std::move(key), std::move(value));
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(statisticsSendMutex);
        task->ids = getStatisticsLogsInfo(*task->batch, logId, task->key, task->value, L"0");
        task->generation = Venlark_StatisticsDb_Option::generationOfLastOperation();
        if (!task->ids.empty()) {
            const size_t claimed = Venlark_StatisticsDb_Option::updateStatisticsInfoFlag(
                task->ids, L"1", task->generation);
            if (claimed < task->ids.size()) dropUnclaimed(*task, claimed);
        }
    }
    // A refused post destroys the task unrun, which releases its rows, and throws on.
    post_runnable(std::make_unique<Runnable>([task] {
        try {
            if (task->logId == 1) {
                SendHeartHttpData(*task);
            } else {
                SendHttpData(*task, task->logId);
            }
        } catch (const std::exception& e) {
            LogA(kLogError, "info", "Venlark_Statistics_Mode::sendStatisticsRequest, e={}",
                 statistics_error_text(e));
        }
        task->releaseRows();
        task->batch.reset();
    }));
}

void Venlark_Statistics_Mode::SendHttpData(StatisticsSendTask& task, int32_t logId) {
    LogA(kLogNormal, "info", "statistics SendHttpData logid == {},lognumber =={}", logId,
         task.batch->remaining);
    sendPages(task, &Venlark_Statistics_Mode::sendHttpRequest, true);
}

void Venlark_Statistics_Mode::SendHeartHttpData(StatisticsSendTask& task) {
    sendPages(task, &heartPageRequest, false);
}

std::wstring Venlark_Statistics_Mode::sendHttpRequest(StatisticsSendTask& task) {
    std::wstring reply;
    const std::optional<std::string> failure =
        failure_of([&] { reply = postPage(task.body); }, statistics_error_text);
    if (!failure) return reply;
    LogA(kLogError, "info", "Venlark_Statistics_Mode::{0}, e={1}",
         "Venlark_Statistics_Mode::sendHttpRequest", *failure);
    return {};
}

std::wstring Venlark_Statistics_Mode::sendHeartRequest(const std::wstring& page) {
    std::wstring reply;
    const std::optional<std::string> failure =
        failure_of([&] { reply = postPage(page); }, statistics_error_text);
    if (!failure) return reply;
    LogA(kLogError, "info", "Venlark_Statistics_Mode::{0}, e={1}",
         "Venlark_Statistics_Mode::sendHeartRequest", *failure);
    return {};
}

void venlark_testing::set_statistics_post(StatisticsPost post) {
    std::lock_guard<std::mutex> lock(gPostMutex);
    gPost = std::move(post);
}

void venlark_testing::set_heartbeat_resend_pause(int milliseconds) {
    gHeartbeatResendPauseMs.store(milliseconds);
}
