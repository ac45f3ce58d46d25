// The account pages' object (user center, account switch). Same layout as the generic object;
// only its table differs.
#pragma once

#include "view/Venlark_Web_Bridge.h"

struct browser_sdk_ui_callback : sdk_ui_callback {
    static const sdk_ui_callback_ops kOps;

    // Calling thread: a new account-page object, every field zero but the table, the size
    // (scaled from the base size at `dpi`) and `sub_process_path` (the kept copy of
    // mCefSubProcess). No cleanup.
    static sdk_ui_callback_ptr create(int32_t baseWidth, int32_t baseHeight, unsigned int dpi);

    // Slots, on the UI library's threads. Slot 0 frees the object; slot 1 logs the text at
    // level 2 under the page's tag when both are given.
    static void release(sdk_ui_callback* self);
    static void log(sdk_ui_callback* self, const char16_t* tag, const char16_t* text);
    // The page actions: "get_page_data" is answered here; the other actions start requests
    // that take the call over and answer it from their results (a login by open id on this
    // thread, everything else on a pool worker). A call that nothing takes over gets the base
    // ending (code 0 with no text, then release); google's actions then close the window, the
    // last thing done with the object. A message is released unanswered. Once quit began a
    // call is released unanswered and starts nothing.
    static void js_call_native(sdk_ui_callback* self, sdk_ui_request* request);
    static void js_send_native(sdk_ui_callback* self, sdk_ui_request* request);
};

static_assert(sizeof(browser_sdk_ui_callback) == sizeof(sdk_ui_callback));
static_assert(std::is_standard_layout_v<browser_sdk_ui_callback>);
