#include "net/Venlark_Net_Settings.h"

#include <mutex>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Log.h"

namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

Venlark_Net_Settings& current() {
    static Venlark_Net_Settings settings = defaultNetSettings();
    return settings;
}

// "https://" (any letter case) followed by a host.
bool is_https_host(const std::wstring& value) {
    const std::wstring scheme = L"https://";
    return value.size() > scheme.size() &&
           DataHelper::ToLower(value.substr(0, scheme.size())) == scheme &&
           value[scheme.size()] != L'/';
}

}  // namespace

Venlark_Net_Settings defaultNetSettings() {
    Venlark_Net_Settings settings;
    settings.testBillingUrl =
        L"http://test.platform.venlark.com/onlinetest2.0/billingcenter/gameClient/main.do";
    settings.agreementVersionUrl = L"https://uservice.venlark.com/uservice/sdk/agreementVersion";
    settings.lenovoPayHost = L"https://lenovo-gamecenter.example";
    settings.mBuiltinDesKey = "Vk7#pQ2m";
    settings.envelopeMasterKey = "vL9$Qe4tZr1&Wx6b";
    settings.defaultGameInfo =
        L"56454E4C41524B2D47414D45494E464F2D44454641554C542D3030303030303030303030303030303030"
        L"3030303030303030303030303030";
    return settings;
}

Venlark_Net_Settings getNetSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return current();
}

void setNetSettings(Venlark_Net_Settings settings) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    current() = std::move(settings);
}

void loadNetSettings() {
    Venlark_Net_Settings settings = getNetSettings();
    auto text = [](const char* key, std::wstring& field) {
        std::wstring value = get_sdk_cfg_value(key);
        if (!value.empty()) field = std::move(value);
    };
    // A key of another length could seal nothing the platform opens; the one in force stays.
    auto key = [](const char* name, size_t length, std::string& field) {
        std::string value = DataHelper::WideToAnsi(get_sdk_cfg_value(name));
        if (value.empty()) return;
        if (value.size() != length) {
            LogA(kLogError, "info", "sdk.cfg {} must be {} bytes long, the key in force stays",
                 name, length);
            return;
        }
        field = std::move(value);
    };
    text("CaFile", settings.caFile);
    key("EnvelopeDesKey", 8, settings.mBuiltinDesKey);
    key("EnvelopeMasterKey", 16, settings.envelopeMasterKey);
    text("TestBillingUrl", settings.testBillingUrl);
    text("AgreementVersionUrl", settings.agreementVersionUrl);
    // The pay page gets the player's login ticket in its query: only over TLS.
    const std::wstring payHost = get_sdk_cfg_value("LenovoPayHost");
    if (!payHost.empty()) {
        if (is_https_host(payHost)) {
            settings.lenovoPayHost = payHost;
        } else {
            LogA(kLogError, "info",
                 "sdk.cfg LenovoPayHost must start with https:// and name a host, the address in "
                 "force stays");
        }
    }
    setNetSettings(std::move(settings));
}
