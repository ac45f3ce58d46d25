#include "channels/channel_sdk_qqgame.h"

#include "account/Venlark_LoginAuth.h"
#include "channels/channel_sdk_qqgame_command_line_args.h"
#include "channels/channel_sdk_singleton.h"
#include "channels/channel_shared_bodies.h"
#include "channels/game_websocket_client.h"
#include "core/GameWindow.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "net/RequestParamMaps.h"

namespace {

constexpr int64_t kSessionCheckPeriodMs = 1800000;
constexpr int64_t kSessionRetryMs = 30000;
constexpr int64_t kDownPeriodMs = 10000;
constexpr int32_t kDownPeriodsBeforeExit = 3;
constexpr int32_t kFailedChecksBeforeExit = 4;

// The current link. It is never destroyed, so a heartbeat tick during the process's exit
// still finds it.
struct LinkHolder {
    std::mutex mutex;
    std::shared_ptr<game_websocket_client> link;

    std::shared_ptr<game_websocket_client> take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Moving out leaves the holder empty, so when several threads replace or release at once,
        // only one of them gets a given link to stop. The stop itself runs after this lock is
        // released and does not hold up link().
        return std::move(link);
    }
};

// Stops the link of a game that unloads the library (or ends) without quit, so that no poll
// thread runs library code after it is gone.
struct StopAtUnload {
    LinkHolder* holder;
    ~StopAtUnload() {
        if (auto old = holder->take()) old->stop();
    }
};

LinkHolder& holder() {
    static LinkHolder* h = new LinkHolder;
    // Its destructor empties the holder but does not free it, so a late link() finds a null link
    // and not a dead object.
    static StopAtUnload stop{h};
    return *h;
}

std::mutex g_checkMutex;
std::function<bool(const std::wstring&, const std::wstring&)> g_sessionCheck;

bool check_session(const std::wstring& openid, const std::wstring& openkey) {
    std::function<bool(const std::wstring&, const std::wstring&)> check;
    {
        std::lock_guard<std::mutex> lock(g_checkMutex);
        // Copied so that the check runs without the lock; a replacement set meanwhile counts from
        // the next call.
        check = g_sessionCheck;
    }
    if (check) return check(openid, openkey);
    return Venlark_LoginAuth::CheckQQGameSession(openid, openkey);
}

// A port the client can reach: decimal 1 to 65535.
bool valid_port(const std::wstring& text) {
    // Five digits keep the value at 99999 or less, so it cannot overflow. 70000 passes the digit
    // loop and fails the range test, while 00080 counts as 80.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

channel_sdk_interface* channel_sdk_qqgame::GetInstance() {
    return channel_sdk_singleton<channel_sdk_qqgame>();
}

channel_sdk_qqgame::Identity channel_sdk_qqgame::identity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return identity_;
}

// The returned pointer keeps the client alive for the caller even when another thread takes it out
// of the holder and stops it meanwhile.
std::shared_ptr<game_websocket_client> channel_sdk_qqgame::link() const {
    std::lock_guard<std::mutex> lock(holder().mutex);
    return holder().link;
}

bool channel_sdk_qqgame::link_up() const {
    auto current = link();
    return current && current->is_open();
}

bool channel_sdk_qqgame::send(const Json& frame, const std::string& shown,
                              std::function<void()> on_unsent) {
    auto current = link();
    if (!current) return false;
    return current->send_text(VenlarkJson::dump(frame), shown, std::move(on_unsent));
}

int channel_sdk_qqgame::Channel_Init() {
    EnumWindowRecord record;
    record.processId = venlark_platform_current_process_id();
    venlark_platform_enum_windows(&find_process_window_proc, reinterpret_cast<intptr_t>(&record));
    window_.store(record.window);

    Identity next;
    next.appId = venlark::settings::QqAppId.get();
    (void)venlark::settings::QqAppKey.get();  // read with app_id; the hall needs no key from us
    next.pf = venlark::settings::QqPf.get();

    command_line_args args;
    next.openid = args.get_value(L"id");
    next.openkey = args.get_value(L"key");
    next.pfkey = args.get_value(L"pfkey");
    next.port = args.get_value(L"port");
    if (next.openid.empty() || next.openkey.empty() || next.pfkey.empty() ||
        !valid_port(next.port)) {
        Log(kLogError, L"error",
            L"进程启动参数错误,命令行格式和数据不符合要求（参见文档说明），请将程序终止!！");
        // An earlier start's link does not outlive a failed one.
        if (auto old = holder().take()) old->stop();
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        identity_ = std::move(next);
    }
    start_ws();
    return 0;
}

void channel_sdk_qqgame::start_ws() {
    if (auto old = holder().take()) old->stop();
    const Identity id = identity();
    auto client = std::make_shared<game_websocket_client>();
    // The callbacks hold a bare this and so rely on the adapter never being destroyed. The client
    // enters the holder only after this call, so link() does not return it any earlier.
    client->start_websocket(
        id.openid, id.port, [this](bool opened) { on_ws_connect(opened); },
        [this](const std::string& text) { on_ws_recieve(text); }, [this] { on_ws_broken(); });
    std::shared_ptr<game_websocket_client> replaced;
    {
        std::lock_guard<std::mutex> lock(holder().mutex);
        replaced = std::exchange(holder().link, client);
    }
    if (replaced) replaced->stop();  // a start that raced this one
}

int channel_sdk_qqgame::Channel_Release() {
    if (auto old = holder().take()) old->stop();
    return 0;
}

void channel_sdk_qqgame::on_ws_connect(bool opened) {
    down_count_.store(0);
    Log(kLogNormal, L"trace", L"on_ws_connect,与QQ大厅的websocket连接操作已返回,结果为:{}", opened);
}

void channel_sdk_qqgame::on_ws_recieve(const std::string& text) {
    const std::wstring wide = DataHelper::Utf8ToWide(text);
    Log(kLogNormal, L"trace", L"on_ws_recieve,收到QQ大厅发来的指令,data={}",
        DataHelper::MaskJsonForLog(wide));
    callback_channel_spreads_result(L"receive_qqgame_cmd", wide);
}

void channel_sdk_qqgame::on_ws_broken() {
    Log(kLogNormal, L"trace", L"on_ws_broken,与QQ大厅的websocket连接断开了");
}

void channel_sdk_qqgame::send_exit_notice() {
    const std::wstring text =
        LocaleRes::getErrorCodeText(L"18", L"与QQ大厅的连接已断开游戏将退出,请重新从大厅打开游戏");
    // The game gets code 18 and this one text whether the link or the session check gave out.
    invoke_game_slot(&VenlarkSDKInitStruct::onExitNotice, 18, text);
}

int channel_sdk_qqgame::Channel_OnTick(bool, int64_t now) {
    // With the flag off nothing advances, neither the down count nor the session timer.
    if (!mSdkActLogEnabled.load()) return 0;
    if (!link_up()) {
        if (last_down_ms_ == 0) last_down_ms_ = now;
        // The comparison is strict. With one tick a second and the first down tick at 1000, the
        // count rises at 12000, 23000 and 34000, and the tick that makes it 3 also sends the
        // notice.
        if (last_down_ms_ + kDownPeriodMs < now) {
            last_down_ms_ = now;
            down_count_.fetch_add(1);
        }
        if (down_count_.load() < kDownPeriodsBeforeExit) return 0;
        send_exit_notice();
        return 0;
    }
    if (now <= next_check_ms_) return 0;
    // The first tick with the link up only sets the timer, so the first session check comes half
    // an hour later.
    if (next_check_ms_ == 0) {
        next_check_ms_ = now + kSessionCheckPeriodMs;
        return 0;
    }
    const Identity id = identity();
    if (check_session(id.openid, id.openkey)) {
        next_check_ms_ = now + kSessionCheckPeriodMs;
        check_failures_ = 0;
        return 0;
    }
    next_check_ms_ = now + kSessionRetryMs;
    // Failed checks are retried after 30 seconds, so the fourth failure in a row comes about 90
    // seconds after the first. A single success sets the count back to 0.
    if (++check_failures_ >= kFailedChecksBeforeExit) send_exit_notice();
    return 0;
}

int channel_sdk_qqgame::Channel_Login(int) {
    const Identity id = identity();
    {
        // The four values are set under one lock so that another holder of it cannot see a mix of
        // two logins. The identity was copied before, so the two mutexes are not nested, and the
        // lock ends before loginCheck starts.
        std::lock_guard<std::mutex> lock(Venlark_LoginAuth::accountRequestMutex());
        thirdLoginParamMap.set(L"openid", id.openid);
        thirdLoginParamMap.set(L"openkey", id.openkey);
        thirdLoginParamMap.set(L"pfkey", id.pfkey);
        thirdLoginParamMap.set(L"pf", id.pf);
    }
    Venlark_Statics::loginCheck(L"0532");
    return 0;
}

int channel_sdk_qqgame::Channel_Logout(int) {
    return channel_shared_logout_notice();
}

void channel_sdk_qqgame::Channel_GoCenter() {
    channel_shared_log_no_user_center();
}

void channel_sdk_qqgame::Channel_SwitchAccount() {
    channel_shared_log_no_account_switch();
}

void channel_sdk_qqgame::EnterServiceQuestion() {
    channel_shared_service_page();
}

void channel_sdk_qqgame::reset_for_testing() {
    if (auto old = holder().take()) old->stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        identity_ = Identity();
    }
    window_.store(0);
    down_count_.store(0);
    last_down_ms_ = 0;
    next_check_ms_ = 0;
    check_failures_ = 0;
}

void venlark_testing::reset_qqgame_channel() {
    static_cast<channel_sdk_qqgame*>(channel_sdk_qqgame::GetInstance())->reset_for_testing();
}

void venlark_testing::set_qqgame_session_check(
    std::function<bool(const std::wstring&, const std::wstring&)> check) {
    std::lock_guard<std::mutex> lock(g_checkMutex);
    g_sessionCheck = std::move(check);
}
