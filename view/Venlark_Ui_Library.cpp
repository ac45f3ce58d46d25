#include "view/Venlark_Ui_Library.h"

#include <atomic>
#include <mutex>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"
#include "platform/PlatformLoader.h"
#include "view/Venlark_Open_Pages.h"

namespace {

std::atomic<show_login_browser_fn> g_showLoginBrowser{nullptr};

std::mutex& loadMutex() {
    static std::mutex mutex;
    return mutex;
}

// Under loadMutex: loads the library and looks the function up; `error` says why not.
show_login_browser_fn load_function(std::string& error) {
    void* library = venlark::platform::load_library(
        kUiLibraryName, reinterpret_cast<const void*>(&Venlark_Ui_Library::function), &error);
    if (library == nullptr) return nullptr;
    auto fn = reinterpret_cast<show_login_browser_fn>(
        venlark::platform::library_function(library, kShowLoginBrowserName));
    // The library handle is given back when the function is missing, so repeated failed attempts
    // do not pile up loads.
    if (fn == nullptr) {
        error = std::string(kShowLoginBrowserName) + " not found";
        venlark::platform::free_library(library);
    }
    return fn;
}

}  // namespace

show_login_browser_fn Venlark_Ui_Library::function() {
    if (show_login_browser_fn fn = g_showLoginBrowser.load(std::memory_order_acquire)) return fn;
    std::string error;
    show_login_browser_fn fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(loadMutex());
        // Checked again under the lock: another thread may have stored the function while this one
        // waited.
        fn = g_showLoginBrowser.load(std::memory_order_acquire);
        if (fn == nullptr) {
            fn = load_function(error);
            if (fn != nullptr) g_showLoginBrowser.store(fn, std::memory_order_release);
        }
    }
    if (fn == nullptr) {
        LogA(kLogError, "info", "show_login_browser,{} cannot be loaded,{}", kUiLibraryName, error);
    }
    return fn;
}

bool Venlark_Ui_Library::show_login_browser(sdk_ui_callback_ptr callback, const std::wstring& url,
                                            const std::wstring& language) {
    if (!callback) return false;
    show_login_browser_fn fn = function();
    if (fn == nullptr) return false;  // `callback` ends here, running its cleanup
    const std::u16string urlText = DataHelper::WideToUtf16(url);
    const std::u16string languageText = DataHelper::WideToUtf16(language);
    // Known before the call: the UI library may end the page before show_login_browser returns.
    Venlark_Open_Pages::opened(callback.get());
    fn(callback.release(), urlText.c_str(), languageText.c_str());
    return true;
}

void venlark_testing::forget_ui_library() {
    std::lock_guard<std::mutex> lock(loadMutex());
    g_showLoginBrowser.store(nullptr);
}
