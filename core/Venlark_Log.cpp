#include "core/Venlark_Log.h"

std::atomic<LogSinkFn> mLogSink{nullptr};
std::atomic<bool> mLogEnabled{true};
std::atomic<bool> mTraceEnabled{true};

namespace venlark_log_detail {

void write_wide(LogSinkFn sink, int level, const std::wstring& line) noexcept {
    try {
        std::u16string text = DataHelper::WideToUtf16(line);
        sink(level, text.c_str(), static_cast<int>(text.size()));
    } catch (...) {
    }
}

void write_narrow(LogSinkFn sink, int level, const std::string& line) noexcept {
    try {
        write_wide(sink, level, DataHelper::AnsiBufferToWide(line.data(), line.size()));
    } catch (...) {
    }
}

}  // namespace venlark_log_detail
