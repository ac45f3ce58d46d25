#include "tests/support/LogCapture.h"

#include <mutex>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"

namespace venlark_test {
namespace {

std::mutex captureMutex;
std::vector<std::pair<int, std::wstring>> captured;

void sink(int level, const VenlarkChar* text, int length) {
    std::u16string utf16(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length));
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.emplace_back(level, DataHelper::Utf16ToWide(utf16));
}

}  // namespace

LogCapture::LogCapture() {
    clear();
    mLogEnabled.store(true);
    mLogSink.store(&sink);
}

LogCapture::~LogCapture() { mLogSink.store(nullptr); }

std::vector<std::pair<int, std::wstring>> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(captureMutex);
    return captured;
}

bool LogCapture::contains(const std::wstring& text) const {
    std::lock_guard<std::mutex> lock(captureMutex);
    for (const auto& line : captured) {
        if (line.second.find(text) != std::wstring::npos) return true;
    }
    return false;
}

std::wstring LogCapture::all() const {
    std::lock_guard<std::mutex> lock(captureMutex);
    std::wstring joined;
    for (const auto& line : captured) joined += line.second + L"\n";
    return joined;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.clear();
}

}  // namespace venlark_test
