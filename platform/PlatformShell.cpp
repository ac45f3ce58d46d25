// Opening a URL in the system browser.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/Platform.h"

namespace venlark::platform {

namespace {

std::mutex g_mutex;
std::string g_opener = "xdg-open";
std::function<void(const std::string&)> g_recorder;

bool has_web_scheme(const std::string& url) {
    auto starts = [&](const char* prefix) {
        std::string p(prefix);
        if (url.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != p[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

// The program's path, looked up in PATH before any fork: the child may only exec.
std::string resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

// Runs the opener detached: the intermediate child exits at once, so the opener is reaped by
// the system and no thread of ours waits for it.
bool spawn_detached(const std::string& program, const std::string& url) {
    const std::string path = resolve(program);
    if (path.empty()) return false;
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execv(path.c_str(), argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool open_url_in_browser(const std::string& url) {
    if (!has_web_scheme(url)) return false;
    std::function<void(const std::string&)> recorder;
    std::string opener;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        recorder = g_recorder;
        opener = g_opener;
    }
    if (recorder) {
        recorder(url);
        return true;
    }
    return spawn_detached(opener, url);
}

void set_url_opener(std::string program) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_opener = program.empty() ? std::string("xdg-open") : std::move(program);
}

void set_url_recorder(std::function<void(const std::string&)> recorder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recorder = std::move(recorder);
}

}  // namespace venlark::platform
