// The QQ game hall channel. The hall starts the game with the player's identity and the port of
// its local websocket server on the command line; the adapter keeps a link to that server, sends
// pay and extension commands over it, passes the hall's messages to the game, logs the player in
// through the login check, and tells the game to exit when the hall or the session goes away.
//
// Threads: Channel_Init and the link callbacks on the thread that called Venlark_Init (the
// callbacks only while it pumps its messages); Channel_OnTick on the heartbeat thread; Login on
// background_update; Pay and SetSpecialAttributes on a pool worker; Pay_Prepare, Spreads and
// ExitGame on the game's thread; Release on the quitting thread. The hall identity is guarded by
// the adapter's mutex, the watchdog's fields belong to the heartbeat thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channels/channel_sdk_interface.h"
#include "platform/PlatformWindows.h"

class game_websocket_client;

class channel_sdk_qqgame : public channel_sdk_interface {
  public:
    static channel_sdk_interface* GetInstance();

    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool inCountdown, int64_t nowMillis) override;
    int Channel_Init() override;
    int Channel_Release() override;
    int Channel_Login(int loginFlag) override;
    int Channel_LoginEx(const wchar_t*) override { return -1; }
    int Channel_Logout(int flag) override;
    int Channel_ExitGame() override;
    void Channel_GoCenter() override;
    void Channel_SwitchAccount() override;
    int Channel_Pay_Prepare(Venlark_Pay_Context* context, Json jsonParams) override;
    int Channel_Pay(Venlark_Pay_Context* context) override;
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    bool Channel_SetSpecialAttributes(Json orderData) override;
    int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* jsonExtendParams) override;
    void EnterServiceQuestion() override;

    // The link's callbacks, on the thread that started it.
    void on_ws_connect(bool opened);
    void on_ws_recieve(const std::string& text);
    void on_ws_broken();

    struct Identity {
        std::wstring pf, openid, openkey, pfkey, port, appId;
    };
    Identity identity() const;

    void reset_for_testing();

  protected:
    ~channel_sdk_qqgame() = default;

  private:
    // Replaces the link: the old one is stopped (its poll thread joined) before the new opens.
    void start_ws();
    std::shared_ptr<game_websocket_client> link() const;
    bool link_up() const;
    // Sends a frame when the link is open; false when it is not. `on_unsent` as in
    // game_websocket_client::send_text.
    bool send(const Json& frame, const std::string& shown,
              std::function<void()> on_unsent = nullptr);
    void send_exit_notice();

    mutable std::mutex mutex_;
    Identity identity_;
    std::atomic<VpWindow> window_{0};

    // The watchdog's, on the heartbeat thread; down_count is reset by on_ws_connect.
    std::atomic<int32_t> down_count_{0};
    int64_t last_down_ms_ = 0;
    int64_t next_check_ms_ = 0;
    int32_t check_failures_ = 0;
};

namespace venlark_testing {
// Replaces the session check the watchdog runs; null restores the platform request.
void set_qqgame_session_check(
    std::function<bool(const std::wstring& openid, const std::wstring& openkey)> check);
// Back to the state at load: no identity, no link (stopped), watchdog counters at 0.
void reset_qqgame_channel();
}  // namespace venlark_testing
