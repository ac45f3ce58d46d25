#include <dlfcn.h>
#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace venlark::platform {

namespace {
std::atomic<unsigned int> g_dpi{96};
}

void set_current_thread_name(const char* name) {
    if (name == nullptr) return;
    // Linux allows 15 bytes plus a terminator and refuses longer names, so the name is cut to fit.
    // The last byte stays zero because strncpy may not terminate.
    char kept[16] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    pthread_setname_np(pthread_self(), kept);
}

std::string module_path_of(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    // A full path, as the module loader of Windows reports it.
    char resolved[4096];
    // When the path cannot be resolved, for instance because the file was deleted, the dynamic
    // linker's own name for the module is returned.
    if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

bool pin_module_of(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    // The handle is kept on purpose: the module is never unloaded.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

unsigned int get_dpi_for_window(void*) {
    return g_dpi.load();
}

void set_system_dpi(unsigned int dpi) {
    g_dpi.store(dpi == 0 ? 96 : dpi);
}

void* lookup_system_function(const char* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    if (strcasecmp(module, "user32.dll") == 0 && std::strcmp(name, "GetDpiForWindow") == 0) {
        return reinterpret_cast<void*>(&get_dpi_for_window);
    }
    return nullptr;
}

}  // namespace venlark::platform
