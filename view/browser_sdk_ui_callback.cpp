#include "view/browser_sdk_ui_callback.h"

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "view/Venlark_Open_Pages.h"

const sdk_ui_callback_ops browser_sdk_ui_callback::kOps = {
    &browser_sdk_ui_callback::release,
    &browser_sdk_ui_callback::log,
    &browser_sdk_ui_callback::js_call_native,
    &browser_sdk_ui_callback::js_send_native,
};

sdk_ui_callback_ptr browser_sdk_ui_callback::create(int32_t baseWidth, int32_t baseHeight,
                                                    unsigned int dpi) {
    sdk_ui_callback_ptr callback(new browser_sdk_ui_callback{});
    callback->ops = &kOps;
    callback->width = Venlark_Web_Bridge::scale(baseWidth, dpi);
    callback->height = Venlark_Web_Bridge::scale(baseHeight, dpi);
    callback->sub_process_path = kept_cef_sub_process();
    return callback;
}

void browser_sdk_ui_callback::release(sdk_ui_callback* self) {
    Venlark_Open_Pages::ended(self);
    delete static_cast<browser_sdk_ui_callback*>(self);
}

void browser_sdk_ui_callback::log(sdk_ui_callback*, const char16_t* tag, const char16_t* text) {
    if (tag == nullptr || text == nullptr) return;
    try {
        // The page's text goes in as an argument, so braces in it are not read as format fields.
        Log(kLogNormal, DataHelper::FromGameText(tag), L"{0}", DataHelper::FromGameText(text));
    } catch (...) {
    }
}

// The page actions (js_call_native, js_send_native) are in browser_sdk_ui_callback_actions.cpp.
