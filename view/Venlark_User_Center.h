// The page openers: the account pages of the publisher's login channels and the generic page
// with extra data (customer service). Each call opens a new window through the UI library and
// keeps nothing; when the UI library cannot be loaded nothing is shown and the call returns.
// They run on the thread of the API call that led to them (the game's) and return when the UI
// library's show_login_browser returns. The language is the current mLocaleName: the account
// pages' addresses carry it as "&language=", and it is the UI library's language argument.
#pragma once

#include <map>
#include <string>

void open_user_center_page();
void open_switch_account_page();

// Shows `url` unchanged, with `params` as the page's extra JSON (an object of strings).
void open_sdk_web_page(const std::wstring& url, const std::map<std::wstring, std::wstring>& params);
