#include "info/Venlark_Statistics_SendDebugLogs.h"

#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsServerConfig.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"

namespace {
void logFailure(const char* message) {
    LogA(kLogError, "info", "Venlark_Statistics_SendDebugLogs::SendInitStatistics e = {}",
         (message != nullptr && *message != '\0') ? message : "Unknown exception");
}
}  // namespace

void Venlark_Statistics_SendDebugLogs::SendInitStatistics(const std::wstring& url) {
    try {
        Json launch = Json::object();
        try {
            launch["time"] = VenlarkJson::text(Venlark_Statics::getLocalTimeText());
        } catch (const std::exception& e) {
            logFailure(e.what());
        }
        Venlark_StatisticsDb_Option::addStatisticsInfo(L"0", L"lauch",
                                                       VenlarkJson::dump_wide(launch), L"0");
        if (!url.empty()) {
            set_statistics_upload_url(url);
            Venlark_Statistics_Mode::recordStatisticsEvent(L"0", L"lauch", L"");
        }
    } catch (const std::exception& e) {
        logFailure(e.what());
    } catch (...) {
        logFailure("Unknown exception");
    }
}
