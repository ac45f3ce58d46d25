// Settings of the web pages: the publisher's account-page addresses, the sdk.cfg keys
// "UserCenterPageUrl" and "SwitchAccountPageUrl". Placeholder defaults live in
// Venlark_View_Settings.cpp only.
#pragma once

#include <string>

struct Venlark_View_Settings {
    // Ends with "?" and has no query of its own: "&language=..." follows the question mark.
    std::wstring userCenterPageUrl;
    // Carries the query "type=2", which "&language=..." follows.
    std::wstring switchAccountPageUrl;
};

// A copy of the current settings, each replaced by its sdk.cfg value when the file gave one; any
// thread.
Venlark_View_Settings getViewSettings();
// Replaces the settings; the start-up (and tests) call it before pages open. Any thread.
void setViewSettings(Venlark_View_Settings settings);
// The settings as built in.
Venlark_View_Settings defaultViewSettings();
