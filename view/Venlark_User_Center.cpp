#include "view/Venlark_User_Center.h"

#include <fmt/xchar.h>

#include <cstring>

#include "core/DataHelper.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Json.h"
#include "view/Venlark_Ui_Library.h"
#include "view/Venlark_View_Settings.h"
#include "view/browser_sdk_ui_callback.h"

namespace {

constexpr int32_t kAccountPageWidth = 544;
constexpr int32_t kAccountPageHeight = 532;
constexpr int32_t kWebPageWidth = 600;
constexpr int32_t kWebPageHeight = 576;

void open_account_page(const std::wstring& pageUrl) {
    const std::wstring localeName = mLocaleName.get();
    sdk_ui_callback_ptr callback = browser_sdk_ui_callback::create(
        kAccountPageWidth, kAccountPageHeight, Venlark_Web_Bridge::screen_dpi());
    // The base address must already hold its question mark: one ending in "?type=2" becomes
    // "?type=2&language=" plus the locale name.
    const std::wstring url = fmt::format(L"{0}&language={1}", pageUrl, localeName);
    Venlark_Ui_Library::show_login_browser(std::move(callback), url, localeName);
}

char16_t* heap_copy(const std::u16string& text) {
    // Allocated with new[] because free_page_extra_json() ends it with delete[]; the extra unit
    // holds the terminating zero.
    auto* copy = new char16_t[text.size() + 1];
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return copy;
}

}  // namespace

void open_user_center_page() {
    open_account_page(getViewSettings().userCenterPageUrl);
}

void open_switch_account_page() {
    open_account_page(getViewSettings().switchAccountPageUrl);
}

void open_sdk_web_page(const std::wstring& url,
                       const std::map<std::wstring, std::wstring>& params) {
    sdk_ui_callback_ptr callback = Venlark_Web_Bridge::create_callback(
        kWebPageWidth, kWebPageHeight, Venlark_Web_Bridge::screen_dpi(), 1, nullptr);
    callback->cleanup = &free_page_extra_json;
    callback->extra_json =
        heap_copy(DataHelper::WideToUtf16(VenlarkJson::dump_wide(DataHelper::MapToJson(params))));
    Venlark_Ui_Library::show_login_browser(std::move(callback), url, mLocaleName.get());
}
