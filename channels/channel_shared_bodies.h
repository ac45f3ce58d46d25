// The operation bodies that several channel adapters share.
#pragma once

#include <optional>
#include <string>

#include "core/Venlark_Guard.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"

struct Venlark_Pay_Context;

// Any thread (the logout task's): the game's onLogout (slot 9) when the table and the slot are
// set. Clears no user state. Answers 0.
int channel_shared_logout_notice();

// Game's thread: the "not supported by this channel" lines of GoCenter and SwitchAccount
// (level 2, tag "trace"); nothing else.
void channel_shared_log_no_user_center();
void channel_shared_log_no_account_switch();

// Pool worker (the pay flow): the callback-address test of the Lenovo and QQ game hall
// channels. True only for an order whose "lenovo_callback_url" is a non-empty text; a value
// of another type throws (the forwarder answers false).
bool channel_shared_callback_address_test(const Json& orderData);

// Pool worker (the pay flow): a pay that opened no page reports pay result 106 with the
// product id (empty without a context), so that the game is not left waiting.
void channel_report_pay_not_opened(const Venlark_Pay_Context* context);

// Pool worker (the pay flow): runs a channel's pay body and answers what it answers. One that
// throws (an order or a setting that cannot be read) opened no page: the exception's message
// is logged (level 0, no tag), pay result 106 reported, and the answer is -1.
template <typename Pay>
int channel_guarded_pay(const Venlark_Pay_Context* context, Pay&& pay) {
    int result = -1;
    const std::optional<std::string> failure = failure_of([&] { result = pay(); });
    if (!failure) return result;
    LogTextA(kLogError, "{}", *failure);
    channel_report_pay_not_opened(context);
    return -1;
}

// Game's thread: opens the customer-service page with the client-information block as the
// page's data. Returns when the UI library's call returns.
void channel_shared_service_page();
