// The statistics server's log configuration: how many entries go into one upload page, how
// often the statistics heartbeat fires, the server's type, where pages go, which log ids may
// be recorded and how each is handled. One process-wide record, rewritten from every reply of
// the statistics server (Venlark_Statistics_Mode::saveServerLogInfo).
//
// Threads: the numbers are atomics read and written anywhere; the texts and lists are replaced
// and read only under the process-wide mutex (mSdkMutex), never held across a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct LogConfig {
    std::wstring logId;
    std::wstring logKey;  // kept as the server sends it; nobody reads it
    std::wstring periodicity;
};

struct StatisticsServerConfig {
    std::atomic<int32_t> pagesize{20};
    std::atomic<int32_t> period{300};
    std::atomic<int32_t> type{0};
    std::wstring statisticsUploadUrl;
    std::wstring version{L"1.0"};
    std::vector<std::wstring> validLogs;
    std::vector<LogConfig> logConfigs;
};

extern StatisticsServerConfig mStatisticsServerConfig;

// The log ids that may be recorded until a server reply names others.
extern const std::vector<std::wstring> defaultValidLogs;

// The standard text-to-int conversion (leading white space, optional sign, digits up to the
// first other character). Throws std::invalid_argument("invalid stoi argument") or
// std::out_of_range("stoi argument out of range") with the texts the platform's runtime uses.
int32_t statistics_stoi(const std::wstring& text);

// Copies of the guarded texts.
std::wstring statistics_upload_url();
void set_statistics_upload_url(const std::wstring& url);

namespace venlark_testing {
// Puts every member back to its value at load.
void reset_statistics_server_config();
}  // namespace venlark_testing
