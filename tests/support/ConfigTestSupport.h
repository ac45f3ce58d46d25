// Helpers of the configuration, locale and device tests: a captured log sink and a temporary
// folder that is removed again.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"

namespace config_test {

// One stored log line; `level` is kept just as the sink received it.
struct LogLine {
    int level;
    std::string text;  // UTF-8
};

// The sink is a plain function without a context argument, so the lines live in function-local
// statics shared by every instance. A second capture therefore empties what the first collected,
// and destroying either one uninstalls the sink.
class LogCapture {
  public:
    LogCapture() {
        lines().clear();
        mLogEnabled = true;
        mTraceEnabled = true;
        mLogSink = &LogCapture::sink;
    }
    ~LogCapture() { mLogSink = nullptr; }

    std::vector<LogLine> take() {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<LogLine> out = std::move(lines());
        // A moved-from vector has an unspecified content, so it is emptied explicitly before the
        // next line is stored.
        lines().clear();
        return out;
    }
    // Texts only, in order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto& line : take()) out.push_back(line.text);
        return out;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<LogLine>& lines() {
        static std::vector<LogLine> l;
        return l;
    }
    static void sink(int level, const VenlarkChar* text, int length) {
        // The text is taken by its length, so it needs no terminator. It is converted before the
        // lock is taken, which keeps the locked part short.
        std::wstring wide = DataHelper::Utf16ToWide(std::u16string_view(text, length));
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back({level, DataHelper::WideToUtf8(wide)});
    }
};

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "venlark-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable,
        // null-terminated copy of the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path_ = mkdtemp(buffer.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // With an error_code a failed removal is not thrown, which matters inside a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::wstring wide() const { return DataHelper::Utf8ToWide(path_.string()); }

    // Writes `content` as raw bytes to `relative`, making folders as needed.
    void write(const std::string& relative, const std::string& content) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // An existing file is replaced, not appended to.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace config_test
