#include "channels/channel_sdk_360game.h"

#include <chrono>
#include <map>
#include <vector>

#include "channels/channel_login_check.h"
#include "channels/channel_sdk_singleton.h"
#include "channels/channel_shared_bodies.h"
#include "core/DataHelper.h"
#include "core/GameWindow.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_KeepLoaded.h"
#include "core/Venlark_Log.h"
#include "net/OrderInfo.h"
#include "platform/PlatformLoader.h"
#include "platform/PlatformWindows.h"

namespace vp = venlark::platform;

namespace {

// How long the quit waits for engine calls in progress before it leaves the engine loaded.
constexpr auto kReleaseWait = std::chrono::milliseconds(1000);
// The launch texts are a few ids, a time and a signature: a longer length is an engine fault,
// not a text to make room for (an INT_MAX would take 2 GiB per parameter).
constexpr int kMaxLaunchTextLength = 64 * 1024;

void log_trace(const std::wstring& text) {
    Log(kLogNormal, L"trace", L"{}", text);
}

void log_error(const wchar_t* message) {
    Log(kLogNormal, L"trace", L"{},{}", L"错误", message);
}

uintptr_t find_main_window() {
    EnumWindowRecord record;
    record.processId = venlark_platform_current_process_id();
    venlark_platform_enum_windows(&find_process_window_proc, reinterpret_cast<intptr_t>(&record));
    return record.window;
}

// The engine's two-step read: the length for a null buffer, then the bytes into a buffer of
// that length, kept up to the first NUL. 0 is a missing text; a negative or too long length is
// a failed read, logged, and reads as missing too.
template <typename Fetch>
std::string read_two_steps(const wchar_t* what, Fetch fetch) {
    const int length = fetch(nullptr, 0);
    if (length == 0) return {};
    if (length < 0 || length > kMaxLaunchTextLength) {
        Log(kLogError, L"trace", L"{},{},引擎报告的长度{}不在0到{}之间,按缺失处理", L"错误", what,
            length, kMaxLaunchTextLength);
        return {};
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    fetch(buffer.data(), length);
    buffer[static_cast<size_t>(length)] = '\0';
    return std::string(buffer.data());
}

std::string order_text(const Json& data, const char* key) {
    return DataHelper::WideToAnsi(
        VenlarkJson::strict_text(VenlarkJson::required_member(data, key)));
}

}  // namespace

channel_sdk_interface* channel_sdk_360game::GetInstance() {
    return channel_sdk_singleton<channel_sdk_360game>();
}

int channel_sdk_360game::Channel_Init() {
    std::unique_lock<std::shared_timed_mutex> engineLock(engineMutex_);
    closing_.store(false);
    return initEngine();
}

int channel_sdk_360game::initEngine() {
    const uintptr_t window = find_main_window();
    std::string gkey;
    {
        std::lock_guard<std::mutex> lock(textsMutex_);
        mainWindow_ = window;
        gkey_ = venlark::settings::Game360GKey.get();
        pkey_ = venlark::settings::Game360PKey.get();
        skey_ = venlark::settings::Game360SKey.get();
        pay_key_ = venlark::settings::Game360PayKey.get();
        gkeyA_ = DataHelper::WideToAnsi(gkey_);
        skeyA_ = DataHelper::WideToAnsi(skey_);
        pay_keyA_ = DataHelper::WideToAnsi(pay_key_);
        gkey = gkeyA_;
    }

    const std::string path = DataHelper::WideToUtf8(mSdkDllDir) + "/" + kGameEngineLibrary;
    const std::string file = vp::library_file_path(path);
    if (file.empty() || !file_exists(DataHelper::Utf8ToWide(file))) {
        log_error(L"GameEngine 文件没有找到");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(textsMutex_);
        enginePath_ = path;
    }
    // The engine and its interface of an earlier start are let go with the new load.
    interface_ = nullptr;
    interfaceWord_ = nullptr;
    vp::set_last_error(0);
    if (engine_.Load(path) && engine_.GameEngine_Init != nullptr) {
        engine_.GameEngine_Init(gkey.c_str(), 2, window);
        engine_.initialised = true;
    }
    if ((engine_.module == nullptr || engine_.GameEngine_Init == nullptr) &&
        vp::last_error() != 0) {
        log_error(L"GameEngine 初始化失败");
        return -1;
    }
    if (engine_.GameEngine_GetInterface != nullptr) engine_.GameEngine_GetInterface(&interface_);
    if (interface_ == nullptr) {
        log_error(L"GameEngine 获取页游接口失败!");
        return -1;
    }

    const std::wstring launchText = DataHelper::AnsiToWide(readLaunchText());
    {
        std::lock_guard<std::mutex> lock(textsMutex_);
        game_param_ = launchText;
    }
    log_trace(L"channel_sdk_360game::Channel_Init(),game_param=" + launchText);
    if (launchText.empty()) {
        log_trace(L"channel_sdk_360game::Channel_Init(),需要用360游戏大厅启动游戏");
    }
    ReadLaunchParams();
    return 0;
}

std::string channel_sdk_360game::readLaunchText() {
    return read_two_steps(L"channel_sdk_360game::Channel_Init(),game_param",
                          [this](char* buffer, int size) {
                              return interface_->table->launchText(interface_, buffer, size);
                          });
}

std::string channel_sdk_360game::ReadLaunchParam(const char* name) {
    const std::wstring what =
        L"channel_sdk_360game::ReadLaunchParam(" + DataHelper::AnsiToWide(name) + L")";
    return read_two_steps(what.c_str(), [this, name](char* buffer, int size) {
        return interface_->table->launchParam(interface_, name, buffer, size);
    });
}

void channel_sdk_360game::ReadLaunchParams() {
    LaunchParams read;
    read.uid = ReadLaunchParam("uid");
    read.skey = ReadLaunchParam("skey");
    read.time = ReadLaunchParam("time");
    read.is_adult = ReadLaunchParam("is_adult");
    read.sign = ReadLaunchParam("sign");
    read.setuser = ReadLaunchParam("setuser");
    read.browser = ReadLaunchParam("browser");
    read.os_type = ReadLaunchParam("os_type");
    read.exts = ReadLaunchParam("exts");
    std::lock_guard<std::mutex> lock(textsMutex_);
    launch_ = std::move(read);
}

int channel_sdk_360game::Channel_Release() {
    closing_.store(true);
    const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
    LogHold logHold;
    std::unique_lock<std::shared_timed_mutex> engineLock(engineMutex_, std::defer_lock);
    if (!engineLock.try_lock_until(deadline)) {
        // An engine call holds the lock past the wait (readers only, at this point): it returns
        // into this library and into the engine later.
        log_error(L"GameEngine 仍在调用中,未释放");
        engine_.KeepLoaded();
        keep_sdk_loaded(
            fmt::format(L"a call of {} not returned", DataHelper::Utf8ToWide(kGameEngineLibrary)));
        return -1;
    }
    if (!engine_.initialised) {
        log_error(L"GameEngine 没初始化");
        return -1;
    }
    // No pay starts any more (closing_): the ones inside the engine are awaited, a bounded time.
    if (const int inside = pays_.wait_returned(deadline); inside > 0) {
        log_error(L"GameEngine 仍在调用中,未释放");
        // The engine returns into this library later, and the engine must stay for that too.
        engine_.KeepLoaded();
        keep_sdk_loaded(fmt::format(L"{} pay call(s) of {} not returned", inside,
                                    DataHelper::Utf8ToWide(kGameEngineLibrary)));
        return -1;
    }
    engine_.Release();
    interface_ = nullptr;
    interfaceWord_ = nullptr;
    return 0;
}

int channel_sdk_360game::Channel_Login(int) {
    bool uidEmpty = false;
    {
        std::lock_guard<std::mutex> lock(textsMutex_);
        uidEmpty = launch_.uid.empty();
    }
    if (uidEmpty) {
        LogHold logHold;
        std::shared_lock<std::shared_timed_mutex> engineLock(engineMutex_);
        if (interface_ != nullptr && !closing_.load()) ReadLaunchParams();
    }
    std::map<std::wstring, std::wstring> params;
    {
        std::lock_guard<std::mutex> lock(textsMutex_);
        params[L"qid"] = DataHelper::AnsiToWide(launch_.uid);
        params[L"server_id"] = DataHelper::AnsiToWide(launch_.skey);
        params[L"time"] = DataHelper::AnsiToWide(launch_.time);
        params[L"sign"] = DataHelper::AnsiToWide(launch_.sign);
    }
    channel_start_login_check(L"0535", params);
    return 0;
}

int channel_sdk_360game::Channel_Logout(int) {
    return channel_shared_logout_notice();
}

void channel_sdk_360game::Channel_GoCenter() {
    channel_shared_log_no_user_center();
}

void channel_sdk_360game::Channel_SwitchAccount() {
    channel_shared_log_no_account_switch();
}

int channel_sdk_360game::Channel_Pay_Prepare(Venlark_Pay_Context*, Json) {
    LogHold logHold;
    std::shared_lock<std::shared_timed_mutex> engineLock(engineMutex_);
    if (!engine_.initialised) {
        log_error(L"GameEngine 没初始化");
        return -2;
    }
    if (interface_ == nullptr || closing_.load()) {
        log_error(L"GameEngine 获取页游接口失败!");
        return -2;
    }
    return 0;
}

int channel_sdk_360game::Channel_Pay(Venlark_Pay_Context* context) {
    return channel_guarded_pay(context, [&]() -> int {
        // Everything the engine gets is copied here, while this order is the current one.
        const Json data = mSdkContext.mOrderInfo().getData();
        EnginePay pay;
        pay.amount = order_text(data, "amount");
        pay.rid = order_text(data, "rid");
        pay.pid = order_text(data, "pid");
        pay.extsCp = order_text(data, "exts_cp");
        {
            std::lock_guard<std::mutex> lock(textsMutex_);
            pay.uid = launch_.uid;
            pay.skey = skeyA_;
            pay.payKey = pay_keyA_;
        }
        {
            LogHold logHold;
            std::shared_lock<std::shared_timed_mutex> engineLock(engineMutex_);
            if (interface_ != nullptr && !closing_.load()) return start_engine_pay(pay);
        }
        // Released between the preparation and this call: the engine is gone, and the game
        // hears that no pay window opens (outside the engine lock).
        log_error(L"GameEngine 获取页游接口失败!");
        channel_report_pay_not_opened(context);
        return -1;
    });
}

int channel_sdk_360game::start_engine_pay(const EnginePay& pay) {
    // Counted inside before the engine lock goes, so that a release waits for it. The
    // engine may hold the pay while its window is up: the charge lock, this worker and the
    // quit go on meanwhile.
    GameEngineInterface* engine = interface_;
    auto call = [engine, pay] {
        engine->table->pay(engine, pay.uid.c_str(), pay.skey.c_str(), pay.amount.c_str(),
                           pay.rid.c_str(), pay.pid.c_str(), pay.extsCp.c_str(),
                           pay.payKey.c_str());
    };
    if (!pays_.start(call)) {
        // No thread to be had: the engine is called here, as it would be without one.
        call();
    }
    return 0;
}

int channel_sdk_360game::Venlark_Channel_Spreads(const wchar_t* key,
                                                 const wchar_t* jsonExtendParams) {
    if (jsonExtendParams != nullptr) {
        Json parsed;
        if (DataHelper::TryParseJson(jsonExtendParams, parsed)) return -1;
    }
    Log(kLogNormal, L"trace",
        L"Venlark_Channel_Spreads被调用, key={0},jsonExtendParams={1},"
        L"jsonExtendParams不是合法的json格式",
        key == nullptr ? L"" : key, jsonExtendParams == nullptr ? L"" : jsonExtendParams);
    return 0;
}

void channel_sdk_360game::EnterServiceQuestion() {
    channel_shared_service_page();
}
