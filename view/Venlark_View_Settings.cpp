/*
 * Keeps one process-wide settings value behind a mutex and lays the sdk.cfg values over a copy of
 * it on each read. The stored value is not changed by the file, so a non-empty file value wins
 * even over setViewSettings().
 */
#include "view/Venlark_View_Settings.h"

#include <mutex>

#include "core/Venlark_Config.h"

namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with settingsMutex() held: it returns a reference to the shared value, which starts as the
// built-in defaults.
Venlark_View_Settings& current() {
    static Venlark_View_Settings settings = defaultViewSettings();
    return settings;
}

}  // namespace

Venlark_View_Settings defaultViewSettings() {
    Venlark_View_Settings settings;
    // Placeholders: a publisher names its own pages in sdk.cfg.
    settings.userCenterPageUrl = L"https://ucenter.example/ucenter/sdk/pc/userCenter.html?";
    settings.switchAccountPageUrl =
        L"https://ucenter.example/ucenter/sdk/pc/userCenter.html?type=2";
    return settings;
}

Venlark_View_Settings getViewSettings() {
    Venlark_View_Settings settings;
    {
        std::lock_guard<std::mutex> lock(settingsMutex());
        settings = current();
    }
    auto take = [](const char* key, std::wstring& field) {
        std::wstring value = get_sdk_cfg_value(key);
        // An empty value counts as not given and keeps the stored address.
        if (!value.empty()) field = std::move(value);
    };
    take("UserCenterPageUrl", settings.userCenterPageUrl);
    take("SwitchAccountPageUrl", settings.switchAccountPageUrl);
    return settings;
}

void setViewSettings(Venlark_View_Settings settings) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    current() = std::move(settings);
}
