// What a host test sees of its own process: its threads and whether the library is mapped.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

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

inline bool library_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libvenlark_sdk_base.so") != std::string::npos) return true;
    }
    return false;
}
