// How a channel platform's login becomes the publisher's login check.
#pragma once

#include <map>
#include <string>

// Any thread (the channel's login, or the platform's callback thread). Writes `params` into
// thirdLoginParamMap under the account-request mutex (entries are replaced, never removed),
// releases it, then starts the login check for `platformCode`; its outcome reaches the game
// through the login reports. Throws what starting the check throws (a stopped pool).
void channel_start_login_check(const std::wstring& platformCode,
                               const std::map<std::wstring, std::wstring>& params);
