#include "view/Venlark_View_Settings.h"

#include <mutex>

namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

Venlark_View_Settings& current() {
    static Venlark_View_Settings settings = defaultViewSettings();
    return settings;
}

}  // namespace

Venlark_View_Settings defaultViewSettings() {
    Venlark_View_Settings settings;
    settings.userCenterPageUrl = L"https://ucenter.venlark.com/ucenter/sdk/pc/userCenter.html?";
    settings.switchAccountPageUrl =
        L"https://ucenter.venlark.com/ucenter/sdk/pc/userCenter.html?type=2";
    return settings;
}

Venlark_View_Settings getViewSettings() {
    std::lock_guard<std::mutex> lock(settingsMutex());
    return current();
}

void setViewSettings(Venlark_View_Settings settings) {
    std::lock_guard<std::mutex> lock(settingsMutex());
    current() = std::move(settings);
}
