// What the publisher's two login channels (quick login and the game-drawn login) share: the
// plain slots, logout, the account pages, the extension command, the catch line of their
// operations and the pay page in the browser. Each channel adds its own login and pay.
//
// Threads: Channel_Logout on background_update, the rest of the shared slots on the game's
// calling thread. No state of its own, so no lock.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "channels/channel_sdk_interface.h"
#include "channels/channel_shared_bodies.h"
#include "core/Venlark_Guard.h"

class channel_publisher_base : public channel_sdk_interface {
  public:
    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    int Channel_Init() override { return 0; }
    int Channel_Release() override { return 0; }
    // The logout report (slot 9); 0, or -1.
    int Channel_Logout(int flag) override;
    int Channel_ExitGame() override { return -1; }
    void Channel_GoCenter() override;
    void Channel_SwitchAccount() override;
    int Channel_Pay_Prepare(Venlark_Pay_Context*, Json) override { return 0; }
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    bool Channel_SetSpecialAttributes(Json) override { return true; }
    // "get_account_bind_list" (any letter case) answers the bind list through slot 15 under
    // the key as passed and gives 0; any other key -1; a null key or JSON text the "invalid
    // params" line and 0.
    int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* jsonExtendParams) override;
    void EnterServiceQuestion() override;

  protected:
    // `name` is the channel's registered name, which its lines carry ("channel_quick_login").
    explicit channel_publisher_base(const wchar_t* name) : name_(name) {}
    ~channel_publisher_base() = default;

    // Runs `body`; whatever it throws is logged as "<name>::<operation> at line <line>,
    // exception,e=<message>" (level 0, tag "info"). False when it threw. Caller's thread.
    template <typename Body>
    bool guarded(const wchar_t* operation, int line, Body&& body) const {
        const std::optional<std::string> failure = failure_of(std::forward<Body>(body));
        if (failure) log_failure(operation, line, *failure);
        return !failure;
    }
    void log_failure(const wchar_t* operation, int line, const std::string& message) const;

    // Pool worker of the pay flow. Opens `url` in the system browser. Only http(s) addresses
    // reach the opener; an empty address, or one the opener refuses, reports pay result 106 so
    // that the game is not left waiting.
    void open_pay_page(const std::wstring& url, const Venlark_Pay_Context* context) const;

    // Pool worker of the pay flow: `body` is a Channel_Pay; one that throws (an order whose
    // address is not text) opened no page: the catch line, then pay result 106. 0, or -1.
    template <typename Body>
    int guarded_pay(int line, const Venlark_Pay_Context* context, Body&& body) const {
        if (guarded(L"Channel_Pay", line, std::forward<Body>(body))) return 0;
        channel_report_pay_not_opened(context);
        return -1;
    }

  private:
    const wchar_t* name_;
    std::wstring unusedText_;
    std::map<std::wstring, std::wstring> unusedMap_;
};
