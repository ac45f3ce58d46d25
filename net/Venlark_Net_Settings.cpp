/*
 * Keeps one process-wide settings value behind a mutex. Readers take a copy and writers replace
 * the whole value, so a caller that holds its copy sees one consistent set even if another thread
 * replaces the settings meanwhile.
 */
#include "net/Venlark_Net_Settings.h"

#include <mutex>

namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call only with settingsMutex held, since the reference reaches the shared value itself. The
// first call fills it from the defaults.
Venlark_Net_Settings& current() {
    static Venlark_Net_Settings settings = defaultNetSettings();
    return settings;
}

}  // namespace

Venlark_Net_Settings defaultNetSettings() {
    Venlark_Net_Settings settings;
    settings.testBillingUrl =
        L"http://test.platform.venlark.com/onlinetest2.0/billingcenter/gameClient/main.do";
    settings.agreementVersionUrl = L"https://uservice.venlark.com/uservice/sdk/agreementVersion";
    settings.lenovoPayHost = L"https://gamecenter.lenovo.com";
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
