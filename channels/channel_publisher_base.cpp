#include "channels/channel_publisher_base.h"

#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "platform/Platform.h"
#include "view/Venlark_Account_Bind_List.h"
#include "view/Venlark_User_Center.h"

void channel_publisher_base::log_failure(const wchar_t* operation, int line,
                                         const std::string& message) const {
    Log(kLogError, L"info", L"{}::{} at line {},exception,e={}", name_, operation, line,
        DataHelper::Utf8ToWide(message));
}

int channel_publisher_base::Channel_Logout(int) {
    return guarded(L"Channel_Logout", __LINE__, [] { Venlark_Statics::Logout(); }) ? 0 : -1;
}

void channel_publisher_base::Channel_GoCenter() {
    guarded(L"Channel_GoCenter", __LINE__, [] { open_user_center_page(); });
}

void channel_publisher_base::Channel_SwitchAccount() {
    guarded(L"Channel_SwitchAccount", __LINE__, [] { open_switch_account_page(); });
}

int channel_publisher_base::Venlark_Channel_Spreads(const wchar_t* key,
                                                    const wchar_t* jsonExtendParams) {
    int result = -1;
    guarded(L"Venlark_Channel_Spreads", __LINE__, [&] {
        if (key == nullptr || jsonExtendParams == nullptr) {
            Log(kLogError, L"info",
                L"{}::Venlark_Channel_Spreads,invalid params,key and "
                L"jsonExtendParams must not null",
                name_);
            result = 0;
            return;
        }
        const std::wstring keyText = key;
        if (DataHelper::ToLower(keyText) != L"get_account_bind_list") return;
        callback_channel_spreads_result(keyText, build_account_bind_list());
        result = 0;
    });
    return result;
}

void channel_publisher_base::EnterServiceQuestion() {
    channel_shared_service_page();
}

void channel_publisher_base::open_pay_page(const std::wstring& url,
                                           const Venlark_Pay_Context* context) const {
    const std::string address = DataHelper::WideToUtf8(url);
    if (!address.empty() && venlark::platform::open_url_in_browser(address)) return;
    Log(kLogError, L"VenlarkSDK", L"{}::Channel_Pay,the pay page did not open,url={}", name_,
        DataHelper::MaskUrlForLog(url));
    channel_report_pay_not_opened(context);
}
