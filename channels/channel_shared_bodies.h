// The operation bodies that several channel adapters share.
#pragma once

#include "core/Venlark_Json.h"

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

// Game's thread: opens the customer-service page with the client-information block as the
// page's data. Returns when the UI library's call returns.
void channel_shared_service_page();
