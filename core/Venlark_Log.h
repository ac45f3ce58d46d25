// The logger: every line goes to the game's log sink as UTF-16 text with a level.
// Lines are built and the sink is called on whichever thread logs. Formats are checked at
// compile time; a log call never throws.
#pragma once

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/DataHelper.h"
#include "include/venlark_sdk.h"

using LogSinkFn = void (*)(int level, const VenlarkChar* text, int length);

// The game's log slot, set by Venlark_Init and cleared first thing at quit.
extern std::atomic<LogSinkFn> mLogSink;
extern std::atomic<bool> mLogEnabled;
extern std::atomic<bool> mTraceEnabled;

enum LogLevel : int { kLogError = 0, kLogNotice = 1, kLogNormal = 2 };

namespace venlark_log_detail {

// The sink to write to, or null when logging is off; read once per line.
inline LogSinkFn active_sink() {
    if (!mLogEnabled.load(std::memory_order_relaxed)) return nullptr;
    return mLogSink.load(std::memory_order_acquire);
}

// Hands the line to `sink`, or keeps it for later while this thread holds a LogHold.
void write_wide(LogSinkFn sink, int level, const std::wstring& line) noexcept;
void write_narrow(LogSinkFn sink, int level, const std::string& line) noexcept;

template <typename T>
constexpr bool is_wide_text_v =
    std::is_convertible_v<const T&, std::wstring_view> && !std::is_same_v<T, std::nullptr_t>;

// Wide arguments of a narrow line are written as UTF-8 text.
template <typename T>
decltype(auto) narrow_arg(T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (is_wide_text_v<U>) {
        // A null wide pointer would make the view read address 0: write it as empty text.
        if constexpr (std::is_pointer_v<U>) {
            if (value == nullptr) return std::string();
        }
        return DataHelper::WideToUtf8(std::wstring_view(value));
    } else if constexpr (std::is_array_v<U>) {
        return static_cast<const std::remove_extent_t<U>*>(value);
    } else {
        return (value);
    }
}

// The type a narrow line's format is checked against.
template <typename T>
using narrow_arg_t = std::remove_cvref_t<decltype(narrow_arg(std::declval<T&>()))>;

}  // namespace venlark_log_detail

// Holds back the lines this thread logs while it holds a library lock: the game's log slot may
// call an API entry that takes the same lock. Declared just before the lock's guard, so that it
// ends after the lock is released; when the outermost hold of the thread ends, the held lines
// go to the sink in order (none when quit cleared the sink meanwhile). Holds nest; a thread
// keeps at most kMaxHeldLines lines, later ones are counted and reported in one line.
class LogHold {
  public:
    static constexpr size_t kMaxHeldLines = 4096;
    LogHold() noexcept;
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;
};

// True when a trace line would reach the game: test before building its arguments.
inline bool TraceOn() {
    return mTraceEnabled.load(std::memory_order_relaxed) &&
           venlark_log_detail::active_sink() != nullptr;
}

// "[tag]message", wide.
template <typename... Args>
void Log(int level, std::wstring_view tag, fmt::wformat_string<Args...> format,
         Args&&... args) noexcept {
    LogSinkFn sink = venlark_log_detail::active_sink();
    if (sink == nullptr) return;
    try {
        std::wstring line = L"[";
        line.append(tag);
        line += L"]";
        line += fmt::format(format, std::forward<Args>(args)...);
        venlark_log_detail::write_wide(sink, level, line);
    } catch (...) {
    }
}

// "[tag]message", narrow; the whole line is converted from the ANSI code page.
template <typename... Args>
void LogA(int level, std::string_view tag,
          fmt::format_string<venlark_log_detail::narrow_arg_t<Args>...> format,
          Args&&... args) noexcept {
    LogSinkFn sink = venlark_log_detail::active_sink();
    if (sink == nullptr) return;
    try {
        std::string line = "[";
        line.append(tag);
        line += "]";
        line += fmt::vformat(static_cast<fmt::string_view>(format),
                             fmt::make_format_args(venlark_log_detail::narrow_arg(args)...));
        venlark_log_detail::write_narrow(sink, level, line);
    } catch (...) {
    }
}

// Untagged narrow line.
template <typename... Args>
void LogTextA(int level, fmt::format_string<venlark_log_detail::narrow_arg_t<Args>...> format,
              Args&&... args) noexcept {
    LogSinkFn sink = venlark_log_detail::active_sink();
    if (sink == nullptr) return;
    try {
        std::string line =
            fmt::vformat(static_cast<fmt::string_view>(format),
                         fmt::make_format_args(venlark_log_detail::narrow_arg(args)...));
        venlark_log_detail::write_narrow(sink, level, line);
    } catch (...) {
    }
}

// Untagged wide line written straight to the sink (the start-up's and the channel
// manager's own lines).
template <typename... Args>
void LogDirect(int level, fmt::wformat_string<Args...> format, Args&&... args) noexcept {
    LogSinkFn sink = venlark_log_detail::active_sink();
    if (sink == nullptr) return;
    try {
        venlark_log_detail::write_wide(sink, level,
                                       fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
    }
}

template <typename... Args>
void LogInfo(std::wstring_view tag, fmt::wformat_string<Args...> format, Args&&... args) noexcept {
    Log(kLogNormal, tag, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogErrorA(std::string_view tag,
               fmt::format_string<venlark_log_detail::narrow_arg_t<Args>...> format,
               Args&&... args) noexcept {
    LogA(kLogError, tag, format, std::forward<Args>(args)...);
}
