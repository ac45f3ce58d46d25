#include "core/GameWindow.h"

#include <mutex>
#include <stdexcept>

#include "core/TaskSystem.h"

namespace {
std::mutex mTipMutex;
std::wstring mTipText;
}  // namespace

int find_process_window_proc(VpWindow window, intptr_t record) {
    auto* found = reinterpret_cast<EnumWindowRecord*>(record);
    uint32_t processId = 0;
    venlark_platform_get_window_thread_process_id(window, &processId);
    if (processId != found->processId) return 1;
    found->window = window;
    return 0;
}

intptr_t parse_window_handle(const std::wstring& text) {
    if (text.empty()) return 0;
    if (text == L"auto") {
        EnumWindowRecord record;
        record.processId = venlark_platform_current_process_id();
        venlark_platform_enum_windows(&find_process_window_proc,
                                      reinterpret_cast<intptr_t>(&record));
        return static_cast<intptr_t>(record.window);
    }
    // Leading blanks, a sign and the digits up to the first other character; no digit at
    // all, or a value beyond 64 bits, gives 0.
    try {
        int base = text.rfind(L"0x", 0) == 0 ? 16 : 10;
        return static_cast<intptr_t>(std::stoll(text, nullptr, base));
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}

void show_ui_tip(const std::wstring& tip) {
    {
        std::lock_guard<std::mutex> lock(mTipMutex);
        mTipText = tip;
    }
    // The task only holds its copy; with no pool running there is nothing to hand it to.
    try_post_task([copy = tip]() { (void)copy; });
}

std::wstring last_ui_tip() {
    std::lock_guard<std::mutex> lock(mTipMutex);
    return mTipText;
}
