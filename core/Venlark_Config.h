// Reading the configuration files that ship beside the library: the main file, prop.cfg and
// sdk.cfg, all key=value files without sections.
#pragma once

#include <optional>
#include <string>

#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Settings.h"

struct Venlark_SDK_Context;

// Game's thread, inside the start-up, once per start. Fills the context's configuration and
// prop.cfg map and the registry's sdk.cfg values (core/Venlark_Settings.h, which also reads
// them back); `resourceFolder` ends with the path separator, and "prop.cfg" and "sdk.cfg" are
// appended to it. Failures are logged, never thrown.
void get_cfg_value(Venlark_SDK_Context& context, const std::wstring& cfgPath,
                   const std::wstring& resourceFolder);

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
