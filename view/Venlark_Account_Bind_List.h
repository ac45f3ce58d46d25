// The account bind list: which other platforms' accounts and which e-mail account the
// logged-in user has bound, as the account pages and the publisher's channels hand it on.
#pragma once

#include <string>

// Any thread. Compact JSON {"data":{"binddingInfo":{...}},"desc":"ok","reset":"1000",
// "status":"0"} from a copy of the user record. Throws when a binding record's
// "binddingPlatformId" is not a text.
std::wstring build_account_bind_list();
