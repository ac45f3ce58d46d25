// The API entries that take JSON arguments or open a web page (the table's slots 24 to 29).
// Each runs on the game's calling thread, returns at once and lets nothing escape.
#pragma once

#include <initializer_list>
#include <string>

#include "include/venlark_sdk.h"

namespace venlark_api {

void Open_Web_Browser(const VenlarkChar* url, const VenlarkChar* windowParamJson,
                      const VenlarkChar* httpHeaderJson);
// The channel's answer: -1 without a channel or a form login, -2 when it threw.
int Venlark_LoginEx(const VenlarkChar* json);
// 0 started, -1 refused or failed.
int Venlark_Register(const VenlarkChar* json_str);
int IdentityAuthentication(const VenlarkChar* json_str);
// 0 started; the text is only logged.
int GetPROTOCOL(const VenlarkChar* text);
// 0 stored, -1 refused or failed.
int ConfirmationProtocol(const VenlarkChar* json_str);

// A JSON object text from the game for a log line, by the library's one masking rule; any text
// that is not an object shows as "******" alone.
std::wstring masked_for_log(const std::wstring& text);

}  // namespace venlark_api
