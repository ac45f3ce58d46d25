// The SDK's side of the page objects handed to the UI library: the generic object's slots, the
// window size rule, and the endings shared by every page object.
#pragma once

#include <cstdint>
#include <memory>

#include "account/sdk_ui_records.h"

// Ends a page object that was never handed over, through its own slot 0.
struct sdk_ui_callback_end {
    void operator()(sdk_ui_callback* callback) const noexcept;
};
// A page object the SDK still owns; handing it to the UI library releases the pointer.
using sdk_ui_callback_ptr = std::unique_ptr<sdk_ui_callback, sdk_ui_callback_end>;

class Venlark_Web_Bridge {
  public:
    // The generic object's table (customer-service page, Open_Web_Browser).
    static const sdk_ui_callback_ops kCallbackOps;

    // Any thread: the DPI pages are sized for, GetDpiForWindow of the desktop when the system
    // has it, else 96.
    static unsigned int screen_dpi();
    // base x dpi / 96 in integer arithmetic, truncated toward zero.
    static int32_t scale(int32_t base, unsigned int dpi);

    // Calling thread: a new generic object, every field zero but the size (scaled from the base
    // size at `dpi`), `web_page`, `parent_window` and `sub_process_path` (the kept copy of
    // mCefSubProcess).
    static sdk_ui_callback_ptr create_callback(int32_t baseWidth, int32_t baseHeight,
                                               unsigned int dpi, uint8_t webPage,
                                               void* parentWindow);

    // The generic object's slots, on the UI library's threads. Slot 0 runs `cleanup` when set
    // (then clears it) and frees the object; slot 1 does nothing; slot 2 answers code 0 with no
    // text when the request has `reply`, then releases it; slot 3 releases the request.
    static void release(sdk_ui_callback* self);
    static void log(sdk_ui_callback* self, const char16_t* tag, const char16_t* text);
    static void js_call_native(sdk_ui_callback* self, sdk_ui_request* request);
    static void js_send_native(sdk_ui_callback* self, sdk_ui_request* request);
};

// Any thread: answers code 1 with {"desc":"ok","reset":"1000","status":"0"} when the request has
// `reply`, then releases it in every case.
void reply_page_ok(sdk_ui_request* request);

// The customer-service page's cleanup: frees `extra_json` when set and sets it to null.
void free_page_extra_json(sdk_ui_callback* callback);
