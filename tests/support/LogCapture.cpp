/*
 * Collects log lines in globals, because the sink is a plain function that gets no object to store
 * them in. Each line is kept as UTF-16 and UTF-8, and its arrival wakes wait_for(). Every access
 * locks g_mutex and hands out copies or moved lines, so all captures share one list and a new
 * capture empties it.
 */
#include "tests/support/LogCapture.h"

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"

namespace {
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<CapturedLine> g_lines;
}  // namespace

void LogCapture::sink(int level, const char16_t* text, int length) {
    std::u16string copy(text, static_cast<size_t>(length));
    std::string utf8 = DataHelper::WideToUtf8(DataHelper::Utf16ToWide(copy));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({level, std::move(copy), std::move(utf8)});
    g_cv.notify_all();
}

LogCapture::LogCapture() {
    clear();
    mLogSink.store(&LogCapture::sink);
}

LogCapture::~LogCapture() {
    mLogSink.store(nullptr);
}

std::vector<CapturedLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

std::vector<CapturedLine> LogCapture::matching(const std::string& needle) const {
    std::vector<CapturedLine> out;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& line : g_lines) {
        if (line.utf8.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
}

bool LogCapture::wait_for(const std::string& needle, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(g_mutex);
    // The lines already stored are checked before waiting, so one that arrived earlier counts too.
    // The result is false on timeout.
    return g_cv.wait_for(lock, timeout, [&] {
        for (const auto& line : g_lines) {
            if (line.utf8.find(needle) != std::string::npos) return true;
        }
        return false;
    });
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

std::vector<CapturedLine> LogCapture::take() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<CapturedLine> out;
    // Swapping under the lock means that no line is lost or returned twice.
    out.swap(g_lines);
    return out;
}

std::vector<std::string> LogCapture::texts() {
    std::vector<std::string> out;
    for (auto& line : take()) out.push_back(std::move(line.utf8));
    return out;
}
