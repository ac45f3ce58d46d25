// Venlark_Statistics_Mode: applying the statistics server's log configuration.
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsErrorText.h"
#include "info/StatisticsServerConfig.h"
#include "info/Venlark_Statistics_Mode.h"

namespace {

// A configuration value read as text: numbers as decimal text, a text unchanged, null empty.
std::wstring configText(const Json& value, const char* key) {
    if (value.is_string()) return DataHelper::Utf8ToWide(value.get<std::string>());
    if (value.is_null()) return {};
    if (value.is_number_unsigned()) return std::to_wstring(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_wstring(value.get<int64_t>());
    if (value.is_number_float()) {
        // Written out in plain digits, never in exponent form: 1e300 must read as a number far
        // out of range, not as the 1 before its "e".
        const double number = value.get<double>();
        if (!std::isfinite(number)) throw std::out_of_range("stoi argument out of range");
        if (std::trunc(number) == number)
            return DataHelper::Utf8ToWide(fmt::format("{:.0f}", number));
        return DataHelper::Utf8ToWide(fmt::format("{:f}", number));
    }
    throw std::runtime_error(std::string("type must be number or string, but is ") +
                             value.type_name() + " (" + key + ")");
}

std::wstring strictText(const Json& value, const char* key) {
    if (!value.is_string()) {
        throw std::runtime_error(std::string("type must be string, but is ") + value.type_name() +
                                 " (" + key + ")");
    }
    return DataHelper::Utf8ToWide(value.get<std::string>());
}

// An element list as the server sends it: an array's elements, an object's members, one value.
std::vector<Json> elements(const Json& value) {
    std::vector<Json> list;
    if (value.is_array() || value.is_object()) {
        for (const Json& element : value) list.push_back(element);
    } else if (!value.is_null()) {
        list.push_back(value);
    }
    return list;
}

bool isEmptyContainer(const Json& value) {
    return (value.is_array() || value.is_object()) && value.empty();
}

// A page size or heartbeat period below 1 would stall the paging or fire the heartbeat every
// second: such a value does not apply and the one in force stays.
void applyPositive(std::atomic<int32_t>& member, const Json& value, const char* key) {
    const int32_t number = statistics_stoi(configText(value, key));
    if (number < 1) {
        LogA(kLogNormal, "info", "saveServerLogInfo {} = {} ignored, {} stays", key, number,
             member.load());
        return;
    }
    member.store(number);
}

std::wstring trimmedType(std::wstring text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return {};
    text = text.substr(first, text.find_last_not_of(L' ') - first + 1);
    const size_t open = text.find_first_not_of(L'"');
    if (open == std::wstring::npos) return {};
    return text.substr(open, text.find_last_not_of(L'"') - open + 1);
}

bool isHttps(const std::wstring& url) {
    return url.size() > 8 && DataHelper::ToLower(url.substr(0, 8)) == L"https://";
}

void applyKeys(const Json& reply) {
    StatisticsServerConfig& config = mStatisticsServerConfig;
    applyPositive(config.pagesize, reply.at("pagesize"), "pagesize");
    applyPositive(config.period, reply.at("period"), "period");

    const std::wstring type = trimmedType(configText(reply.at("type"), "type"));
    config.type.store(type.empty() ? 0 : statistics_stoi(type));

    const std::wstring url = strictText(reply.at("url"), "url");
    if (!url.empty()) {
        // Pages carry the account and device block: they only go where TLS protects them.
        if (isHttps(url)) {
            set_statistics_upload_url(url);
        } else {
            LogA(kLogNormal, "info", "saveServerLogInfo url ignored, not https: {}", url);
        }
    }

    const std::wstring version = strictText(reply.at("version"), "version");
    {
        std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
        config.version = version;
    }

    // A list is replaced only once every element of it was read: a faulty list leaves the
    // one in force, instead of a half-filled list that would drop most events.
    const Json& validLogs = reply.at("validLogs");
    if (!validLogs.is_null() && !isEmptyContainer(validLogs)) {
        if (!validLogs.is_array()) throw std::runtime_error("validLogs is not an array");
        std::vector<std::wstring> list;
        for (const Json& element : elements(validLogs)) {
            list.push_back(strictText(element, "validLogs"));
        }
        std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
        config.validLogs = std::move(list);
    }

    const Json& logConfigs = reply.at("logConfigs");
    if (!logConfigs.is_null()) {
        if (!logConfigs.is_array() && !isEmptyContainer(logConfigs)) {
            throw std::runtime_error("logConfigs is not an array");
        }
        std::vector<LogConfig> list;
        for (const Json& element : elements(logConfigs)) {
            if (!element.is_object()) throw std::runtime_error("logConfigs entry is no object");
            list.push_back(LogConfig{strictText(element.at("logId"), "logId"),
                                     strictText(element.at("logKey"), "logKey"),
                                     strictText(element.at("periodicity"), "periodicity")});
        }
        std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
        config.logConfigs = std::move(list);
    }
}

}  // namespace

bool Venlark_Statistics_Mode::saveServerLogInfo(const std::wstring& reply) {
    const std::optional<std::string> failure =
        failure_of([&] { applyKeys(VenlarkJson::parse(reply)); }, statistics_error_text);
    if (!failure) return true;
    LogA(kLogError, "info", "saveServerLogInfo Exception e = {}", *failure);
    return false;
}

int32_t Venlark_Statistics_Mode::getLogPeriodicity(const std::wstring& logId) {
    std::wstring periodicity;
    {
        std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
        bool found = false;
        for (const LogConfig& entry : mStatisticsServerConfig.logConfigs) {
            if (entry.logId == logId) {
                periodicity = entry.periodicity;
                found = true;
                break;
            }
        }
        if (!found) return 2;
    }
    return statistics_stoi(periodicity);
}

std::wstring Venlark_Statistics_Mode::getLogVersion() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    return mStatisticsServerConfig.version;
}
