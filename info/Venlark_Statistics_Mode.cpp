// Venlark_Statistics_Mode: the event objects and the per-log-id rules that store, send, do
// both, or drop each event.
#include "info/Venlark_Statistics_Mode.h"

#include <algorithm>
#include <mutex>

#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsErrorText.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_heartBeat.h"

namespace {

// The same value that releaseClaimedRows gives back to rows left claimed, so fresh and recovered
// rows wait alike.
const std::wstring flagPending = L"0";

// The game's special attributes as JSON text; guarded by mSdkMutex.
std::wstring specAttrJson;

// The line of a statistics step that failed.
constexpr const char* kStepFailure = "Venlark_Statistics_Mode::{0}, e={1}";

// True when the row is in the file now; false when it waits in memory for the file, in which
// case `sendWhenWritten` leaves the upload to the moment it gets there.
bool store(const std::wstring& logId, const std::wstring& key, const std::wstring& value,
           bool sendWhenWritten) {
    return Venlark_StatisticsDb_Option::addStatisticsInfoOrWait(logId, key, value, flagPending,
                                                                sendWhenWritten);
}

// Rows that waited in memory and were to be sent at once go out as soon as they are written,
// from a pool task: the thread that wrote them may be the database's own writer.
[[maybe_unused]] const bool gLateSendInstalled = [] {
    Venlark_StatisticsDb_Option::setWrittenLateHandler([](std::wstring logId, std::wstring key,
                                                          std::wstring value) {
        try_post_task([logId = std::move(logId), key = std::move(key), value = std::move(value)] {
            const std::optional<std::string> failure = failure_of(
                [&] {
                    Venlark_Statistics_Mode::sendStatisticsRequest(statistics_stoi(logId), key,
                                                                   value);
                },
                statistics_error_text);
            if (failure) {
                LogA(kLogError, "info", kStepFailure,
                     "Venlark_Statistics_Mode::sendStatisticsRequest", *failure);
            }
        });
    });
    return true;
}();

bool isValidLog(const std::wstring& logId) {
    // The match is by exact text, unlike the numeric switch in recordStatisticsEvent: an id "02"
    // does not match a listed "2".
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    const auto& list = mStatisticsServerConfig.validLogs;
    return std::find(list.begin(), list.end(), logId) != list.end();
}

Json accountObject(const char* operation) {
    Json account = Json::object();
    const std::optional<std::string> failure = failure_of(
        [&] {
            const StatisticsUser user = statistics_user();
            account["loginType"] = VenlarkJson::text(user.loginType);
            account["time"] = VenlarkJson::text(Venlark_Statics::getLocalTimeText());
            account["uid"] = VenlarkJson::text(user.userId);
        },
        statistics_error_text);
    if (failure) LogA(kLogError, "info", kStepFailure, operation, *failure);
    return account;
}

// The login report that records an account event must go on whatever the event does.
void recordAccountEvent(const char* operation, const wchar_t* logId, const wchar_t* key) {
    const std::optional<std::string> failure = failure_of(
        [&] {
            const std::wstring text = VenlarkJson::dump_wide(accountObject(operation));
            Venlark_Statistics_Mode::recordStatisticsEvent(logId, key, text);
        },
        statistics_error_text);
    if (failure) LogA(kLogError, "info", kStepFailure, operation, *failure);
}

}  // namespace

void Venlark_Statistics_Mode::recordStatisticsEvent(std::wstring logId, std::wstring key,
                                                    std::wstring value) {
    const int32_t type = mStatisticsServerConfig.type.load();
    const int32_t id = statistics_stoi(logId);
    switch (id) {
        case 0:
        case 1:
        case 15:
        case 114:
        case 118:
            sendStatisticsRequest(id, std::move(key), std::move(value));
            return;
        case 11:
        case 115:
            if (store(logId, key, value, true)) {
                sendStatisticsRequest(id, std::move(key), std::move(value));
            }
            return;
        default:
            break;
    }
    if (type == 9) {
        Venlark_Statistics_heartBeat::onDestroy();
        return;
    }
    if (!isValidLog(logId)) {
        LogA(kLogNormal, "info",
             "statistics event {} with log id {} is not sent: the server does not enable this "
             "log id",
             key, logId);
        return;
    }
    switch (getLogPeriodicity(logId)) {
        case 0:
            if (store(logId, key, value, true)) {
                sendStatisticsRequest(id, std::move(key), std::move(value));
            }
            return;
        case 1:
            store(logId, key, value, false);
            return;
        case 2:
            if (store(logId, key, value, type == 0) && type == 0) {
                sendStatisticsRequest(id, std::move(key), std::move(value));
            }
            return;
        default:
            return;
    }
}

void Venlark_Statistics_Mode::sendGameInfoLogMap(std::wstring code, std::wstring type,
                                                 std::map<std::wstring, std::wstring> entries) {
    sendGameInfoLog(std::move(code), std::move(type), std::move(entries));
}

void Venlark_Statistics_Mode::sendGameInfoLog(std::wstring logId, std::wstring key,
                                              std::map<std::wstring, std::wstring> entries) {
    if (entries.empty()) return;
    const std::optional<std::string> failure = failure_of(
        [&] {
            Json info = Json::object();
            for (const auto& [name, text] : entries) {
                info[DataHelper::WideToUtf8(name)] = VenlarkJson::text(text);
            }
            auto params = entries.find(L"eventParams");
            if (params != entries.end() && statistics_stoi(logId) == 118) {
                Json parsed = VenlarkJson::parse(params->second);
                if (parsed.is_null()) parsed = Json::object();
                if (!parsed.is_object()) {
                    throw std::runtime_error(std::string("eventParams is no object but ") +
                                             parsed.type_name());
                }
                parsed["venlarkTimestamp"] = current_time_millis();
                parsed["launchUUID"] = VenlarkJson::text(launchUUID);
                info["eventParams"] = std::move(parsed);
            }
            info["time"] = VenlarkJson::text(Venlark_Statics::getLocalTimeText());
            const StatisticsUser user = statistics_user();
            info["uid"] = VenlarkJson::text(
                (!user.loginType.empty() && !user.userId.empty()) ? user.userId : L"");
            const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
            const bool complete = !role.serverId.empty() && !role.roleId.empty();
            info["roleId"] = VenlarkJson::text(complete ? role.roleId : L"");
            info["roleName"] = VenlarkJson::text(complete ? role.roleName : L"");
            info["logicDeployNodeCode"] = VenlarkJson::text(complete ? role.serverId : L"");
            recordStatisticsEvent(std::move(logId), std::move(key), VenlarkJson::dump_wide(info));
        },
        statistics_error_text);
    if (failure) {
        LogA(kLogError, "info", kStepFailure, "Venlark_Statistics_Mode::sendGameInfoLog", *failure);
    }
}

void Venlark_Statistics_Mode::sendAccountRegister() {
    // Id 2 has no fixed rule, so the valid-log list and the periodicity decide whether this event
    // is stored, sent or dropped; the same holds for id 3 below.
    recordAccountEvent("Venlark_Statistics_Mode::sendAccountRegister", L"2", L"account-register");
}

void Venlark_Statistics_Mode::sendAccountLogin() {
    recordAccountEvent("Venlark_Statistics_Mode::sendAccountLogin", L"3", L"account-login");
}

void Venlark_Statistics_Mode::sendHeartBeat(std::wstring value) {
    // Id 1 has a fixed rule: the heartbeat is sent without being stored, whatever the server
    // configured.
    recordStatisticsEvent(L"1", L"heartbeat", std::move(value));
}

void Venlark_Statistics_Mode::initStatistics() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    mStatisticsServerConfig.validLogs = defaultValidLogs;
    const std::wstring configured = current_init_config().initStatisticsUrl;
    // The configured address only fills a gap; an upload address already in force stays. The
    // valid-log list, in contrast, goes back to its defaults on each call.
    if (mStatisticsServerConfig.statisticsUploadUrl.empty() && !configured.empty()) {
        mStatisticsServerConfig.statisticsUploadUrl = configured;
    }
}

void Venlark_Statistics_Mode::setSpecialAttributes(
    const std::map<std::wstring, std::wstring>& entries) {
    std::wstring text;
    if (!entries.empty()) text = VenlarkJson::dump_wide(DataHelper::MapToJson(entries));
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    specAttrJson = std::move(text);
}

std::wstring Venlark_Statistics_Mode::getSpecialAttributes() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    return specAttrJson;
}

void venlark_testing::reset_statistics_state() {
    reset_statistics_server_config();
    reset_statistics_heartbeat();
    set_heartbeat_resend_pause(5000);
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    specAttrJson.clear();
}
