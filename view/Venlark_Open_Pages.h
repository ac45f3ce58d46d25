// The page objects this library handed to the UI library and that the UI library has not ended
// yet. Quit closes them and waits a bounded time for the UI library to end each one; a page that
// is still out then keeps the library mapped, since the UI library will call its slots later.
#pragma once

#include <chrono>
#include <cstddef>

#include "account/sdk_ui_records.h"

class Venlark_Open_Pages {
  public:
    // Opener's thread, just before show_login_browser: `page` is the UI library's from now on.
    static void opened(sdk_ui_callback* page);
    // The page's slot 0, on the UI library's thread, before the object is freed. A page that was
    // never handed over is not known and is ignored.
    static void ended(sdk_ui_callback* page);

    // Quit's thread: sends "close" to every open page whose window took its command; returns
    // how many pages are open.
    static size_t close_all();
    // Quit's thread: waits until every page ended or `deadline` passed. A page still open then
    // keeps the library loaded and is named in the quit's report. Returns how many are open.
    static size_t wait_all_ended(std::chrono::steady_clock::time_point deadline);

    static size_t count();
};
