#include "core/Venlark_Config.h"

#include <SimpleIni.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "platform/Platform.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Only regular files count: a folder opens for reading here, though not on Windows.
FilePtr open_for_reading(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    struct stat info {};
    if (file && (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))) file.reset();
    return file;
}

// Only the nameless section is read; keys match without regard to letter case (CSimpleIniA),
// a later line with the same key replaces the earlier one, a UTF-8 byte-order mark is skipped.
bool load_ini(const std::string& path, CSimpleIniA& ini) {
    FilePtr file = open_for_reading(path);
    if (!file) return false;
    return ini.LoadFile(file.get()) >= 0;
}

// Every key of the nameless section with its text, in the order of the file.
venlark::settings::FileEntries entries_of(const CSimpleIniA& ini) {
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys("", keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    venlark::settings::FileEntries entries;
    for (const auto& key : keys) {
        const char* value = ini.GetValue("", key.pItem, nullptr);
        entries.emplace_back(key.pItem,
                             value == nullptr ? std::wstring() : DataHelper::AnsiToWide(value));
    }
    return entries;
}

// Runs one step; its exception is logged and the next step runs.
template <typename Step>
void run_step(Step&& step) {
    run_guarded("info", "get_cfg_value is error, e == {}", std::forward<Step>(step));
}

void read_main_file(Venlark_SDK_Context& context, const std::wstring& cfgPath) {
    CSimpleIniA ini(false, false, false);
    // The wide path: on this platform its UTF-8 form.
    if (!load_ini(DataHelper::WideToUtf8(cfgPath), ini)) {
        LogA(kLogError, "info", "load cfgFilePath faild");
        return;
    }
    const venlark::settings::FileEntries entries = entries_of(ini);
    venlark::settings::take_main_file(entries, context);
    const size_t slash = cfgPath.find_last_of(venlark::platform::kPathSeparator);
    venlark::settings::log_unknown_keys(
        venlark::settings::File::Main,
        DataHelper::WideToUtf8(slash == std::wstring::npos ? cfgPath : cfgPath.substr(slash + 1)),
        entries);
}

void read_prop_file(Venlark_SDK_Context& context, const std::wstring& resourceFolder) {
    std::string path = DataHelper::WideToAnsi(resourceFolder + L"prop.cfg");
    CSimpleIniA ini(false, false, false);
    if (!load_ini(path, ini)) {
        LogA(kLogError, "info", "load cfgFilePath faild,path={}", path);
        return;
    }
    venlark::settings::take_prop_file(entries_of(ini), context);
}

void read_sdk_file(const std::wstring& resourceFolder) {
    std::string path = DataHelper::WideToAnsi(resourceFolder + L"sdk.cfg");
    CSimpleIniA ini(false, false, false);
    if (!load_ini(path, ini)) {
        LogA(kLogError, "info", "load cfgFilePath faild,path={}", path);
        return;
    }
    namespace settings = venlark::settings;
    const settings::FileEntries entries = entries_of(ini);
    // The start-up's three values are one step: a letter where a digit belongs ends it. The
    // client's and the pages' settings are taken whatever that step met.
    run_step([&] { settings::take_sdk_file(entries, settings::kStartupReader); });
    settings::take_sdk_file(entries, settings::kNetReader);
    settings::take_sdk_file(entries, settings::kViewReader);
    settings::log_unknown_keys(settings::File::Sdk, "sdk.cfg", entries);
}

}  // namespace

void get_cfg_value(Venlark_SDK_Context& context, const std::wstring& cfgPath,
                   const std::wstring& resourceFolder) {
    run_step([&] { read_main_file(context, cfgPath); });
    run_step([&] { read_prop_file(context, resourceFolder); });
    run_step([&] { read_sdk_file(resourceFolder); });
}

bool file_exists(const std::wstring& path) {
    return open_for_reading(DataHelper::WideToUtf8(path)) != nullptr;
}

std::wstring config_file_path(const std::wstring& resourcePath, const std::wstring& name) {
    return resourcePath + venlark::platform::kPathSeparator + name;
}

std::wstring locate_cfg_file(const std::wstring& resourcePath,
                             const std::optional<std::wstring>& optionName, bool& found) {
    std::wstring path = config_file_path(resourcePath, optionName ? *optionName : mCfgFileName);
    found = file_exists(path);
    for (auto it = mCfgFileCandidates.begin(); !found && it != mCfgFileCandidates.end(); ++it) {
        path = config_file_path(resourcePath, *it);
        found = file_exists(path);
    }
    return path;
}
