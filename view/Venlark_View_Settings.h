// Settings of the web pages: the publisher's account-page addresses. A typed view of the
// registry (core/Venlark_Settings.h), which holds their sdk.cfg keys "UserCenterPageUrl" and
// "SwitchAccountPageUrl" and their placeholder defaults.
#pragma once

#include <string>

struct Venlark_View_Settings {
    // Ends with "?" and has no query of its own: "&language=..." follows the question mark.
    std::wstring userCenterPageUrl;
    // Carries the query "type=2", which "&language=..." follows.
    std::wstring switchAccountPageUrl;
};

// A copy of the values in force; any thread.
Venlark_View_Settings getViewSettings();
// The settings as built in.
Venlark_View_Settings defaultViewSettings();
