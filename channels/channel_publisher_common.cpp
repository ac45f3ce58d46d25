#include "channels/channel_publisher_common.h"

#include "channels/channel_shared_bodies.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "platform/Platform.h"
#include "view/Venlark_Account_Bind_List.h"

void publisher_log_exception(const wchar_t* operation, int line, const std::exception& e) {
    Log(kLogError, L"info", L"{} at line {},exception,e={}", operation, line,
        DataHelper::Utf8ToWide(exception_message(e)));
}

int publisher_channel_spreads(const wchar_t* owner, const wchar_t* key,
                              const wchar_t* jsonExtendParams) {
    // Tested before the copy below, because building a std::wstring from null is undefined.
    if (key == nullptr || jsonExtendParams == nullptr) {
        Log(kLogError, L"info",
            L"{}::Venlark_Channel_Spreads,invalid params,key and "
            L"jsonExtendParams must not null",
            owner);
        return 0;
    }
    const std::wstring keyText = key;
    if (DataHelper::ToLower(keyText) != L"get_account_bind_list") return -1;
    callback_channel_spreads_result(keyText, build_account_bind_list());
    return 0;
}

void publisher_open_pay_page(const wchar_t* owner, const std::wstring& url,
                             const Venlark_Pay_Context* context) {
    const std::string address = DataHelper::WideToUtf8(url);
    if (!address.empty() && venlark::platform::open_url_in_browser(address)) return;
    Log(kLogError, L"VenlarkSDK", L"{}::Channel_Pay,the pay page did not open,url={}", owner,
        DataHelper::MaskUrlForLog(url));
    channel_report_pay_not_opened(context);
}

int publisher_pay_failed(const wchar_t* operation, int line, const std::exception& e,
                         const Venlark_Pay_Context* context) {
    publisher_log_exception(operation, line, e);
    channel_report_pay_not_opened(context);
    return -1;
}
