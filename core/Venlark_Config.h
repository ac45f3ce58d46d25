// Reading the configuration files that ship beside the library: the main file, prop.cfg and
// sdk.cfg, all key=value files without sections.
#pragma once

#include <optional>
#include <string>

#include "core/Venlark_Init_Config.h"

struct Venlark_SDK_Context;

// Game's thread, inside the start-up, once per start. Fills the context's configuration and
// prop.cfg map and the sdk.cfg globals; `resourceFolder` ends with the path separator, and
// "prop.cfg" and "sdk.cfg" are appended to it. Failures are logged, never thrown.
void get_cfg_value(Venlark_SDK_Context& context, const std::wstring& cfgPath,
                   const std::wstring& resourceFolder);

// Any thread: the sdk.cfg value under `key` (letter case ignored), empty when no sdk.cfg read so
// far had it. A later start-up's file replaces the keys it gives a value; the other keys keep
// theirs. Subsystems read their own sdk.cfg settings this way.
std::wstring get_sdk_cfg_value(const char* key);

// Any thread: the prop.cfg value under `key` (letter case counts), empty when there is none or
// `key` is null.
std::wstring get_prop_value(const Venlark_SDK_Context& context, const wchar_t* key);
std::wstring get_prop_value(const wchar_t* key);

// Any thread: a copy of the context's configuration, taken under the lock that a second
// start-up writes it under. Threads other than the start-up read the configuration this way.
Venlark_Init_Config current_init_config(const Venlark_SDK_Context& context);
Venlark_Init_Config current_init_config();

// True when the file can be opened for reading (it is closed again at once).
bool file_exists(const std::wstring& path);

// `resourcePath` + the path separator + `name`.
std::wstring config_file_path(const std::wstring& resourcePath, const std::wstring& name);

// Game's thread, inside the start-up: the main file's path under `resourcePath`, by
// `optionName` (the start-up option "venlark_cfg_file_name") or "venlark.cfg", else the first
// of the fallback names whose file exists, else the last fallback. `found` tells whether the
// result exists.
std::wstring locate_cfg_file(const std::wstring& resourcePath,
                             const std::optional<std::wstring>& optionName, bool& found);
