#include "core/Venlark_KeepLoaded.h"

#include <mutex>
#include <vector>

#include "platform/Platform.h"

namespace {

std::mutex g_mutex;
std::vector<std::wstring> g_noted;
bool g_pinned = false;

}  // namespace

bool keep_sdk_loaded(const std::wstring& what) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_noted.push_back(what);
    if (!g_pinned) {
        g_pinned =
            venlark::platform::pin_module_of(reinterpret_cast<const void*>(&keep_sdk_loaded));
    }
    return g_pinned;
}

std::wstring take_kept_loaded_report() {
    std::vector<std::wstring> noted;
    bool pinned = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        noted.swap(g_noted);
        pinned = g_pinned;
    }
    if (noted.empty()) return {};
    std::wstring line =
        L"[VenlarkSDK] Venlark_OnApplicationQuit,still held by platform libraries: ";
    for (size_t i = 0; i < noted.size(); ++i) {
        if (i > 0) line += L"; ";
        line += noted[i];
    }
    line += pinned ? L"; the library stays loaded until the process ends"
                   : L"; the library could not be kept loaded";
    return line;
}
