#include "core/Venlark_Settings.h"

#include <array>
#include <cctype>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"

namespace venlark::settings {
namespace {

using namespace std::string_view_literals;

// The one table. Built-in keys and addresses are placeholders that a publisher replaces in
// sdk.cfg.
constexpr std::array<Row, static_cast<std::size_t>(Id::Count)> kRows{{
    {Id::InitUrl, File::Main, "initUrl", Rule::MainUrls, L""sv, kInitConfigReader},
    {Id::ServiceId, File::Main, "serviceId", Rule::MainText, L""sv, kInitConfigReader},
    {Id::ChannelId, File::Main, "channelId", Rule::MainText, L""sv, kInitConfigReader},
    {Id::DeviceGroupId, File::Main, "deviceGroupId", Rule::MainText, L""sv, kInitConfigReader},
    {Id::ChannelName, File::Main, "channelName", Rule::MainText, L""sv, kInitConfigReader},
    {Id::LocaleId, File::Main, "localeId", Rule::MainText, L""sv, kInitConfigReader},
    {Id::InitStatisticsUrl, File::Main, "initStatisticsUrl", Rule::MainText, L""sv,
     kInitConfigReader},
    {Id::InitGscUrl, File::Main, "initGscUrl", Rule::MainText, L""sv, kInitConfigReader},
    {Id::Vpid, File::Main, "vpid", Rule::MainText, L""sv, kInitConfigReader},

    {Id::PlatformInterfaceVersion, File::Sdk, "PlatformInterfaceVersion", Rule::Digit, 2,
     kStartupReader},
    {Id::ChannelSdkName, File::Sdk, "channel_sdk_name", Rule::Text, L"channel_quick_login"sv,
     kStartupReader},
    {Id::EnableProtocolPrompt, File::Sdk, "EnableProtocolPrompt", Rule::Digit, 0, kStartupReader},

    // Empty: the system's bundle.
    {Id::CaFile, File::Sdk, "CaFile", Rule::Text, L""sv, kNetReader},
    // The key under which the session key travels as "dk".
    {Id::EnvelopeDesKey, File::Sdk, "EnvelopeDesKey", Rule::Key8, "Vk7#pQ2m"sv, kNetReader},
    // The key under which each request's AES key travels.
    {Id::EnvelopeMasterKey, File::Sdk, "EnvelopeMasterKey", Rule::Key16, "vL9$Qe4tZr1&Wx6b"sv,
     kNetReader},
    {Id::TestBillingUrl, File::Sdk, "TestBillingUrl", Rule::Text,
     L"http://test.platform.venlark.com/onlinetest2.0/billingcenter/gameClient/main.do"sv,
     kNetReader},
    {Id::AgreementVersionUrl, File::Sdk, "AgreementVersionUrl", Rule::Text,
     L"https://uservice.venlark.com/uservice/sdk/agreementVersion"sv, kNetReader},
    // The pay page gets the player's login ticket in its query: only over TLS.
    {Id::LenovoPayHost, File::Sdk, "LenovoPayHost", Rule::HttpsHost,
     L"https://lenovo-gamecenter.example"sv, kNetReader},
    // Ends with "?" and has no query of its own: "&language=..." follows the question mark.
    {Id::UserCenterPageUrl, File::Sdk, "UserCenterPageUrl", Rule::Text,
     L"https://ucenter.example/ucenter/sdk/pc/userCenter.html?"sv, kViewReader},
    // Carries the query "type=2", which "&language=..." follows.
    {Id::SwitchAccountPageUrl, File::Sdk, "SwitchAccountPageUrl", Rule::Text,
     L"https://ucenter.example/ucenter/sdk/pc/userCenter.html?type=2"sv, kViewReader},

    // Connect plus transfer, per exchange.
    {Id::TimeoutSeconds, File::BuiltIn, ""sv, Rule::BuiltIn, 20, kNetReader},
    // libcurl's connection trace (never headers or bodies) through the logger.
    {Id::HttpVerbose, File::BuiltIn, ""sv, Rule::BuiltIn, false, kNetReader},
    // Stored in InitInfo when a version 1 INIT reply has no "gameInfo".
    {Id::DefaultGameInfo, File::BuiltIn, ""sv, Rule::BuiltIn,
     L"56454E4C41524B2D47414D45494E464F2D44454641554C542D3030303030303030303030303030303030"
     L"3030303030303030303030303030"sv,
     kNetReader},

    {Id::LenovoAppId, File::Prop, "App_ID", Rule::Prop, L""sv, "channel_sdk_lecloud"},
    {Id::LenovoCpId, File::Prop, "CP_ID", Rule::Prop, L""sv, "channel_sdk_lecloud"},
    {Id::LenovoBizId, File::Prop, "Bizid", Rule::Prop, L""sv, "channel_sdk_lecloud"},
    // The base64 body of the game's PKCS#1 key; never logged.
    {Id::LenovoPrivateKey, File::Prop, "privateKey", Rule::Prop, L""sv, "channel_sdk_lecloud"},
    {Id::Game360GKey, File::Prop, "gkey", Rule::Prop, L""sv, "channel_sdk_360game"},
    {Id::Game360SKey, File::Prop, "skey", Rule::Prop, L""sv, "channel_sdk_360game"},
    {Id::Game360PayKey, File::Prop, "pay_key", Rule::Prop, L""sv, "channel_sdk_360game"},
    // Read with the others; the hall needs it nowhere.
    {Id::Game360PKey, File::Prop, "pkey", Rule::Prop, L""sv, "channel_sdk_360game"},
    {Id::QqAppId, File::Prop, "app_id", Rule::Prop, L""sv, "channel_sdk_qqgame"},
    // Read with app_id; the hall needs no key from us.
    {Id::QqAppKey, File::Prop, "app_key", Rule::Prop, L""sv, "channel_sdk_qqgame"},
    {Id::QqPf, File::Prop, "pf", Rule::Prop, L""sv, "channel_sdk_qqgame"},
}};

constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].id) != i) return false;
    }
    return true;
}
static_assert(rows_in_id_order());

template <typename T>
constexpr bool holds_type_of(const Row& row) {
    if constexpr (std::is_same_v<T, std::vector<std::wstring>>) {
        return row.rule == Rule::MainUrls;
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        return row.rule != Rule::MainUrls &&
               std::holds_alternative<std::wstring_view>(row.fallback);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::holds_alternative<std::string_view>(row.fallback);
    } else {
        return std::holds_alternative<T>(row.fallback);
    }
}

template <typename T>
constexpr bool fits(Setting<T> setting) {
    return holds_type_of<T>(kRows[static_cast<std::size_t>(setting.id)]);
}
static_assert(fits(initUrl) && fits(serviceId) && fits(channelId) && fits(deviceGroupId) &&
              fits(channelName) && fits(localeId) && fits(initStatisticsUrl) && fits(initGscUrl) &&
              fits(vpid));
static_assert(fits(PlatformInterfaceVersion) && fits(mChannelSdkName) &&
              fits(mEnableProtocolPrompt));
static_assert(fits(CaFile) && fits(EnvelopeDesKey) && fits(EnvelopeMasterKey) &&
              fits(TestBillingUrl) && fits(AgreementVersionUrl) && fits(LenovoPayHost) &&
              fits(UserCenterPageUrl) && fits(SwitchAccountPageUrl));
static_assert(fits(TimeoutSeconds) && fits(HttpVerbose) && fits(DefaultGameInfo));
static_assert(fits(LenovoAppId) && fits(LenovoCpId) && fits(LenovoBizId) &&
              fits(LenovoPrivateKey) && fits(Game360GKey) && fits(Game360SKey) &&
              fits(Game360PayKey) && fits(Game360PKey) && fits(QqAppId) && fits(QqAppKey) &&
              fits(QqPf));

using Stored = std::variant<int32_t, bool, std::wstring, std::string>;
using Store = std::array<std::optional<Stored>, kRows.size()>;

// Guards the store and the context's main-file values and prop.cfg map: a second start-up
// rewrites them while tasks of the first read them. Built at load, before any code runs, so it
// outlives the exit stop; no line is logged while it is held.
constinit std::shared_mutex mConfigMutex;
// sdk.cfg's and the built-in rows; an empty slot holds the row's default.
constinit Store mStore{};

using TextField = std::wstring Venlark_Init_Config::*;

TextField text_field(Id id) {
    switch (id) {
        case Id::ServiceId:
            return &Venlark_Init_Config::serviceId;
        case Id::ChannelId:
            return &Venlark_Init_Config::channelId;
        case Id::DeviceGroupId:
            return &Venlark_Init_Config::deviceGroupId;
        case Id::ChannelName:
            return &Venlark_Init_Config::channelName;
        case Id::LocaleId:
            return &Venlark_Init_Config::localeId;
        case Id::InitStatisticsUrl:
            return &Venlark_Init_Config::initStatisticsUrl;
        case Id::InitGscUrl:
            return &Venlark_Init_Config::initGscUrl;
        case Id::Vpid:
            return &Venlark_Init_Config::vpid;
        default:
            throw std::logic_error("not a text of the main file");
    }
}

std::wstring wide_key(const Row& row) {
    return std::wstring(row.key.begin(), row.key.end());
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

Stored default_of(const Row& row) {
    return std::visit(
        [](const auto& value) -> Stored {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::wstring_view>) {
                return std::wstring(value);
            } else if constexpr (std::is_same_v<V, std::string_view>) {
                return std::string(value);
            } else {
                return value;
            }
        },
        row.fallback);
}

template <typename T>
T stored_value(const Store& store, const Row& row) {
    const auto& slot = store[static_cast<std::size_t>(row.id)];
    return std::get<T>(slot ? *slot : default_of(row));
}

// The text `file` gave under the row's key (letter case ignored), null when it gave none.
const std::wstring* given(const FileEntries& entries, const Row& row) {
    const std::string key = lower(row.key);
    const std::wstring* found = nullptr;
    for (const auto& [name, value] : entries) {
        if (lower(name) == key) found = &value;
    }
    return found;
}

// "https://" (any letter case) followed by a host.
bool is_https_host(const std::wstring& value) {
    const std::wstring scheme = L"https://";
    return value.size() > scheme.size() &&
           DataHelper::ToLower(value.substr(0, scheme.size())) == scheme &&
           value[scheme.size()] != L'/';
}

// sdk.cfg's numbers: only a one-character value is taken; a character that is no digit fails
// as the runtime's integer parse does on Windows, with the same message.
void take_digit(const Row& row, const std::wstring& value) {
    if (value.size() != 1) return;
    if (value[0] < L'0' || value[0] > L'9') throw std::invalid_argument("invalid stoi argument");
    Setting<int32_t>{row.id}.set(value[0] - L'0');
}

// A key of another length could seal nothing the platform opens; the one in force stays.
void take_key(const Row& row, const std::wstring& text, std::size_t length) {
    std::string value = DataHelper::WideToAnsi(text);
    if (value.size() != length) {
        LogA(kLogError, "info", "sdk.cfg {} must be {} bytes long, the key in force stays", row.key,
             length);
        return;
    }
    Setting<std::string>{row.id}.set(std::move(value));
}

void take_sdk_row(const Row& row, const std::wstring& value) {
    switch (row.rule) {
        case Rule::Digit:
            take_digit(row, value);
            break;
        case Rule::Text:
            Setting<std::wstring>{row.id}.set(value);
            break;
        case Rule::Key8:
            take_key(row, value, 8);
            break;
        case Rule::Key16:
            take_key(row, value, 16);
            break;
        case Rule::HttpsHost:
            if (is_https_host(value)) {
                Setting<std::wstring>{row.id}.set(value);
            } else {
                LogA(kLogError, "info",
                     "sdk.cfg {} must start with https:// and name a host, the address in force "
                     "stays",
                     row.key);
            }
            break;
        default:
            break;
    }
}

}  // namespace

std::span<const Row> rows() {
    return kRows;
}

const Row& row(Id id) {
    return kRows.at(static_cast<std::size_t>(id));
}

template <typename T>
T Setting<T>::get() const {
    const Row& r = row(id);
    std::shared_lock<std::shared_mutex> lock(mConfigMutex);
    if constexpr (std::is_same_v<T, std::vector<std::wstring>>) {
        return mSdkContext.mInitConfig.initUrls;
    } else {
        if constexpr (std::is_same_v<T, std::wstring>) {
            if (r.file == File::Main) return mSdkContext.mInitConfig.*text_field(id);
            if (r.file == File::Prop) {
                auto it = mSdkContext.mPropMap.find(wide_key(r));
                return it == mSdkContext.mPropMap.end() ? std::wstring() : it->second;
            }
        }
        return stored_value<T>(mStore, r);
    }
}

template <typename T>
void Setting<T>::set(T value) const {
    const Row& r = row(id);
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    if constexpr (std::is_same_v<T, std::vector<std::wstring>>) {
        mSdkContext.mInitConfig.initUrls = std::move(value);
    } else {
        if constexpr (std::is_same_v<T, std::wstring>) {
            if (r.file == File::Main) {
                mSdkContext.mInitConfig.*text_field(id) = std::move(value);
                return;
            }
            if (r.file == File::Prop) {
                mSdkContext.mPropMap[wide_key(r)] = std::move(value);
                return;
            }
        }
        mStore[static_cast<std::size_t>(id)] = Stored(std::move(value));
    }
}

template <typename T>
T Setting<T>::fallback() const {
    if constexpr (std::is_same_v<T, std::vector<std::wstring>>) {
        return {};
    } else {
        return std::get<T>(default_of(row(id)));
    }
}

template struct Setting<int32_t>;
template struct Setting<bool>;
template struct Setting<std::wstring>;
template struct Setting<std::string>;
template struct Setting<std::vector<std::wstring>>;

struct Saved::Values {
    Store store;
    Venlark_Init_Config main;
    std::map<std::wstring, std::wstring> prop;
};

Saved::Saved() : values_(std::make_unique<Values>()) {
    std::shared_lock<std::shared_mutex> lock(mConfigMutex);
    *values_ = {mStore, mSdkContext.mInitConfig, mSdkContext.mPropMap};
}

Saved::~Saved() {
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    mStore = std::move(values_->store);
    mSdkContext.mInitConfig = std::move(values_->main);
    mSdkContext.mPropMap = std::move(values_->prop);
}

void reset(File file) {
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    if (file == File::Main) mSdkContext.mInitConfig = Venlark_Init_Config();
    if (file == File::Prop) mSdkContext.mPropMap.clear();
    for (const Row& r : kRows) {
        if (r.file == file) mStore[static_cast<std::size_t>(r.id)].reset();
    }
}

void set_prop_values(std::map<std::wstring, std::wstring> entries) {
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    mSdkContext.mPropMap = std::move(entries);
}

void take_main_file(const FileEntries& entries, Venlark_SDK_Context& context) {
    Venlark_Init_Config next = current_init_config(context);
    for (const Row& r : kRows) {
        if (r.file != File::Main) continue;
        const std::wstring* value = given(entries, r);
        if (r.rule == Rule::MainUrls) {
            if (value != nullptr && !value->empty()) {
                next.initUrls = DataHelper::SplitW(*value, L"\\|", true);
            }
        } else {
            next.*text_field(r.id) = value != nullptr ? *value : std::wstring();
        }
    }
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    context.mInitConfig = std::move(next);
}

void take_prop_file(const FileEntries& entries, Venlark_SDK_Context& context) {
    std::map<std::wstring, std::wstring> read;
    for (const auto& [key, value] : entries) read[DataHelper::AnsiToWide(key)] = value;
    // Entries of an earlier start that the file lost stay.
    std::unique_lock<std::shared_mutex> lock(mConfigMutex);
    for (auto& [key, value] : read) context.mPropMap[key] = std::move(value);
}

void take_sdk_file(const FileEntries& entries, std::string_view reader) {
    for (const Row& r : kRows) {
        if (r.file != File::Sdk || r.reader != reader) continue;
        const std::wstring* value = given(entries, r);
        // An empty value keeps the one in force, as a missing key does.
        if (value != nullptr && !value->empty()) take_sdk_row(r, *value);
    }
}

void log_unknown_keys(File file, std::string_view fileName, const FileEntries& entries) {
    for (const auto& [key, value] : entries) {
        bool known = false;
        for (const Row& r : kRows) known = known || (r.file == file && lower(r.key) == lower(key));
        if (!known) {
            LogA(kLogNotice, "info",
                 "{} gives the key {}, which the library does not read: ignored", fileName, key);
        }
    }
}

}  // namespace venlark::settings

Venlark_Init_Config current_init_config(const Venlark_SDK_Context& context) {
    std::shared_lock<std::shared_mutex> lock(venlark::settings::mConfigMutex);
    return context.mInitConfig;
}

Venlark_Init_Config current_init_config() {
    return current_init_config(mSdkContext);
}

std::wstring get_prop_value(const Venlark_SDK_Context& context, const wchar_t* key) {
    if (key == nullptr) return {};
    std::shared_lock<std::shared_mutex> lock(venlark::settings::mConfigMutex);
    auto it = context.mPropMap.find(key);
    return it == context.mPropMap.end() ? std::wstring() : it->second;
}

std::wstring get_prop_value(const wchar_t* key) {
    return get_prop_value(mSdkContext, key);
}
