// Collects the lines the library writes to the game's log sink, for assertions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct CapturedLine {
    int level;
    std::u16string text;
    std::string utf8;
};

class LogCapture {
  public:
    // Installs the capture as the library's log sink; the destructor removes it.
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // Lines whose UTF-8 text contains `needle`.
    std::vector<CapturedLine> matching(const std::string& needle) const;
    bool wait_for(const std::string& needle,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    void clear();
    // The lines so far, cleared from the capture.
    std::vector<CapturedLine> take();
    // take(), as UTF-8 texts in order.
    std::vector<std::string> texts();

    // The sink function, usable in a callback table.
    static void sink(int level, const char16_t* text, int length);
};

// True when `line` holds 5 or more consecutive characters (bytes of ASCII secrets) of
// `secret`: a masked value shows at most 4.
inline bool shows_more_than_four(const std::string& line, const std::string& secret) {
    for (size_t i = 0; i + 5 <= secret.size(); ++i) {
        if (line.find(secret.substr(i, 5)) != std::string::npos) return true;
    }
    return false;
}
