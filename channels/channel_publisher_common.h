// What the two publisher's login channels (quick login and the game-drawn login) share: the
// catch line of their operations, the extension command and the pay page in the browser.
#pragma once

#include <exception>
#include <string>

struct Venlark_Pay_Context;

// Logs "<operation> at line <line>,exception,e=<message>" (level 0, tag "info").
void publisher_log_exception(const wchar_t* operation, int line, const std::exception& e);

// Game's thread. "get_account_bind_list" (any letter case) answers the bind list through
// slot 15 under the key as passed and gives 0; any other key -1; a null key or JSON text the
// "invalid params" line and 0. `owner` names the channel in the lines.
int publisher_channel_spreads(const wchar_t* owner, const wchar_t* key,
                              const wchar_t* jsonExtendParams);

// Pool worker of the pay flow. Opens `url` in the system browser. Only http(s) addresses reach
// the opener; an empty address, or one the opener refuses, reports pay result 106 so that the
// game is not left waiting.
void publisher_open_pay_page(const wchar_t* owner, const std::wstring& url,
                             const Venlark_Pay_Context* context);

// Pool worker of the pay flow: the catch of a Channel_Pay that opened no page (an order whose
// address is not text): the exception line of publisher_log_exception, then pay result 106.
// Answers -1.
int publisher_pay_failed(const wchar_t* operation, int line, const std::exception& e,
                         const Venlark_Pay_Context* context);
