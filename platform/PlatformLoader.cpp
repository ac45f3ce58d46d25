/*
 * Maps Windows library names to .so files and opens them with dlopen, using a search list shared
 * by the whole process. load_library turns the name into a file name, copies the list, appends the
 * requester's own folder and tries the folders in turn, while load_library_file tries a single
 * path. One mutex guards the list and its cookie counter, and it is not held while a library
 * loads. Failed lookups leave a code in a thread-local variable that successful calls do not
 * clear.
 */
#include "platform/PlatformLoader.h"

#include <dlfcn.h>
#include <strings.h>

#include <mutex>
#include <utility>

namespace venlark::platform {

namespace {

struct DllDirectory {
    DllDirectoryCookie cookie;
    std::string path;
};

// A function-local static is built on first use, so static initialisers elsewhere can add
// directories whatever the order in which globals are set up.
std::mutex& directoriesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<DllDirectory>& directories() {
    static std::vector<DllDirectory> list;
    return list;
}

// Read and raised only under directoriesMutex. Starts at 1 because 0 means a refused directory.
DllDirectoryCookie g_nextCookie = 1;

thread_local uint32_t t_lastError = 0;

// "/opt/x/y.so" gives "/opt/x", "/y.so" gives "/", and a name without a slash gives an empty
// string, which load_library leaves out of its search.
std::string folder_of(const std::string& path) {
    size_t pos = path.rfind('/');
    if (pos == std::string::npos) return {};
    return pos == 0 ? std::string("/") : path.substr(0, pos);
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

DllDirectoryCookie add_dll_directory(const std::string& directory) {
    if (directory.empty() || directory.front() != '/') return 0;
    std::lock_guard<std::mutex> lock(directoriesMutex());
    DllDirectoryCookie cookie = g_nextCookie++;
    directories().push_back({cookie, directory});
    return cookie;
}

bool remove_dll_directory(DllDirectoryCookie cookie) {
    std::lock_guard<std::mutex> lock(directoriesMutex());
    auto& list = directories();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->cookie == cookie) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string> dll_directories() {
    std::lock_guard<std::mutex> lock(directoriesMutex());
    std::vector<std::string> out;
    for (const auto& entry : directories()) out.push_back(entry.path);
    return out;
}

std::string library_file_name(const std::string& windowsName) {
    constexpr size_t kSuffix = 4;  // ".dll"
    if (windowsName.size() <= kSuffix) return {};
    if (windowsName.find_first_of("/\\:") != std::string::npos) return {};
    // dlopen reads a C string and stops at the first NUL, so a name with a NUL inside would open a
    // different, shorter file name.
    if (windowsName.find('\0') != std::string::npos) return {};
    const size_t stem = windowsName.size() - kSuffix;
    if (strcasecmp(windowsName.c_str() + stem, ".dll") != 0) return {};
    return "lib" + windowsName.substr(0, stem) + ".so";
}

void* load_library(const std::string& windowsName, const void* requester, std::string* error) {
    const std::string file = library_file_name(windowsName);
    if (file.empty()) {
        if (error != nullptr) *error = "not a library name: " + windowsName;
        return nullptr;
    }
    // Working on a copy keeps the mutex free during dlopen: a library's initialisers may call
    // add_dll_directory, which would deadlock on a held lock.
    std::vector<std::string> folders = dll_directories();
    const std::string own = folder_of(module_path_of(requester));
    if (!own.empty()) folders.push_back(own);

    std::string reasons;
    for (const auto& folder : folders) {
        const std::string path = join(folder, file);
        // RTLD_LOCAL: the platform library's symbols never stand in for the host's own.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) return handle;
        // dlerror returns the latest failure and clears it, so it is read before the next folder
        // is tried.
        const char* reason = dlerror();
        if (!reasons.empty()) reasons += "; ";
        reasons += reason != nullptr ? reason : path;
    }
    if (error != nullptr) {
        *error = reasons.empty() ? file + ": no folder to look in" : std::move(reasons);
    }
    t_lastError = kErrorModNotFound;
    return nullptr;
}

std::string library_file_path(const std::string& windowsPath) {
    const size_t slash = windowsPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : windowsPath.substr(0, slash);
    const std::string file =
        library_file_name(slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1));
    if (file.empty() || folder.empty()) return {};
    return folder + "/" + file;
}

void* load_library_file(const std::string& windowsPath, std::string* error) {
    const std::string path = library_file_path(windowsPath);
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    if (error != nullptr) {
        // With an empty path dlopen was not called, so dlerror could only return null or a message
        // left by an earlier call.
        const char* reason = path.empty() ? nullptr : dlerror();
        *error = reason != nullptr ? reason : "not a library path: " + windowsPath;
    }
    t_lastError = kErrorModNotFound;
    return nullptr;
}

void* library_function(void* library, const char* name) {
    // In glibc a null handle is RTLD_DEFAULT, so dlsym would search the global scope instead of
    // failing.
    void* function = (library == nullptr || name == nullptr) ? nullptr : dlsym(library, name);
    if (function == nullptr) t_lastError = kErrorProcNotFound;
    return function;
}

uint32_t last_error() {
    return t_lastError;
}

void set_last_error(uint32_t code) {
    t_lastError = code;
}

void free_library(void* library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace venlark::platform
