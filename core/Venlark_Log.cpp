#include "core/Venlark_Log.h"

#include <memory>
#include <utility>
#include <vector>

std::atomic<LogSinkFn> mLogSink{nullptr};
std::atomic<bool> mLogEnabled{true};
std::atomic<bool> mTraceEnabled{true};

namespace {

struct HeldLine {
    int level;
    std::u16string text;
};

// This thread's open holds and the lines they keep. Plain values only: a thread_local with a
// destructor would keep the library mapped after the game unloads it.
thread_local int tls_holdDepth = 0;
thread_local size_t tls_dropped = 0;
thread_local std::vector<HeldLine>* tls_heldLines = nullptr;

}  // namespace

namespace venlark_log_detail {

void write_wide(LogSinkFn sink, int level, const std::wstring& line) noexcept {
    try {
        std::u16string text = DataHelper::WideToUtf16(line);
        if (tls_holdDepth > 0) {
            if (tls_heldLines == nullptr) tls_heldLines = new std::vector<HeldLine>();
            if (tls_heldLines->size() < LogHold::kMaxHeldLines) {
                tls_heldLines->push_back({level, std::move(text)});
            } else {
                ++tls_dropped;
            }
            return;
        }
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

LogHold::LogHold() noexcept {
    ++tls_holdDepth;
}

LogHold::~LogHold() {
    if (--tls_holdDepth > 0) return;
    std::unique_ptr<std::vector<HeldLine>> lines(std::exchange(tls_heldLines, nullptr));
    const size_t dropped = std::exchange(tls_dropped, 0);
    if (!lines) return;
    // The sink now, not the one of the time the line was made: quit may have cleared it.
    LogSinkFn sink = venlark_log_detail::active_sink();
    if (sink == nullptr) return;
    for (const HeldLine& line : *lines) {
        sink(line.level, line.text.c_str(), static_cast<int>(line.text.size()));
    }
    if (dropped > 0) {
        Log(kLogNotice, L"info", L"{} log lines written under a lock were dropped", dropped);
    }
}
