// The publisher's UI library, reached through its one function show_login_browser. The library
// is loaded through the platform loader on the first call that finds it, and then stays loaded
// for the process, as a delay-loaded import does.
#pragma once

#include <string>

#include "view/Venlark_Web_Bridge.h"

class Venlark_Ui_Library {
  public:
    // Any thread: show_login_browser, loaded once; null (logged) while the library or its
    // function cannot be loaded, and a later call tries again.
    static show_login_browser_fn function();

    // Calling thread (an opener's): hands the object and the texts to show_login_browser. The
    // object is the UI library's from then on, and is counted among the open pages until its
    // slot 0 runs. When the UI library cannot be loaded, the object is ended at once through its
    // slot 0 (which runs its cleanup) and the result is false.
    // Returns when show_login_browser returns, which may be when the window closes.
    static bool show_login_browser(sdk_ui_callback_ptr callback, const std::wstring& url,
                                   const std::wstring& language);
};

namespace venlark_testing {
// Forgets the loaded function, so that the next call loads again (a test seam). The library itself
// stays loaded.
void forget_ui_library();
}  // namespace venlark_testing
