// Loading the platform's libraries by their Windows names, as LoadLibraryExA with the added
// DLL directories would. "venlark_sdk_ui.dll" is looked for as "libvenlark_sdk_ui.so" in each
// added directory, in the order they were added, then in the folder of the requesting module.
// Nothing else is searched: not the working folder, not LD_LIBRARY_PATH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace venlark::platform {

// Identifies one added directory, as the cookie of AddDllDirectory; 0 is never issued.
using DllDirectoryCookie = uint64_t;

// Any thread. Adds `directory` (UTF-8, absolute) to the end of the search list; the same
// directory added twice is listed twice under two cookies. 0 for an empty or relative path.
VP_API DllDirectoryCookie add_dll_directory(const std::string& directory);

// Any thread. Removes the directory added under `cookie`; false when no such entry exists
// (already removed, or never issued).
VP_API bool remove_dll_directory(DllDirectoryCookie cookie);

// Any thread: the directories of the search list, in search order.
VP_API std::vector<std::string> dll_directories();

// Any thread. The file name a Windows name maps to ("PCGameSDK.dll" -> "libPCGameSDK.so");
// empty when the name is not a bare "<name>.dll" (no folder part, letter case of ".dll" free).
VP_API std::string library_file_name(const std::string& windowsName);

// Any thread. Loads the library by its Windows name: the added directories first, then the
// folder of the module that contains `requester` (the caller passes an address of its own
// code). Returns the handle of the first file that loads, or null; `error`, when given, then
// says why. A handle stays valid until free_library; loading one file twice gives one library.
VP_API void* load_library(const std::string& windowsName, const void* requester,
                          std::string* error = nullptr);

// Any thread: the address of an exported function, or null.
VP_API void* library_function(void* library, const char* name);

// Any thread: drops one load of the library.
VP_API void free_library(void* library);

// Any thread. Loads the one file a full Windows path names ("<folder>/360GameEngine64.dll" ->
// "<folder>/lib360GameEngine64.so"), as LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH
// does; no list is searched. Null when it does not load.
VP_API void* load_library_file(const std::string& windowsPath, std::string* error = nullptr);
// Any thread: the file a full Windows path maps to; empty when the name is not "<name>.dll".
VP_API std::string library_file_path(const std::string& windowsPath);

// The calling thread's last error, as GetLastError: load_library and load_library_file set
// kErrorModNotFound when nothing loads, library_function sets kErrorProcNotFound when the
// export is missing; successful calls leave it unchanged. set_last_error is SetLastError.
inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
VP_API uint32_t last_error();
VP_API void set_last_error(uint32_t code);

}  // namespace venlark::platform
