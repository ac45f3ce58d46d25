#include "channels/channel_sdk_factories.h"

#include "channels/channel_quick_login.h"
#include "channels/channel_sdk_360game.h"
#include "channels/channel_sdk_lecloud.h"
#include "channels/channel_sdk_qqgame.h"
#include "channels/channel_venlark_login.h"

namespace {

// Built at load, like the adapters it names.
std::map<std::wstring, channel_sdk_factory> g_factories = {
    {L"channel_sdk_lecloud", &channel_sdk_lecloud::GetInstance},
    {L"channel_sdk_360game", &channel_sdk_360game::GetInstance},
    {L"channel_sdk_qqgame", &channel_sdk_qqgame::GetInstance},
    {L"channel_quick_login", &channel_quick_login::GetInstance},
    {L"channel_venlark_login", &channel_venlark_login::GetInstance},
};

std::map<std::wstring, channel_sdk_factory>& registry() {
    return g_factories;
}

}  // namespace

const std::map<std::wstring, channel_sdk_factory>& channel_sdk_factories() {
    return registry();
}

void venlark_testing::register_channel_factory(const std::wstring& name,
                                               channel_sdk_factory factory) {
    std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
    if (factory == nullptr) {
        registry().erase(name);
    } else {
        registry()[name] = factory;
    }
}
