#include "info/StatisticsServerConfig.h"

#include <mutex>
#include <stdexcept>

#include "core/Venlark_Globals.h"

StatisticsServerConfig mStatisticsServerConfig;

const std::vector<std::wstring> defaultValidLogs = {
    L"0",     L"1",     L"2",    L"3",    L"4",    L"5",    L"6",     L"7",     L"8",
    L"9",     L"91",    L"92",   L"10",   L"11",   L"12",   L"13",    L"14",    L"15",
    L"16",    L"110",   L"114",  L"115",  L"116",  L"117",  L"118",   L"11001", L"11002",
    L"11003", L"11004", L"1001", L"1002", L"1003", L"2001", L"70001", L"70002", L"21000"};

int32_t statistics_stoi(const std::wstring& text) {
    try {
        return std::stoi(text);
    } catch (const std::out_of_range&) {
        // "12ab" gives 12, while "2147483648" exceeds a 32-bit int and lands here; the fresh
        // exception keeps the type but replaces what(), whose wording differs between standard
        // libraries.
        throw std::out_of_range("stoi argument out of range");
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    }
}

std::wstring statistics_upload_url() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    // The returned copy is made before the lock is released, so a concurrent replacement cannot
    // change it midway.
    return mStatisticsServerConfig.statisticsUploadUrl;
}

void set_statistics_upload_url(const std::wstring& url) {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    mStatisticsServerConfig.statisticsUploadUrl = url;
}

void venlark_testing::reset_statistics_server_config() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    StatisticsServerConfig& config = mStatisticsServerConfig;
    config.pagesize = 20;
    config.period = 300;
    config.type = 0;
    config.statisticsUploadUrl.clear();
    config.version = L"1.0";
    config.validLogs.clear();
    config.logConfigs.clear();
}
