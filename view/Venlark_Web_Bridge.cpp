#include "view/Venlark_Web_Bridge.h"

#include "account/Venlark_Page_Request.h"
#include "core/Venlark_Globals.h"
#include "view/Venlark_Open_Pages.h"

const sdk_ui_callback_ops Venlark_Web_Bridge::kCallbackOps = {
    &Venlark_Web_Bridge::release,
    &Venlark_Web_Bridge::log,
    &Venlark_Web_Bridge::js_call_native,
    &Venlark_Web_Bridge::js_send_native,
};

void sdk_ui_callback_end::operator()(sdk_ui_callback* callback) const noexcept {
    if (callback != nullptr && callback->ops != nullptr && callback->ops->release != nullptr) {
        callback->ops->release(callback);
    }
}

unsigned int Venlark_Web_Bridge::screen_dpi() {
    GetDpiForWindowFn getDpi = mGetDpiForWindow.load();
    if (getDpi == nullptr) return 96;
    // The stand-in has one DPI for every window, the desktop's among them: null stands for it.
    unsigned int dpi = getDpi(nullptr);
    return dpi == 0 ? 96 : dpi;
}

// For example, 532 at 120 DPI gives 532 x 120 / 96 = 665, and at 100 DPI 554.16 becomes 554. The
// 64-bit product keeps a large base from overflowing before the division.
int32_t Venlark_Web_Bridge::scale(int32_t base, unsigned int dpi) {
    return static_cast<int32_t>(static_cast<int64_t>(base) * dpi / 96);
}

sdk_ui_callback_ptr Venlark_Web_Bridge::create_callback(int32_t baseWidth, int32_t baseHeight,
                                                        unsigned int dpi, uint8_t webPage,
                                                        void* parentWindow) {
    sdk_ui_callback_ptr callback(new sdk_ui_callback{});
    // Set before anything that may throw: the owning pointer ends the object through this table,
    // and with a null `ops` it would free nothing.
    callback->ops = &kCallbackOps;
    callback->width = scale(baseWidth, dpi);
    callback->height = scale(baseHeight, dpi);
    callback->web_page = webPage;
    callback->parent_window = parentWindow;
    callback->sub_process_path = kept_cef_sub_process();
    return callback;
}

void Venlark_Web_Bridge::release(sdk_ui_callback* self) {
    if (self == nullptr) return;
    Venlark_Open_Pages::ended(self);
    if (auto cleanup = self->cleanup) {
        self->cleanup = nullptr;
        cleanup(self);
    }
    delete self;
}

void Venlark_Web_Bridge::log(sdk_ui_callback*, const char16_t*, const char16_t*) {}

void Venlark_Web_Bridge::js_call_native(sdk_ui_callback*, sdk_ui_request* request) {
    Venlark_Page_Request call(request);
    // Exceptions stop here instead of reaching the UI library; `call` still releases the request
    // afterwards.
    try {
        call.replyEmpty();
    } catch (...) {
    }
}

void Venlark_Web_Bridge::js_send_native(sdk_ui_callback*, sdk_ui_request* request) {
    Venlark_Page_Request message(request);
}

void reply_page_ok(sdk_ui_request* request) {
    Venlark_Page_Request call(request);
    try {
        call.replyJson(LR"({"desc":"ok","reset":"1000","status":"0"})");
    } catch (...) {
    }
}

void free_page_extra_json(sdk_ui_callback* callback) {
    if (callback == nullptr || callback->extra_json == nullptr) return;
    delete[] callback->extra_json;
    callback->extra_json = nullptr;
}
