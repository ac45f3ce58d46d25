#include "info/Venlark_Statistics_SendDebugLogs.h"

#include "core/Venlark_Guard.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "info/StatisticsServerConfig.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"

namespace {
constexpr const char* kFailure = "Venlark_Statistics_SendDebugLogs::SendInitStatistics e = {}";
}  // namespace

void Venlark_Statistics_SendDebugLogs::SendInitStatistics(const std::wstring& url) {
    run_guarded("info", kFailure, [&] {
        Json launch = Json::object();
        run_guarded("info", kFailure, [&] {
            launch["time"] = VenlarkJson::text(Venlark_Statics::getLocalTimeText());
        });
        Venlark_StatisticsDb_Option::addStatisticsInfo(L"0", L"lauch",
                                                       VenlarkJson::dump_wide(launch), L"0");
        if (!url.empty()) {
            set_statistics_upload_url(url);
            Venlark_Statistics_Mode::recordStatisticsEvent(L"0", L"lauch", L"");
        }
    });
}
