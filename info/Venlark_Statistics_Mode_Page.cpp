// Venlark_Statistics_Mode: building the batch of an upload and its JSON pages.
#include <algorithm>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsErrorText.h"
#include "info/StatisticsServerConfig.h"
#include "info/StatisticsSources.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"

namespace {

// The log ids whose events are sent at once and never stored: the event itself leads its
// batch, or it would reach no page at all.
bool carriesStartingEvent(int32_t logId) {
    return logId == 1 || logId == 15 || logId == 114 || logId == 118;
}

// Runs for each page, since createUpdateData calls it every time, so a login or logout between two
// pages of one batch shows in the later page. The user is read once, which keeps name and id from
// the same reading.
void getStatisticsAccount(StatisticsLogsInfo& batch) {
    const StatisticsUser user = statistics_user();
    if (!user.userId.empty()) {
        batch.accountName = user.userName;
        batch.ucenterUrl = statistics_ucenter_entry_url() + L"/uMember/userLoginMgr.do";
        batch.userId = user.userId;
    } else {
        // All three fields are cleared together: the batch outlives a single page, and what is
        // left here would put the previous page's account into this one.
        batch.accountName.clear();
        batch.ucenterUrl.clear();
        batch.userId.clear();
    }
}

void getStatisticsRole(StatisticsLogsInfo& batch) {
    const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
    // The server id alone decides whether a role is reported. A role id or name without a server
    // id is dropped, so a page carries either the fields of one reading or three empty ones.
    if (role.serverId.empty()) {
        batch.serverId.clear();
        batch.roleId.clear();
        batch.roleName.clear();
    } else {
        batch.serverId = role.serverId;
        batch.roleId = role.roleId;
        batch.roleName = role.roleName;
    }
}

Json urlObject(const std::wstring& url) {
    Json object = Json::object();
    object["url"] = VenlarkJson::text(url);
    return object;
}

Json getDeviceObject() {
    Json device = Json::object();
    // A failure part way is logged, and the keys set so far are still returned. The page then goes
    // out with a shorter device object instead of being given up.
    try {
        device["deviceUniqueId"] = "";
        device["idfa"] = "";
        device["imei"] = VenlarkJson::text(statistics_device_value(L"imei"));
        device["lauchServer"] = urlObject(statistics_upload_url());
        device["mac"] = VenlarkJson::text(statistics_device_value(L"mac"));
        device["openuuid"] = "";
        Json sdkInfo = Json::object();
        sdkInfo["locale"] = VenlarkJson::text(current_init_config().localeId);
        sdkInfo["platform"] = VenlarkJson::text(current_init_config().deviceGroupId);
        device["sdkInfo"] = std::move(sdkInfo);
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "getDeviceObject Exception e = {}", statistics_error_text(e));
    }
    return device;
}

// Turns one entry into the id, key and val object of the logs array. The row id is left out of the
// JSON; createSubUpdateList hands it to the task instead.
Json createSubUpdateData(const StatisticsInfo& info) {
    Json entry = Json::object();
    try {
        entry["id"] = VenlarkJson::text(info.logId);
        entry["key"] = VenlarkJson::text(info.key);
        entry["val"] = VenlarkJson::text(info.value);
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "createSubUpdateData Exception e = {}", statistics_error_text(e));
    }
    return entry;
}

// The next run of entries: as many as the page size in force allows.
Json createSubUpdateList(StatisticsLogsInfo& batch, StatisticsSendTask* task) {
    Json logs = Json::array();
    // The floor of 1 keeps the upload moving. With a configured size of 0, take would be 0 and
    // remaining would not fall, which sendPages reads as a page that could not be built.
    const int32_t pagesize = std::max(1, mStatisticsServerConfig.pagesize.load());
    const int32_t take = std::min(batch.remaining, pagesize);
    // The start is counted back from the end. With 25 entries and a page size of 10, remaining
    // runs 25, 15, 5, so first is 0, 10, 20 and the last page takes 5. A page size that changes
    // between pages neither skips nor repeats entries.
    const size_t first = batch.entries.size() - static_cast<size_t>(batch.remaining);
    batch.remaining -= take;
    // The list holds the rows of the current page only, because deletePageRows deletes exactly
    // these once the server has answered.
    if (task != nullptr) task->pageIds.clear();
    for (size_t i = first; i < first + static_cast<size_t>(take); ++i) {
        const StatisticsInfo& info = batch.entries[i];
        logs.push_back(createSubUpdateData(info));
        // An event that was never stored has an empty row id, so there is nothing to delete for
        // it.
        if (task != nullptr && !info.rowId.empty()) task->pageIds.push_back(info.rowId);
    }
    return logs;
}

}  // namespace

// Fills the batch from the rows with the given flag and returns their row ids for the caller to
// claim. sendStatisticsRequest holds its mutex across this query and the claim.
std::list<std::wstring> Venlark_Statistics_Mode::getStatisticsLogsInfo(StatisticsLogsInfo& batch,
                                                                       int32_t logId,
                                                                       const std::wstring& key,
                                                                       const std::wstring& value,
                                                                       const std::wstring& flag) {
    std::list<Venlark_StatisticsDb_Option::Row> rows =
        Venlark_StatisticsDb_Option::queryStatisticsInfo(flag);
    LogA(kLogNormal, "info", "getStatisticsLogsInfo logId = {0}", logId);
    std::list<std::wstring> ids;
    // With nothing waiting and no event to carry, the batch is not touched and the empty id list
    // tells the caller that there is nothing to claim.
    if (rows.empty() && !carriesStartingEvent(logId)) return ids;

    auto entryOf = [](const Venlark_StatisticsDb_Option::Row& row) {
        return StatisticsInfo{row[1], row[2], row[3], row[0]};
    };
    // The ids are collected before the launch row is taken out of rows below, so that row is
    // claimed with the others.
    for (const auto& row : rows) ids.push_back(row[0]);
    batch.entries.clear();
    if (logId == 0 && !rows.empty()) {
        // The launch record was stored just before this upload was asked for: it leads.
        batch.entries.push_back(entryOf(rows.back()));
        // Without this the launch row would be sent twice. Rows A, B, C become the entries C, A,
        // B, while the ids stay A, B, C.
        rows.pop_back();
    } else if (carriesStartingEvent(logId)) {
        batch.entries.push_back(StatisticsInfo{std::to_wstring(logId), key, value, L""});
    }
    for (const auto& row : rows) batch.entries.push_back(entryOf(row));
    batch.remaining = static_cast<int32_t>(batch.entries.size());
    return ids;
}

// Builds the next page as JSON text and lowers batch.remaining by the entries it took. An
// exception before the logs step leaves remaining unchanged, by which sendPages knows that the
// page failed and releases the rows.
std::wstring Venlark_Statistics_Mode::createUpdateData(StatisticsLogsInfo& batch, int pageNumber,
                                                       StatisticsSendTask* task) {
    (void)pageNumber;  // pages take the batch's entries in order; remaining says where
    Json page = Json::object();
    try {
        // Both calls must come before the account and role objects, which are read from the batch
        // fields they refresh.
        getStatisticsAccount(batch);
        getStatisticsRole(batch);
        Json account = Json::object();
        account["accountName"] = VenlarkJson::text(batch.accountName);
        account["ucenter"] = urlObject(batch.ucenterUrl);
        account["uid"] = VenlarkJson::text(batch.userId);
        page["account"] = std::move(account);
        page["apkMd5"] =
            VenlarkJson::text(Venlark_Statics::toBase64(statistics_device_value(L"ApkMD5")));
        page["device"] = getDeviceObject();
        page["logs"] = createSubUpdateList(batch, task);
        page["pagesize"] = mStatisticsServerConfig.pagesize.load();
        page["period"] = mStatisticsServerConfig.period.load();
        Json role = Json::object();
        role["logicDeployNodeCode"] = VenlarkJson::text(batch.serverId);
        role["roleId"] = VenlarkJson::text(batch.roleId);
        role["roleName"] = VenlarkJson::text(batch.roleName);
        page["role"] = std::move(role);
        page["signKey"] =
            VenlarkJson::text(Venlark_Statics::toBase64(statistics_device_value(L"ApkSignKey")));
        page["specAttr"] = VenlarkJson::text(getSpecialAttributes());
        page["time"] = VenlarkJson::text(Venlark_Statics::getLocalTimeText());
        page["type"] = mStatisticsServerConfig.type.load();
        page["version"] = VenlarkJson::text(getLogVersion());
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "Venlark_Statistics_Mode::createUpdateData, e={}",
             statistics_error_text(e));
    }
    return VenlarkJson::dump_wide(page);
}
