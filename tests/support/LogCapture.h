// Collects the library's log lines for a test: installs itself as the log sink while it lives.
// The sink may be called from any library thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace venlark_test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<int, std::wstring>> lines() const;
    // True when some line contains `text`.
    bool contains(const std::wstring& text) const;
    // All lines joined by line feeds.
    std::wstring all() const;
    void clear();
};

}  // namespace venlark_test
