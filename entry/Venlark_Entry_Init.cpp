// The start-up sequence that Venlark_Init runs once it has copied the game's callback table.
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>

#include "channels/Venlark_Channels_Manage.h"
#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_Entry.h"
#include "entry/Venlark_Lifecycle.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/GetHttpData.h"
#include "net/Init_Net_callback.h"
#include "net/Venlark_Init_Net.h"
#include "net/Venlark_Net_Settings.h"
#include "platform/Platform.h"
#include "platform/PlatformLoader.h"

namespace {
std::function<void()> g_startupOverride;
}
void venlark_testing::set_startup_override(std::function<void()> override) {
    g_startupOverride = std::move(override);
}

namespace {

// A second start-up rewrites these globals while tasks of the first may still read them (the
// request headers read the game type, the request front the local mode). Writing only what
// changed keeps the usual case, the same texts again, free of a write under those readers.
template <typename T, typename U>
void assign_if_changed(T& target, const U& value) {
    if (!(target == value)) target = value;
}

// The options as the start-up reads them: keys matched exactly; a value of the wrong JSON
// type ends the start-up with an exception (Venlark_Init then answers null).
class StartupOptions {
  public:
    explicit StartupOptions(const Json& options) : options_(options) {}

    const Json* find(const char* key) const {
        if (!options_.is_object()) return nullptr;
        auto it = options_.find(key);
        return it == options_.end() ? nullptr : &*it;
    }

    std::optional<std::wstring> text(const char* key) const {
        const Json* value = find(key);
        if (value == nullptr) return std::nullopt;
        std::wstring out;
        if (!VenlarkJson::as_text(*value, out)) {
            throw std::invalid_argument(std::string("start-up option is not text: ") + key);
        }
        return out;
    }

    int32_t integer(const char* key) const {
        const Json* value = find(key);
        int64_t out = 0;
        if (value == nullptr || !VenlarkJson::as_int(*value, out)) {
            throw std::invalid_argument(std::string("start-up option is not a number: ") + key);
        }
        return static_cast<int32_t>(out);
    }

  private:
    const Json& options_;
};

void apply_options(const StartupOptions& options) {
    if (auto name = options.text("PackageName")) {
        std::lock_guard<std::mutex> lock(startup_texts_mutex());
        assign_if_changed(mPackageName, *name);
    }
    if (auto path = options.text("cef_sub_process")) {
        std::lock_guard<std::mutex> lock(startup_texts_mutex());
        assign_if_changed(mCefSubProcess, std::optional(DataHelper::WideToUtf16(*path)));
    }
    if (auto path = options.text("persistentDataPath")) {
        Venlark_Entry::SetSdkPath(2, path->c_str(), path->size());
    }
    if (auto path = options.text("resourcePath")) {
        Venlark_Entry::SetSdkPath(1, path->c_str(), path->size());
    }
    // Once switched off, events stay off for the process: nothing sets the flag again.
    if (const Json* disable = options.find("disable_sdk_act_log")) {
        if (Venlark_Entry::JsonToBool(*disable)) mSdkActLogEnabled.store(false);
    }
}

// The DLL folder is added once: a second start-up finds it still listed under its cookie.
void add_library_folder_to_dll_path() {
    if (mDllDirectoryCookie.load() != 0) return;
    mDllDirectoryCookie.store(
        venlark::platform::add_dll_directory(DataHelper::WideToUtf8(mSdkDllDir)));
}

void record_start_event() {
    try {
        Json params = Json::object();
        params["message"] = VenlarkJson::text(L"SDK开始初始化");
        params["flag"] = "1";
        std::map<std::wstring, std::wstring> event{
            {L"eventKey", L"SdkInitStart"},
            {L"eventParams", VenlarkJson::dump_wide(params)},
        };
        Venlark_Entry::Venlark_SendGameInfoLog(L"118", L"sdk-act", event);
    } catch (const std::exception& e) {
        LogErrorA("info", "Venlark_Entry::Venlark_Init exception e = {}", e.what());
    }
}

// Without its main file the start-up ends before INIT: the game hears of the failure as it does
// without an initUrl (slot 5, then slot 2, on this thread), instead of waiting for a result
// that never comes. Nothing is said while an INIT run of an earlier start-up is under way: that
// run reports for itself.
void report_missing_configuration() {
    if (mSdkContext.mInitNet().mIsRunning.load()) return;
    LogA(kLogError, "error",
         "Venlark_Init: no main configuration file (venlark.cfg) in the resource folder; put it "
         "into the folder named by the start-up option resourcePath (or the library's folder), "
         "or name it with venlark_cfg_file_name. INIT fails.");
    callback_init_result(false, Init_Net_callback::resultJson(false));
}

}  // namespace

void Venlark_Entry::SetSdkPath(int kind, const wchar_t* text, size_t length) {
    std::wstring folder = text == nullptr ? std::wstring() : std::wstring(text, length);
    switch (kind) {
        case 0:
            mSdkDllDir = std::move(folder);
            break;
        case 1:
            mResourcePath = std::move(folder);
            break;
        case 2:
            mPersistentDataPath = std::move(folder);
            break;
        default:
            break;
    }
}

bool Venlark_Entry::JsonToBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<int64_t>() != 0;
    if (value.is_number_unsigned()) return value.get<uint64_t>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return false;
}

void Venlark_Entry::Venlark_Init(const std::wstring& gameType, const std::wstring& gameVersion,
                                 const std::wstring& extraVersion, const std::wstring& jsonParams,
                                 VenlarkSDKInitStruct* initStruct) {
    if (g_startupOverride) {
        g_startupOverride();
        return;
    }
    const uint64_t quits = mQuitCount.load();
    mGameCallbacks.store(initStruct, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(startup_texts_mutex());
        assign_if_changed(mGameType, gameType);
    }

    // An empty text counts as options that failed to parse.
    Json parsed;
    const bool parsedOk = !jsonParams.empty() && DataHelper::TryParseJson(jsonParams, parsed);
    if (parsedOk) {
        Log(kLogNormal, L"info", L"Venlark_Entry::Venlark_Init sdkversion={}, jsonParams = {}",
            mSdkVersion, DataHelper::MaskJsonForLog(jsonParams));
    } else {
        parsed = Json();
        Log(kLogNormal, L"info",
            L"Venlark_Entry::Venlark_Init sdkversion={}, error, jsonParams = {}", mSdkVersion,
            DataHelper::MaskJsonForLog(jsonParams));
    }
    const StartupOptions options(parsed);

    if (options.find("DebugMode") != nullptr) {
        assign_if_changed(mLocalMode, options.integer("LocalMode"));
        return;
    }
    assign_if_changed(mLocalMode, 0);
    apply_options(options);

    bool found = false;
    cfgFilePath = locate_cfg_file(mResourcePath, options.text("venlark_cfg_file_name"), found);
    if (!found) {
        Log(kLogError, L"error", L"Venlark_Entry::Venlark_Init 缺少配置文件,file={}", cfgFilePath);
        report_missing_configuration();
        return;
    }

    add_library_folder_to_dll_path();
    Venlark_SQLiteOpenHelper::OpenDatabase(mPersistentDataPath + venlark::platform::kPathSeparator +
                                           L"Statistics_Info_v1.db");
    get_cfg_value(mSdkContext, cfgFilePath, mResourcePath + venlark::platform::kPathSeparator);
    SetLanguage(nullptr);
    collect_device_info();
    Venlark_Statistics_Mode::initStatistics();
    venlark_draw_session_key();
    mSdkContext.mRoleInfo.update([&](RoleInfo::Fields& role) {
        role.mExtraVersion = extraVersion;
        role.mGameVersion = gameVersion;
    });
    if (mSdkActLogEnabled.load()) record_start_event();

    mSdkContext.mInitNet().start(0);
    // The game quit inside the INIT failure it heard on this thread: nothing more to start.
    if (mQuitCount.load() != quits) return;

    Venlark_Channels_Manage::Load(mChannelSdkName.get());
    if (channel_sdk_interface* channel = Venlark_Channels_Manage::checkedChannel()) {
        channel->Channel_Init();
    }
}
