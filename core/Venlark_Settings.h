// The registry of settings: every key the library reads from the main configuration file,
// sdk.cfg and prop.cfg, and the few values no file gives, each with its file, type, default and
// reader, in one table (Venlark_Settings.cpp). The rest of the library reads values through the
// typed handles below; tests set them through the same handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct Venlark_Init_Config;
struct Venlark_SDK_Context;

namespace venlark::settings {

enum class File { Main, Sdk, Prop, BuiltIn };

// How a file's text becomes the value in force.
enum class Rule {
    MainText,   // the text; a missing key empties it
    MainUrls,   // split at "|" or "\", empty pieces dropped; empty or missing keeps the list
    Digit,      // exactly one character, a digit; another length keeps the value, a letter throws
    Text,       // not empty: replaces
    Key8,       // not empty: exactly 8 bytes, else a level-0 line and the key in force stays
    Key16,      // the same with 16 bytes
    HttpsHost,  // not empty: "https://" and a host, else a level-0 line and the address stays
    Prop,       // prop.cfg: the channel that reads it takes the text as it is
    BuiltIn,    // no file gives it
};

// The rows, in the table's order: sdk.cfg is read in this order.
enum class Id : std::size_t {
    InitUrl,
    ServiceId,
    ChannelId,
    DeviceGroupId,
    ChannelName,
    LocaleId,
    InitStatisticsUrl,
    InitGscUrl,
    Vpid,
    PlatformInterfaceVersion,
    ChannelSdkName,
    EnableProtocolPrompt,
    CaFile,
    EnvelopeDesKey,
    EnvelopeMasterKey,
    TestBillingUrl,
    AgreementVersionUrl,
    LenovoPayHost,
    UserCenterPageUrl,
    SwitchAccountPageUrl,
    TimeoutSeconds,
    HttpVerbose,
    DefaultGameInfo,
    LenovoAppId,
    LenovoCpId,
    LenovoBizId,
    LenovoPrivateKey,
    Game360GKey,
    Game360SKey,
    Game360PayKey,
    Game360PKey,
    QqAppId,
    QqAppKey,
    QqPf,
    Count,
};

// Who reads a row: the typed view it reaches the library through, or for prop.cfg the channel.
inline constexpr std::string_view kInitConfigReader = "Venlark_Init_Config";
inline constexpr std::string_view kStartupReader = "start-up";
inline constexpr std::string_view kNetReader = "Venlark_Net_Settings";
inline constexpr std::string_view kViewReader = "Venlark_View_Settings";

using Default = std::variant<int32_t, bool, std::wstring_view, std::string_view>;

struct Row {
    Id id;
    File file;
    std::string_view key;  // as the file writes it; empty for a built-in value
    Rule rule;
    Default fallback;  // main file: the text before the file is read
    std::string_view reader;
};

// Every row, in Id order.
std::span<const Row> rows();
const Row& row(Id id);

// A typed name of one row. get: any thread. set: the start-up and tests, any thread.
template <typename T>
struct Setting {
    Id id;
    T get() const;
    void set(T value) const;
    T fallback() const;
};

// Sets a value for one scope, then puts back the one in force before; tests.
template <typename T>
class Override {
  public:
    Override(Setting<T> setting, T value) : setting_(setting), saved_(setting.get()) {
        setting_.set(std::move(value));
    }
    ~Override() { setting_.set(std::move(saved_)); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

  private:
    Setting<T> setting_;
    T saved_;
};

// Every value in force (the global context's main-file values and prop.cfg map included), put
// back when the object ends; tests.
class Saved {
  public:
    Saved();
    ~Saved();
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

  private:
    struct Values;
    std::unique_ptr<Values> values_;
};

// Puts every row of `file` back to its default; for prop.cfg, empties the map. Tests.
void reset(File file);
// Replaces the global context's prop.cfg map with `entries`; tests.
void set_prop_values(std::map<std::wstring, std::wstring> entries);

// What one file gave: each key as the file writes it, with its text, in the file's order.
using FileEntries = std::vector<std::pair<std::string, std::wstring>>;

// The start-up (get_cfg_value), game's thread: the values the files gave, by each row's rule.
// Lines are logged with no lock held.
// Every row of the main file into `context`'s configuration, as one write.
void take_main_file(const FileEntries& entries, Venlark_SDK_Context& context);
// prop.cfg's entries into `context`'s map, whatever their key; entries the file lost stay.
void take_prop_file(const FileEntries& entries, Venlark_SDK_Context& context);
// The rows of sdk.cfg that `reader` reads, in table order. A Digit row's letter throws
// std::invalid_argument and ends them; the rows before it keep what they took.
void take_sdk_file(const FileEntries& entries, std::string_view reader);
// One notice line per key of the main file or sdk.cfg that no row knows (letter case ignored),
// naming the file as `fileName`. prop.cfg's keys are an open set: the channels own them.
void log_unknown_keys(File file, std::string_view fileName, const FileEntries& entries);

// The main file, into Venlark_Init_Config (read through current_init_config()).
inline constexpr Setting<std::vector<std::wstring>> initUrl{Id::InitUrl};
inline constexpr Setting<std::wstring> serviceId{Id::ServiceId};
inline constexpr Setting<std::wstring> channelId{Id::ChannelId};
inline constexpr Setting<std::wstring> deviceGroupId{Id::DeviceGroupId};
inline constexpr Setting<std::wstring> channelName{Id::ChannelName};
inline constexpr Setting<std::wstring> localeId{Id::LocaleId};
inline constexpr Setting<std::wstring> initStatisticsUrl{Id::InitStatisticsUrl};
inline constexpr Setting<std::wstring> initGscUrl{Id::InitGscUrl};
inline constexpr Setting<std::wstring> vpid{Id::Vpid};

// sdk.cfg: the platform client (read through getNetSettings()) and the pages
// (getViewSettings()).
inline constexpr Setting<std::wstring> CaFile{Id::CaFile};
inline constexpr Setting<std::string> EnvelopeDesKey{Id::EnvelopeDesKey};
inline constexpr Setting<std::string> EnvelopeMasterKey{Id::EnvelopeMasterKey};
inline constexpr Setting<std::wstring> TestBillingUrl{Id::TestBillingUrl};
inline constexpr Setting<std::wstring> AgreementVersionUrl{Id::AgreementVersionUrl};
inline constexpr Setting<std::wstring> LenovoPayHost{Id::LenovoPayHost};
inline constexpr Setting<std::wstring> UserCenterPageUrl{Id::UserCenterPageUrl};
inline constexpr Setting<std::wstring> SwitchAccountPageUrl{Id::SwitchAccountPageUrl};

// Built in: no file gives them.
inline constexpr Setting<int32_t> TimeoutSeconds{Id::TimeoutSeconds};
inline constexpr Setting<bool> HttpVerbose{Id::HttpVerbose};
inline constexpr Setting<std::wstring> DefaultGameInfo{Id::DefaultGameInfo};

// prop.cfg: the keys the channels read (the map keeps any other key a file gives).
inline constexpr Setting<std::wstring> LenovoAppId{Id::LenovoAppId};
inline constexpr Setting<std::wstring> LenovoCpId{Id::LenovoCpId};
inline constexpr Setting<std::wstring> LenovoBizId{Id::LenovoBizId};
inline constexpr Setting<std::wstring> LenovoPrivateKey{Id::LenovoPrivateKey};
inline constexpr Setting<std::wstring> Game360GKey{Id::Game360GKey};
inline constexpr Setting<std::wstring> Game360SKey{Id::Game360SKey};
inline constexpr Setting<std::wstring> Game360PayKey{Id::Game360PayKey};
inline constexpr Setting<std::wstring> Game360PKey{Id::Game360PKey};
inline constexpr Setting<std::wstring> QqAppId{Id::QqAppId};
inline constexpr Setting<std::wstring> QqAppKey{Id::QqAppKey};
inline constexpr Setting<std::wstring> QqPf{Id::QqPf};

}  // namespace venlark::settings

// Any thread: a copy of the context's configuration, taken under the lock that a second
// start-up writes it under. Threads other than the start-up read the configuration this way.
Venlark_Init_Config current_init_config(const Venlark_SDK_Context& context);
Venlark_Init_Config current_init_config();

// Any thread: the prop.cfg value under `key` (letter case counts), empty when there is none or
// `key` is null. The map is open: it keeps every key the file gives.
std::wstring get_prop_value(const Venlark_SDK_Context& context, const wchar_t* key);
std::wstring get_prop_value(const wchar_t* key);

// sdk.cfg's start-up values, under the names the rest of the library has always used.
inline constexpr venlark::settings::Setting<int32_t> PlatformInterfaceVersion{
    venlark::settings::Id::PlatformInterfaceVersion};
inline constexpr venlark::settings::Setting<std::wstring> mChannelSdkName{
    venlark::settings::Id::ChannelSdkName};
inline constexpr venlark::settings::Setting<int32_t> mEnableProtocolPrompt{
    venlark::settings::Id::EnableProtocolPrompt};
