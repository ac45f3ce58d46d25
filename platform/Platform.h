// The platform stand-in: what the library needs of the operating system, behind one small
// shared library. On Windows these calls would wrap the system API.
#pragma once

#include <optional>
#include <string>
#include <vector>

#if defined(VENLARK_PLATFORM_BUILD) || defined(__GNUC__)
#define VP_API __attribute__((visibility("default")))
#else
#define VP_API
#endif

namespace venlark::platform {

// Paths are split and joined with this platform's separator, wherever Windows uses '\'.
inline constexpr wchar_t kPathSeparator = L'/';

// Full path of the loaded module (executable or shared library) that contains `address`;
// empty when none does. Any thread.
VP_API std::string module_path_of(const void* address);

// Keeps the loaded module that contains `address` mapped for the rest of the process, as
// GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_PIN does: a later unload leaves it in place.
// False when no loaded module contains `address` or the module could not be pinned. Any thread.
VP_API bool pin_module_of(const void* address);

// Address of a system function by its Windows module and name ("user32.dll",
// "GetDpiForWindow"), or null where the stand-in has none. Any thread.
VP_API void* lookup_system_function(const char* module, const char* name);

// Stand-in for GetDpiForWindow: 96 unless a host set another value.
VP_API unsigned int get_dpi_for_window(void* window);

// Names the calling thread (at most 15 characters are kept), as SetThreadDescription would, so
// that a host can tell the library's threads apart.
VP_API void set_current_thread_name(const char* name);
VP_API void set_system_dpi(unsigned int dpi);

}  // namespace venlark::platform

namespace venlark::platform {

// One network adapter as GetAdaptersInfo lists it.
struct NetworkAdapter {
    static constexpr unsigned int kTypeOther = 1;
    static constexpr unsigned int kTypeEthernet = 6;
    static constexpr unsigned int kTypePpp = 23;
    static constexpr unsigned int kTypeWireless = 71;

    unsigned int type = kTypeOther;
    std::vector<unsigned char> address;  // at most 8 bytes; empty when the adapter has none
};

// One interface as getifaddrs describes it, its link and IPv4 entries joined.
struct NetworkInterface {
    std::string name;
    unsigned int index = 0;              // the interface index
    unsigned short hardwareType = 0;     // ARPHRD_*
    std::vector<unsigned char> address;  // the link-layer address
    bool hasIpv4 = false;
    bool wireless = false;
};

// The adapters GetAdaptersInfo would list for these interfaces: only those with an IPv4
// address, loopback left out, in interface-index order. Any thread.
VP_API std::vector<NetworkAdapter> adapters_of(std::vector<NetworkInterface> interfaces);

// The machine's adapters as adapters_of lists them (getifaddrs, unless a host or test set a
// list); empty when the system reports none or fails. Any thread.
VP_API std::vector<NetworkAdapter> network_adapters();
// Replaces what network_adapters reports; nullopt returns to the system's list. Any thread.
VP_API void set_network_adapters(std::optional<std::vector<NetworkAdapter>> adapters);

// The MAC address of the first Ethernet adapter with an address, as a 48-bit number with the
// first byte most significant; 0 when there is none. Any thread.
VP_API unsigned long long first_ethernet_mac();

}  // namespace venlark::platform

#include <functional>

namespace venlark::platform {

// Stand-in for ShellExecuteW with the verb "open": an http or https URL goes to the opener
// program (default "xdg-open") as its one argument, never through a shell, with no descriptor
// of the process but the standard three, and the call returns once the opener has started.
// Any other URL is refused. False when nothing was started; `failure`, when given, then says
// why. Any thread.
VP_API bool open_url_in_browser(const std::string& url, std::string* failure = nullptr);
// Replaces the opener program; empty restores "xdg-open". Any thread.
VP_API void set_url_opener(std::string program);
// Receives every URL that would reach the opener, in its place; null restores the opener.
VP_API void set_url_recorder(std::function<void(const std::string&)> recorder);

}  // namespace venlark::platform

namespace venlark::platform {

// The process command line split into arguments, the program first (/proc/self/cmdline, unless
// a host or test set a list). Any thread.
VP_API std::vector<std::string> command_line_arguments();
// Replaces what command_line_arguments reports; nullopt returns to the process's own. Any
// thread.
VP_API void set_command_line_arguments(std::optional<std::vector<std::string>> arguments);

// Stand-in for OutputDebugStringW: the UTF-8 line goes to the debug-output recorder, or nowhere
// when none is set (as on Windows without a debugger). Any thread; the recorder runs on it.
VP_API void debug_output(const std::string& utf8Line);
VP_API void set_debug_output_recorder(std::function<void(const std::string&)> recorder);

}  // namespace venlark::platform
