// The account bind list: which other platforms' accounts and which e-mail account are linked
// to the logged-in user, as the account pages and the channels' "get_account_bind_list" show it.
#pragma once

#include <string>

// Any thread (the UI library's, the game's). The list as compact JSON, from copies of the
// user's binding list and e-mail account taken together under mAccountStateMutex. Throws
// std::runtime_error when a binding record's "binddingPlatformId" is not a text.
std::wstring build_account_bind_list();
