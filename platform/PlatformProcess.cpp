// The process command line and the debugger output.
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/Platform.h"

namespace venlark::platform {

namespace {

std::mutex g_mutex;
std::optional<std::vector<std::string>> g_arguments;
std::function<void(const std::string&)> g_debugRecorder;

}  // namespace

std::vector<std::string> command_line_arguments() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An override wins even when it is an empty list; only nullopt falls through to /proc.
        if (g_arguments) return *g_arguments;
    }
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < content.size()) {
        // Arguments are NUL-terminated, so two NULs in a row give an empty argument, which is
        // kept. The final NUL adds none, because start then equals the content size.
        size_t end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        arguments.emplace_back(content, start, end - start);
        start = end + 1;
    }
    return arguments;
}

void set_command_line_arguments(std::optional<std::vector<std::string>> arguments) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_arguments = std::move(arguments);
}

void debug_output(const std::string& utf8Line) {
    std::function<void(const std::string&)> recorder;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The recorder is copied and then called without the lock, so it may itself call
        // debug_output or replace the recorder. A call already under way keeps using its copy
        // after a replacement.
        recorder = g_debugRecorder;
    }
    if (recorder) recorder(utf8Line);
}

void set_debug_output_recorder(std::function<void(const std::string&)> recorder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_debugRecorder = std::move(recorder);
}

}  // namespace venlark::platform
