// Opening a URL in the system browser.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Closes every descriptor above 2 but `keep`. Runs in the forked child: system calls only.
void close_inherited_descriptors(int keep) {
    const unsigned int first = 3;
    const unsigned int last = ~0U;
    const unsigned int kept = static_cast<unsigned int>(keep);
    bool closed = false;
#ifdef SYS_close_range
    closed = syscall(SYS_close_range, first, kept - 1, 0) == 0 &&
             syscall(SYS_close_range, kept + 1, last, 0) == 0;
#endif
    if (!closed) {
        // Older kernels: every descriptor up to the limit, one by one.
        rlimit limit{};
        rlim_t top = 65536;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            top = limit.rlim_cur;
        }
        for (rlim_t fd = first; fd < top; ++fd) {
            if (static_cast<int>(fd) != keep) close(static_cast<int>(fd));
        }
    }
}

// Runs the opener detached: the intermediate child exits at once, so the opener is reaped by
// the system and no thread of ours waits for it. The opener inherits only the standard
// descriptors; a pipe closed on exec tells whether the exec itself worked.
bool spawn_detached(const std::string& program, const std::string& url, std::string& failure) {
    const std::string path = resolve(program);
    if (path.empty()) {
        failure = "opener " + program + " not found";
        return false;
    }
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(url.c_str()), nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        failure = std::string("pipe failed: ") + std::strerror(errno);
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        failure = std::string("fork failed: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            close_inherited_descriptors(report[1]);
            execv(path.c_str(), argv);
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        const int error = errno;
        if (grandchild < 0) (void)!write(report[1], &error, sizeof error);
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    // End of file: the opener's exec closed the pipe. Otherwise the errno of what failed.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        const bool forkFailed = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        failure = std::string(forkFailed ? "fork failed: " : "exec of " + path + " failed: ") +
                  std::strerror(error);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = "the opener's starter ended abnormally";
        return false;
    }
    return true;
}

bool open_url(const std::string& url, std::string& failure) {
    if (!has_web_scheme(url)) {
        failure = "not an http or https address";
        return false;
    }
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
    return spawn_detached(opener, url, failure);
}

}  // namespace

bool open_url_in_browser(const std::string& url, std::string* failure) {
    std::string why;
    const bool opened = open_url(url, why);
    if (!opened && failure != nullptr) *failure = std::move(why);
    return opened;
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
