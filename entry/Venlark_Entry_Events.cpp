#include <mutex>

#include "core/TaskSystem.h"
#include "core/Venlark_Guard.h"
#include "entry/Venlark_Entry.h"
#include "info/Venlark_Statistics_Mode.h"

namespace {

std::mutex g_recorderMutex;
venlark_testing::EventRecorder g_recorder;

bool record_for_test(const std::wstring& code, const std::wstring& type,
                     const std::map<std::wstring, std::wstring>& params) {
    venlark_testing::EventRecorder recorder;
    {
        std::lock_guard<std::mutex> lock(g_recorderMutex);
        recorder = g_recorder;
    }
    if (!recorder) return false;
    recorder(code, type, params);
    return true;
}

void record_event(const std::wstring& code, const std::wstring& type,
                  const std::map<std::wstring, std::wstring>& params) {
    if (record_for_test(code, type, params)) return;
    Venlark_Statistics_Mode::sendGameInfoLogMap(code, type, params);
}

}  // namespace

void venlark_testing::set_event_recorder(EventRecorder recorder) {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = std::move(recorder);
}

void Venlark_Entry::Venlark_SendGameInfoLog(const std::wstring& code, const std::wstring& type,
                                            const std::map<std::wstring, std::wstring>& params) {
    post_task([code, type, params]() {
        run_guarded("info", "Venlark_Entry::Venlark_SendGameInfoLog exception e = {}",
                    [&] { record_event(code, type, params); });
    });
}

void Venlark_Entry::Venlark_SendGameInfoLogs(std::vector<GameInfoLog> events) {
    post_task([events = std::move(events)]() {
        for (const GameInfoLog& e : events) {
            // The guard sits inside the loop so that an event that throws does not cost the ones
            // after it.
            run_guarded("info", "Venlark_Entry::Venlark_SendGameInfoLog exception e = {}",
                        [&] { record_event(e.code, e.type, e.params); });
        }
    });
}
