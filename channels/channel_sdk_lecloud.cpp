#include "channels/channel_sdk_lecloud.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "account/Venlark_Pay_Context.h"
#include "channels/channel_login_check.h"
#include "channels/channel_sdk_lecloud_pay.h"
#include "channels/channel_sdk_lecloud_pcgamesdk.h"
#include "channels/channel_sdk_singleton.h"
#include "channels/channel_shared_bodies.h"
#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_KeepLoaded.h"
#include "core/Venlark_Log.h"
#include "net/OrderInfo.h"
#include "net/Venlark_Net_Settings.h"
#include "platform/Platform.h"
#include "platform/PlatformLoader.h"
#include "tools/secret/RSASign.h"

namespace vp = venlark::platform;

namespace {

constexpr const wchar_t* kPayPagePath = L"/front-wdsdk/pay/index.html";
// How long the quit waits for a login callback that is running.
constexpr auto kCallbackWait = std::chrono::milliseconds(1000);

struct LenovoConfig {
    std::wstring appId, privateKey, cpId, bizid;
};

// The process-wide state of the channel.
std::mutex g_stateMutex;
LenovoConfig g_config;
std::wstring g_tgt;
void* g_sdk = nullptr;
LGSDKInitFn g_init = nullptr;
LGSDKLoginFn g_login = nullptr;

// Set by the quit: callbacks arriving later only return. Callbacks inside are counted so the
// quit can wait for them to leave.
std::atomic<bool> g_quitting{false};
std::mutex g_callbackMutex;
std::condition_variable g_callbackDone;
int g_callbacksInside = 0;
// Set while this thread runs the login callback: a game that quits from inside its login
// callback must not wait for itself.
thread_local bool t_insideCallback = false;

void report_login_fail(const std::wstring& reason) {
    Json message = Json::object();
    message["message"] = VenlarkJson::text(reason);
    invoke_game_slot(&VenlarkSDKInitStruct::onLoginFail, -1, VenlarkJson::dump_wide(message));
}

// Reads the member as text when it is one (a string or a number); empty otherwise.
std::wstring text_member(const Json& object, const char* key) {
    return VenlarkJson::member_text(object, key).value_or(std::wstring());
}

// Loads the Lenovo SDK on its first use; g_stateMutex is held.
void load_sdk_locked() {
    if (g_sdk != nullptr) return;
    std::string error;
    void* sdk = vp::load_library(kLenovoSdkLibrary, reinterpret_cast<const void*>(&load_sdk_locked),
                                 &error);
    if (sdk == nullptr) {
        LogA(kLogError, "VenlarkSDK", "channel_sdk_lecloud::Channel_Init, {} not loaded: {}",
             kLenovoSdkLibrary, error);
        return;
    }
    g_sdk = sdk;
    g_init = reinterpret_cast<LGSDKInitFn>(vp::library_function(sdk, kLGSDKInitName));
    g_login = reinterpret_cast<LGSDKLoginFn>(vp::library_function(sdk, kLGSDKLoginName));
    if (g_init == nullptr || g_login == nullptr) {
        LogA(kLogError, "VenlarkSDK", "channel_sdk_lecloud::Channel_Init, {} lacks {}",
             kLenovoSdkLibrary, g_init == nullptr ? kLGSDKInitName : kLGSDKLoginName);
        // Without both, no login can work: the SDK counts as missing.
        g_init = nullptr;
        g_login = nullptr;
    }
}

int lenovo_login() {
    LGSDKLoginFn login = nullptr;
    LenovoConfig config;
    {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        login = g_login;
        config = g_config;
    }
    if (login == nullptr) {
        LogA(kLogError, "VenlarkSDK", "channel_sdk_lecloud::Channel_Login, {} is not available",
             kLenovoSdkLibrary);
        report_login_fail(std::wstring());
        return -1;
    }
    Json request = Json::object();
    request["cpid"] = VenlarkJson::text(config.cpId);
    request["appid"] = VenlarkJson::text(config.appId);
    request["bizid"] = VenlarkJson::text(config.bizid);
    request["key"] = VenlarkJson::text(config.privateKey);
    const std::u16string text = DataHelper::WideToUtf16(VenlarkJson::dump_wide(request));
    return login(text.c_str());
}

void handle_login_result(const char16_t* json) {
    Json parsed;
    const bool readable =
        json != nullptr && VenlarkJson::try_parse(DataHelper::FromGameText(json), parsed);
    std::wstring age, tgt, token, reason;
    bool success = false;
    if (readable && parsed.is_object()) {
        age = text_member(parsed, "age");
        const Json* data = VenlarkJson::optional_member(parsed, "data");
        if (data != nullptr && data->is_object()) {
            const Json* result = VenlarkJson::optional_member(*data, "result");
            success = result != nullptr && result->is_string() &&
                      result->get_ref<const std::string&>() == "true";
            tgt = text_member(*data, "tgt");
            token = text_member(*data, "token");
            reason = text_member(*data, "reason");
        }
    }
    std::wstring appId;
    {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        g_tgt = tgt;
        appId = g_config.appId;
    }
    if (!success) {
        report_login_fail(reason);
        return;
    }
    channel_start_login_check(
        L"0202", {{L"isPCSDK", L"1"}, {L"realm", appId}, {L"lpsust", token}, {L"age", age}});
}

std::wstring pay_page_address() {
    std::wstring host = getNetSettings().lenovoPayHost;
    while (!host.empty() && host.back() == L'/') host.pop_back();
    return host + kPayPagePath;
}

bool not_account_nor_tgt(const std::wstring& name) {
    return IsNotAccountKey(name) && name != L"tgt";
}

}  // namespace

channel_sdk_interface* channel_sdk_lecloud::GetInstance() {
    return channel_sdk_singleton<channel_sdk_lecloud>();
}

int channel_sdk_lecloud::Channel_Init() {
    LenovoConfig config{venlark::settings::LenovoAppId.get(),
                        venlark::settings::LenovoPrivateKey.get(),
                        venlark::settings::LenovoCpId.get(), venlark::settings::LenovoBizId.get()};
    setRsaPrivateKeyPem(config.privateKey.empty()
                            ? std::string()
                            : DataHelper::WideToAnsi(L"-----BEGIN RSA PRIVATE KEY-----\n" +
                                                     config.privateKey +
                                                     L"\n-----END RSA PRIVATE KEY-----"));
    LGSDKInitFn init = nullptr;
    {
        LogHold logHold;
        std::lock_guard<std::mutex> lock(g_stateMutex);
        g_config = std::move(config);
        load_sdk_locked();
        init = g_init;
    }
    g_quitting.store(false);
    if (init != nullptr) init(&channel_sdk_lecloud::on_login_result);
    return 0;
}

int channel_sdk_lecloud::Channel_Release() {
    g_quitting.store(true);
    int stillInside = 0;
    {
        std::unique_lock<std::mutex> lock(g_callbackMutex);
        const int own = t_insideCallback ? 1 : 0;
        g_callbackDone.wait_for(lock, kCallbackWait, [own] { return g_callbacksInside <= own; });
        stillInside = g_callbacksInside - own;
    }
    // A callback that outlasts the wait returns into this library later, on the Lenovo SDK's
    // thread: the library must still be there then.
    if (stillInside > 0) {
        keep_sdk_loaded(fmt::format(L"{} login callback(s) of {} still running", stillInside,
                                    DataHelper::Utf8ToWide(kLenovoSdkLibrary)));
    }
    return 0;
}

int channel_sdk_lecloud::Channel_Login(int) {
    return lenovo_login();
}

int channel_sdk_lecloud::Channel_Logout(int) {
    return channel_shared_logout_notice();
}

void channel_sdk_lecloud::Channel_SwitchAccount() {
    callback_switch_account(true, std::wstring(), std::wstring());
    lenovo_login();
}

bool channel_sdk_lecloud::on_login_result(const char16_t* json) {
    {
        std::lock_guard<std::mutex> lock(g_callbackMutex);
        ++g_callbacksInside;
    }
    t_insideCallback = true;
    if (!g_quitting.load()) {
        run_guarded("VenlarkSDK", "channel_sdk_lecloud::on_login_result exception={}",
                    [json] { handle_login_result(json); });
    }
    t_insideCallback = false;
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    --g_callbacksInside;
    g_callbackDone.notify_all();
    return true;
}

int channel_sdk_lecloud::Channel_Pay(Venlark_Pay_Context* context) {
    // A price or a callback address that cannot be read throws: then no page opens.
    return channel_guarded_pay(context, [&]() -> int {
        if (context == nullptr) throw std::invalid_argument("no pay context");
        const Json data = mSdkContext.mOrderInfo().getData();
        std::wstring notifyUrl;
        if (const Json* url = VenlarkJson::optional_member(data, "lenovo_callback_url")) {
            notifyUrl = VenlarkJson::strict_text(*url);
        }
        const std::wstring totalFee = TotalFeeText(context->totalFee);
        LenovoConfig config;
        std::wstring tgt;
        {
            std::lock_guard<std::mutex> lock(g_stateMutex);
            config = g_config;
            tgt = g_tgt;
        }
        PayParamList list = {
            {L"partner", config.cpId},
            {L"notifyUrl", notifyUrl},
            {L"outTradeNo", context->outTradeNo},
            {L"appId", config.appId},
            PayParam::totalFee(totalFee),
            {L"subject", context->propName},
            {L"account", context->account},
            PayParam::extraCommonParam(context->Params),
            PayParam::server(context->serverId),
            {L"role", context->roleName},
            {L"bizid", config.bizid},
            PayParam::tgt(tgt),
            PayParam::sign_type(),
        };
        std::stable_sort(list.begin(), list.end(), CompareKeyNoCase);
        const std::wstring sign = BuildSign(list);
        if (sign.empty()) {
            LogA(kLogError, "VenlarkSDK",
                 "channel_sdk_lecloud::Channel_Pay, the pay parameters could not be signed "
                 "(privateKey missing or unreadable); no pay page opened");
            channel_report_pay_not_opened(context);
            return -1;
        }
        list.emplace_back(L"sign", sign);
        const std::wstring address = pay_page_address() + L"?" + JoinParams(list, IsNotAccountKey);

        PayParamList logged = list;
        for (PayParam& param : logged) {
            if (param.name == L"tgt") param.value = DataHelper::MaskText(param.value);
        }
        Log(kLogNormal, L"VenlarkSDK", L"channel_sdk_lecloud::Channel_Pay,url={}",
            DataHelper::MaskUrlForLog(pay_page_address() + L"?" +
                                      JoinParams(logged, &not_account_nor_tgt)));

        if (!vp::open_url_in_browser(DataHelper::WideToUtf8(address))) {
            LogA(kLogError, "VenlarkSDK",
                 "channel_sdk_lecloud::Channel_Pay, the pay page did not open");
            channel_report_pay_not_opened(context);
            return -1;
        }
        return 0;
    });
}

bool channel_sdk_lecloud::Channel_SetSpecialAttributes(Json orderData) {
    return channel_shared_callback_address_test(orderData);
}

void channel_sdk_lecloud::EnterServiceQuestion() {
    channel_shared_service_page();
}

void venlark_testing::forget_lenovo_sdk() {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    vp::free_library(g_sdk);
    g_sdk = nullptr;
    g_init = nullptr;
    g_login = nullptr;
    g_config = LenovoConfig();
    g_tgt.clear();
    g_quitting.store(false);
}
