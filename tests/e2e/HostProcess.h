// What a host test sees of its own process: its threads and whether the library is mapped.
#pragma once

#include <dirent.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <thread>

inline size_t thread_count() {
    size_t count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// The thread count to compare with after an unload. Sanitizer runtimes start a helper thread
// with the first thread; have it before counting.
inline size_t thread_baseline() {
    std::thread([] {}).join();
    return thread_count();
}

inline bool library_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libvenlark_sdk_base.so") != std::string::npos) return true;
    }
    return false;
}

// A child's wait status as one number: its exit status, or 128 plus the signal that ended it.
inline int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
