#include "core/Venlark_Config.h"

#include <SimpleIni.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <type_traits>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "net/Venlark_Net_Settings.h"
#include "platform/Platform.h"

namespace {

// Guards the context's configuration and prop.cfg map: a second start-up rewrites them while
// tasks of the first may read them.
std::shared_mutex mConfigMutex;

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

std::wstring read_value(const CSimpleIniA& ini, const char* key) {
    const char* value = ini.GetValue("", key, nullptr);
    return value == nullptr ? std::wstring() : DataHelper::AnsiToWide(value);
}

// sdk.cfg's numbers: only a one-character value is taken; a character that is no digit fails
// as the runtime's integer parse does on Windows, with the same message.
void read_digit(const CSimpleIniA& ini, const char* key, std::atomic<int32_t>& target) {
    std::wstring value = read_value(ini, key);
    if (value.size() != 1) return;
    if (value[0] < L'0' || value[0] > L'9') throw std::invalid_argument("invalid stoi argument");
    target.store(value[0] - L'0');
}

void log_step_failure(const char* what) {
    LogA(kLogError, "info", "get_cfg_value is error, e == {}",
         (what != nullptr && *what != '\0') ? what : "Unknown exception");
}

// Runs one step; its exception is logged and the next step runs.
template <typename Step>
void run_step(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        log_step_failure(e.what());
    } catch (...) {
        log_step_failure(nullptr);
    }
}

void read_main_file(Venlark_SDK_Context& context, const std::wstring& cfgPath) {
    CSimpleIniA ini(false, false, false);
    // The wide path: on this platform its UTF-8 form.
    if (!load_ini(DataHelper::WideToUtf8(cfgPath), ini)) {
        LogA(kLogError, "info", "load cfgFilePath faild");
        return;
    }
    Venlark_Init_Config next = current_init_config(context);
    std::wstring urls = read_value(ini, "initUrl");
    if (!urls.empty()) next.initUrls = DataHelper::SplitW(urls, L"\\|", true);
    next.serviceId = read_value(ini, "serviceId");
    next.channelId = read_value(ini, "channelId");
    next.deviceGroupId = read_value(ini, "deviceGroupId");
    next.channelName = read_value(ini, "channelName");
    next.localeId = read_value(ini, "localeId");
    next.initStatisticsUrl = read_value(ini, "initStatisticsUrl");
    next.initGscUrl = read_value(ini, "initGscUrl");
    next.vpid = read_value(ini, "vpid");
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    context.mInitConfig = std::move(next);
}

void read_prop_file(Venlark_SDK_Context& context, const std::wstring& resourceFolder) {
    std::string path = DataHelper::WideToAnsi(resourceFolder + L"prop.cfg");
    CSimpleIniA ini(false, false, false);
    if (!load_ini(path, ini)) {
        LogA(kLogError, "info", "load cfgFilePath faild,path={}", path);
        return;
    }
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys("", keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::map<std::wstring, std::wstring> read;
    for (const auto& key : keys) {
        read[DataHelper::AnsiToWide(key.pItem)] = read_value(ini, key.pItem);
    }
    // Entries of an earlier start that the file lost stay.
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    for (auto& [key, value] : read) context.mPropMap[key] = std::move(value);
}

// The platform client's settings (trusted CA file, shared envelope keys, the publisher's fixed
// addresses); a key that is missing or empty keeps the value in force.
void read_net_settings(const CSimpleIniA& ini) {
    Venlark_Net_Settings settings = getNetSettings();
    auto take = [&](const char* key, auto& field) {
        std::wstring value = read_value(ini, key);
        if (value.empty()) return;
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, std::string>) {
            field = DataHelper::WideToAnsi(value);
        } else {
            field = value;
        }
    };
    take("CaFile", settings.caFile);
    take("EnvelopeDesKey", settings.mBuiltinDesKey);
    take("EnvelopeMasterKey", settings.envelopeMasterKey);
    take("TestBillingUrl", settings.testBillingUrl);
    take("AgreementVersionUrl", settings.agreementVersionUrl);
    take("LenovoPayHost", settings.lenovoPayHost);
    setNetSettings(std::move(settings));
}

void read_sdk_file(const std::wstring& resourceFolder) {
    std::string path = DataHelper::WideToAnsi(resourceFolder + L"sdk.cfg");
    CSimpleIniA ini(false, false, false);
    if (!load_ini(path, ini)) {
        LogA(kLogError, "info", "load cfgFilePath faild,path={}", path);
        return;
    }
    read_net_settings(ini);
    read_digit(ini, "PlatformInterfaceVersion", PlatformInterfaceVersion);
    std::wstring channel = read_value(ini, "channel_sdk_name");
    if (!channel.empty()) mChannelSdkName = channel;
    read_digit(ini, "EnableProtocolPrompt", mEnableProtocolPrompt);
}

}  // namespace

void get_cfg_value(Venlark_SDK_Context& context, const std::wstring& cfgPath,
                   const std::wstring& resourceFolder) {
    run_step([&] { read_main_file(context, cfgPath); });
    run_step([&] { read_prop_file(context, resourceFolder); });
    run_step([&] { read_sdk_file(resourceFolder); });
}

std::wstring get_prop_value(const Venlark_SDK_Context& context, const wchar_t* key) {
    if (key == nullptr) return {};
    std::shared_lock<std::shared_mutex> lock(mConfigMutex);
    auto it = context.mPropMap.find(key);
    return it == context.mPropMap.end() ? std::wstring() : it->second;
}

std::wstring get_prop_value(const wchar_t* key) {
    return get_prop_value(mSdkContext, key);
}

Venlark_Init_Config current_init_config(const Venlark_SDK_Context& context) {
    std::shared_lock<std::shared_mutex> lock(mConfigMutex);
    return context.mInitConfig;
}

Venlark_Init_Config current_init_config() {
    return current_init_config(mSdkContext);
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
