#include "channels/Venlark_Channels_Manage.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "account/Venlark_Pay_Context.h"
#include "channels/channel_sdk_factories.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"

namespace {

// Known only to this file: code that reads p_channel_sdk_interface directly does not see the
// release.
std::atomic<bool> g_channelReleased{false};

// Whether the log line of a caught exception carries the tag "exception" or no tag.
enum class LineTag { none, exception };

// Runs a channel operation; an escaping exception, of any type, is logged with `line` and
// gives false. Nothing leaves a forwarder.
template <typename Call>
bool run_slot(Call&& call, fmt::format_string<std::string> line, LineTag tag) noexcept {
    const std::optional<std::string> failure = failure_of(std::forward<Call>(call));
    if (!failure) return true;
    if (tag == LineTag::exception) {
        LogA(kLogError, "exception", line, *failure);
    } else {
        LogTextA(kLogError, line, *failure);
    }
    return false;
}

// True when no channel was ever loaded by this start-up (a channel_sdk_name the registry does
// not hold), as opposed to one released by quit, after which nothing is reported.
bool none_loaded() {
    return !g_channelReleased.load() && p_channel_sdk_interface.load() == nullptr;
}

constexpr const char* kNoChannelFix =
    "no channel is loaded: sdk.cfg channel_sdk_name must name one of channel_quick_login, "
    "channel_venlark_login, channel_sdk_360game, channel_sdk_qqgame, channel_sdk_lecloud "
    "(letter case counts)";

}  // namespace

void Venlark_Channels_Manage::Released() {
    g_channelReleased.store(true);
}

void Venlark_Channels_Manage::Load(const std::wstring& channelName) {
    // Cleared before the name is looked up, so after Released even a Load with an unknown name
    // makes the former channel visible again.
    g_channelReleased.store(false);
    bool found = false;
    {
        // The mutex is recursive because a factory may lock it again on this thread, as
        // channel_quick_login::GetInstance does; a plain mutex would deadlock there.
        std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
        const auto& factories = channel_sdk_factories();
        auto it = factories.find(channelName);
        if (it != factories.end()) {
            // Pairs with the acquire load in checkedChannel: a thread that sees the pointer also
            // sees the finished adapter.
            p_channel_sdk_interface.store(it->second(), std::memory_order_release);
            found = true;
        }
    }
    // Logged after the mutex is released: the game's sink runs outside the library's locks.
    if (!found) {
        Log(kLogError, L"info",
            L"Venlark_Channels_Manage::Load,sdk.cfg的channel_sdk_name配置错误,当前配置值为{}",
            channelName);
    }
}

channel_sdk_interface* Venlark_Channels_Manage::checkedChannel() {
    // The pointer is read once and handed back, so the caller tests and uses the same value even
    // if a Load on another thread changes it in between.
    channel_sdk_interface* channel = g_channelReleased.load()
                                         ? nullptr
                                         : p_channel_sdk_interface.load(std::memory_order_acquire);
    if (channel == nullptr) {
        LogTextA(kLogError,
                 "[VenlarkSDK] Venlark_Channels_Manage::{} faild, p_channel_sdk_interface != "
                 "nullptr",
                 "Venlark_Channels_Manage::checkAndLog");
    }
    return channel;
}

bool Venlark_Channels_Manage::checkAndLog() {
    return checkedChannel() != nullptr;
}

int Venlark_Channels_Manage::Venlark_Login(int loginFlag) {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) {
        // The game waits for slot 6 or 8: it gets the failure, with the cause in the log.
        if (none_loaded()) {
            LogA(kLogError, "error", "Venlark_Login fails: {}", kNoChannelFix);
            Venlark_Statics::LoginFail(-1, L"no channel loaded", L"sdk.cfg channel_sdk_name");
        }
        return -1;
    }
    int result = 0;
    if (!run_slot([&] { result = channel->Channel_Login(loginFlag); },
                  "[VenlarkSDK] Venlark_Login exception={}", LineTag::none)) {
        return -2;
    }
    return result;
}

int Venlark_Channels_Manage::Venlark_Logout(int flag) {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return -1;
    int result = 0;
    if (!run_slot([&] { result = channel->Channel_Logout(flag); },
                  "[VenlarkSDK] Venlark_Logout exception={}", LineTag::none)) {
        return -2;
    }
    return result;
}

int Venlark_Channels_Manage::Venlark_LoginEx(const wchar_t* json_str) {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return -1;
    int result = 0;
    if (!run_slot([&] { result = channel->Channel_LoginEx(json_str); },
                  "[VenlarkSDK] Venlark_LoginEx exception={}", LineTag::none)) {
        return -2;
    }
    return result;
}

void Venlark_Channels_Manage::Venlark_GoCenter() {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return;
    // There is no result to give, so a failure shows only in the log.
    run_slot([&] { channel->Channel_GoCenter(); }, "[VenlarkSDK] Venlark_GoCenter exception={}",
             LineTag::none);
}

void Venlark_Channels_Manage::Venlark_SwitchAccount() {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return;
    run_slot([&] { channel->Channel_SwitchAccount(); },
             "[VenlarkSDK] Venlark_SwitchAccount exception={}", LineTag::none);
}

int Venlark_Channels_Manage::Channel_Pay_Prepare(Venlark_Pay_Context* context,
                                                 const Json& jsonParams) {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) {
        // Pay answers -1 on the game's thread; slot 3 says so too, as for an order that cannot
        // be handed to a pay page.
        if (none_loaded()) {
            LogA(kLogError, "error", "Venlark_Pay fails: {}", kNoChannelFix);
            callback_pay_result(106, std::wstring(),
                                context == nullptr ? std::wstring() : context->propId);
        }
        return -1;
    }
    int result = 0;
    // The slot takes its own copy; ours is the caller's and stays as it is.
    if (!run_slot([&] { result = channel->Channel_Pay_Prepare(context, Json(jsonParams)); },
                  "[VenlarkSDK] Channel_Pay_Prepare exception={}", LineTag::none)) {
        return -2;
    }
    return result;
}

int Venlark_Channels_Manage::Venlark_Pay(Venlark_Pay_Context* context) {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return -1;
    int result = 0;
    if (!run_slot([&] { result = channel->Channel_Pay(context); },
                  "[VenlarkSDK] Venlark_Pay exception={}", LineTag::none)) {
        return -2;
    }
    return result;
}

bool Venlark_Channels_Manage::Venlark_SetSpecialAttributes(const Json& orderData) {
    channel_sdk_interface* channel = checkedChannel();
    // Unlike in the int forwarders, a missing channel counts as success here; false comes from the
    // channel itself or from an exception.
    if (channel == nullptr) return true;
    bool result = false;
    if (!run_slot([&] { result = channel->Channel_SetSpecialAttributes(Json(orderData)); },
                  "[VenlarkSDK] Venlark_SetSpecialAttributes exception={}", LineTag::exception)) {
        return false;
    }
    return result;
}

void Venlark_Channels_Manage::EnterServiceQuestion() {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return;
    run_slot([&] { channel->EnterServiceQuestion(); },
             "[VenlarkSDK] EnterServiceQuestion exception={}", LineTag::none);
}

int Venlark_Channels_Manage::Venlark_Channel_Spreads(const wchar_t* key,
                                                     const wchar_t* jsonExtendParams) {
    channel_sdk_interface* channel = checkedChannel();
    if (channel == nullptr) return -1;
    // One value for all failures: a missing channel, an exception, and a key that
    // publisher_channel_spreads does not know all give -1.
    int result = -1;
    if (!run_slot([&] { result = channel->Venlark_Channel_Spreads(key, jsonExtendParams); },
                  "[VenlarkSDK] Venlark_Channel_Spreads exception={}", LineTag::exception)) {
        return -1;
    }
    return result;
}
