#include "net/GetHttpData.h"

#include <map>
#include <mutex>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "net/InitInfo.h"
#include "net/RequestParamMaps.h"
#include "net/Venlark_Go_Http.h"
#include "net/Venlark_Net_Hooks.h"
#include "net/Venlark_Net_Settings.h"

namespace {

// Where a code is posted. Entry, Core, Heartbeat and Billing are InitInfo's base URLs.
enum class UrlRule {
    InitList,           // the init-URL list entry at request_num modulo its length
    Entry,              // ucenterEntryUrl
    EntryUser,          // ucenterEntryUrl + user-center path
    Core,               // ucenterCoreUrl
    CoreV2EntryUserV1,  // version 2: Core; others: EntryUser
    Heartbeat,          // ucenterHeartbeatUrl
    Billing,            // bcenterUrl + billing path
    BillingOrTest,      // as Billing, or the test billing endpoint while LocalMode is set
    BillingOrderQuery,  // bcenterUrl + "/webOffical/main.do"
    AgreementEndpoint,  // the agreement-version endpoint
};

enum class Envelope { Des, AesV2, Plain };
enum class ReplyForm { DesUnwrapped, AesUnwrapped, AsReceived };

template <std::wstring (GetHttpData::*Builder)()>
std::wstring plainBuilder(GetHttpData& worker, const GetDataRequest*) {
    return (worker.*Builder)();
}

template <std::wstring (GetHttpData::*Builder)(const GetDataRequest*)>
std::wstring recordBuilder(GetHttpData& worker, const GetDataRequest* request) {
    return (worker.*Builder)(request);
}

template <wchar_t Type>
std::wstring heartbeatBuilder(GetHttpData& worker, const GetDataRequest*) {
    return worker.ReqData_heartbeat(std::wstring(1, Type));
}

struct Route {
    UrlRule url;
    GetHttpData::BodyBuilder version2;  // null: none under version 2 (QUICK_LOGIN)
    GetHttpData::BodyBuilder other;
};

// Every code the worker understands, with its body builder under version 2 and under the
// other versions. A null builder sends nothing. Built when the library loads: a table made at
// its first use would be destroyed at a process exit before the stop that joins the workers
// still reading it.
const std::map<int, Route> kRoutes = {
    {INIT,
     {UrlRule::InitList, &plainBuilder<&GetHttpData::ReqData_init>,
      &plainBuilder<&GetHttpData::ReqData_init_0015>}},
    {SDK_UPGRADE,
     {UrlRule::EntryUser, &plainBuilder<&GetHttpData::ReqData_sdkUpgrade>,
      &plainBuilder<&GetHttpData::ReqData_sdkUpgrade>}},
    {GET_CHARGE_INFO,
     {UrlRule::BillingOrTest, &recordBuilder<&GetHttpData::ReqData_charge>,
      &recordBuilder<&GetHttpData::ReqData_charge>}},
    {GIFT_EXCHANGE,
     {UrlRule::Billing, &plainBuilder<&GetHttpData::ReqData_giftExchange>,
      &plainBuilder<&GetHttpData::ReqData_giftExchange>}},
    {ORDER_QUERY,
     {UrlRule::BillingOrderQuery, &plainBuilder<&GetHttpData::ReqData_orderQuery>,
      &plainBuilder<&GetHttpData::ReqData_orderQuery>}},
    {USER_ROLE_INFO,
     {UrlRule::CoreV2EntryUserV1, &plainBuilder<&GetHttpData::ReqData_userRoleInfo>,
      &plainBuilder<&GetHttpData::ReqData_userRoleInfo_0020>}},
    {AGREEMENT_VERSION,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_agreementVersion>,
      &plainBuilder<&GetHttpData::ReqData_agreementVersion>}},
    {THIRD_CHECK_REALNAME_LIMIT,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_thirdCheckRealnameLimit>,
      &plainBuilder<&GetHttpData::ReqData_thirdCheckRealnameLimit>}},
    {THIRD_HIDDEN_LOGIN,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_thirdHiddenLogin>,
      &plainBuilder<&GetHttpData::ReqData_thirdHiddenLogin>}},
    {HEARTBEAT,
     {UrlRule::Heartbeat, &heartbeatBuilder<'1'>,
      &plainBuilder<&GetHttpData::ReqData_heartbeat_v1>}},
    {HEARTBEAT_TYPE0, {UrlRule::Heartbeat, &heartbeatBuilder<'0'>, &heartbeatBuilder<'0'>}},
    {CREATE_RANDOM_DEVICE_ID,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_createRandomDeviceId>,
      &plainBuilder<&GetHttpData::ReqData_createRandomDeviceId>}},
    {LOGIN,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_login>,
      &plainBuilder<&GetHttpData::ReqData_login>}},
    {PHONE_ONE_CLICK_LOGIN,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_phoneOneClickLogin>,
      &plainBuilder<&GetHttpData::ReqData_phoneOneClickLogin>}},
    {TOKEN_LOGIN,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_tokenLogin>,
      &plainBuilder<&GetHttpData::ReqData_tokenLogin>}},
    {SPEEDY_LOGIN,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_speedyLogin>,
      &recordBuilder<&GetHttpData::ReqData_speedyLogin_0003>}},
    {USER_NAME_REGISTER,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_userNameRegister>,
      &plainBuilder<&GetHttpData::ReqData_userNameRegister>}},
    {SEND_LOGIN_VERIFY_CODE,
     {UrlRule::Core, &plainBuilder<&GetHttpData::ReqData_sendLoginVerifyCode>,
      &plainBuilder<&GetHttpData::ReqData_sendLoginVerifyCode>}},
    {VERIFY_CODE_LOGIN,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_verifyCodeLogin>,
      &plainBuilder<&GetHttpData::ReqData_verifyCodeLogin>}},
    {FORGET_PWD_GET_USER_INFO,
     {UrlRule::Core, &plainBuilder<&GetHttpData::ReqData_forgetPwdGetUserInfo>,
      &plainBuilder<&GetHttpData::ReqData_forgetPwdGetUserInfo>}},
    {SEND_RESET_PWD_VERIFY_CODE,
     {UrlRule::Core, &plainBuilder<&GetHttpData::ReqData_sendResetPwdVerifyCode>,
      &plainBuilder<&GetHttpData::ReqData_sendResetPwdVerifyCode>}},
    {FORGET_PWD_RESET_PWD,
     {UrlRule::Core, &plainBuilder<&GetHttpData::ReqData_forgetPwdResetPwd>,
      &plainBuilder<&GetHttpData::ReqData_forgetPwdResetPwd>}},
    {FORGET_PWD_VALIDATE_VERIFY_CODE,
     {UrlRule::Core, &plainBuilder<&GetHttpData::ReqData_forgetPwdValidateVerifyCode>,
      &plainBuilder<&GetHttpData::ReqData_forgetPwdValidateVerifyCode>}},
    {IDENTITY_AUTH,
     {UrlRule::Core, &recordBuilder<&GetHttpData::ReqData_identityAuth>,
      &recordBuilder<&GetHttpData::ReqData_identityAuth>}},
    {ACTIVATE_USER,
     {UrlRule::Entry, &plainBuilder<&GetHttpData::ReqData_activateUser>,
      &plainBuilder<&GetHttpData::ReqData_activateUser>}},
    {QUERY_AGREEMENT_VERSION,
     {UrlRule::AgreementEndpoint, &plainBuilder<&GetHttpData::ReqData_agreementVersionForm>,
      &plainBuilder<&GetHttpData::ReqData_agreementVersionForm>}},
    {QUICK_LOGIN,
     {UrlRule::EntryUser, nullptr, &recordBuilder<&GetHttpData::ReqData_quickLogin_0003>}},
    {QUICK_LOGIN_BIND,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_quickLoginBind>,
      &recordBuilder<&GetHttpData::ReqData_quickLoginBind>}},
    {QUICK_LOGIN_BY_OPEN_ID,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_quickLoginByOpenId>,
      &recordBuilder<&GetHttpData::ReqData_quickLoginByOpenId>}},
    {GET_DEVICE_UNIQUE_ID,
     {UrlRule::EntryUser, &plainBuilder<&GetHttpData::ReqData_getDeviceUniqueId>,
      &plainBuilder<&GetHttpData::ReqData_getDeviceUniqueId>}},
    {INTERFACE_0064,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_0064>,
      &recordBuilder<&GetHttpData::ReqData_0064>}},
    {QUICK_LOGIN_UNBIND,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_quickLoginUnbind>,
      &recordBuilder<&GetHttpData::ReqData_quickLoginUnbind>}},
    {EMAIL_SEND_VERIFY_CODE,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_emailSendVerifyCode>,
      &recordBuilder<&GetHttpData::ReqData_emailSendVerifyCode>}},
    {QUICK_LOGIN_EMAIL_BIND,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_quickLoginEmailBind>,
      &recordBuilder<&GetHttpData::ReqData_quickLoginEmailBind>}},
    {QUICK_LOGIN_EMAIL_UNBIND,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_quickLoginEmailUnbind>,
      &recordBuilder<&GetHttpData::ReqData_quickLoginEmailUnbind>}},
    {QUICK_LOGIN_BY_EMAIL_ACCOUNT,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_quickLoginByEmailAccount>,
      &recordBuilder<&GetHttpData::ReqData_quickLoginByEmailAccount>}},
    {EMAIL_MODIFY_PASSWORD,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_emailModifyPassword>,
      &recordBuilder<&GetHttpData::ReqData_emailModifyPassword>}},
    {REQUEST_WEB_AUTH_URL,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_requestWebAuthUrl>,
      &recordBuilder<&GetHttpData::ReqData_requestWebAuthUrl>}},
    {START_REQUEST_WEB_AUTH,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_startRequestWebAuth>,
      &recordBuilder<&GetHttpData::ReqData_startRequestWebAuth>}},
    {QQGAME_LOGIN_CHECK,
     {UrlRule::EntryUser, &recordBuilder<&GetHttpData::ReqData_qqgameLoginCheck>,
      &recordBuilder<&GetHttpData::ReqData_qqgameLoginCheck>}},
};

const std::map<int, Route>& routes() {
    return kRoutes;
}

Envelope envelopeFor(int code, bool version2) {
    if (code == QUERY_AGREEMENT_VERSION) return Envelope::Plain;
    if (version2) {
        if (code == GET_CHARGE_INFO || code == GIFT_EXCHANGE || code == ORDER_QUERY) {
            return Envelope::Des;
        }
        return Envelope::AesV2;
    }
    return Envelope::Des;
}

ReplyForm replyFormFor(int code, bool version2) {
    switch (envelopeFor(code, version2)) {
        case Envelope::Plain:
            return ReplyForm::AsReceived;
        case Envelope::AesV2:
            return ReplyForm::AesUnwrapped;
        case Envelope::Des:
            return !version2 && code == HEARTBEAT ? ReplyForm::AsReceived : ReplyForm::DesUnwrapped;
    }
    return ReplyForm::AsReceived;
}

std::wstring urlFor(UrlRule rule, const GetDataRequest* request, bool version2) {
    const InitInfo& info = mSdkContext.mInitInfo();
    switch (rule) {
        case UrlRule::InitList: {
            const std::vector<std::wstring> urls = current_init_config().initUrls;
            if (urls.empty()) return std::wstring();
            const long long count = static_cast<long long>(urls.size());
            const long long tryNumber = request != nullptr ? request->request_num : 0;
            return urls[static_cast<size_t>(((tryNumber % count) + count) % count)];
        }
        case UrlRule::Entry:
            return info.getUcenterEntryUrl();
        case UrlRule::EntryUser:
            return info.getUcenterEntryUrl() + mUserCenterPath;
        case UrlRule::Core:
            return info.getUcenterCoreUrl();
        case UrlRule::CoreV2EntryUserV1:
            return version2 ? info.getUcenterCoreUrl()
                            : info.getUcenterEntryUrl() + mUserCenterPath;
        case UrlRule::Heartbeat:
            return info.getUcenterHeartbeatUrl();
        case UrlRule::Billing:
            return info.getBcenterUrl() + mBillingPath;
        case UrlRule::BillingOrTest:
            if (mLocalMode != 0) return getNetSettings().testBillingUrl;
            return info.getBcenterUrl() + mBillingPath;
        case UrlRule::BillingOrderQuery:
            return info.getBcenterUrl() + L"/webOffical/main.do";
        case UrlRule::AgreementEndpoint:
            return getNetSettings().agreementVersionUrl;
    }
    return std::wstring();
}

std::mutex testBuildersMutex;
std::map<int, std::function<std::wstring(const GetDataRequest*)>> testBuilders;

bool testBuilder(int code, const GetDataRequest* request, std::wstring& body) {
    std::function<std::wstring(const GetDataRequest*)> builder;
    {
        std::lock_guard<std::mutex> lock(testBuildersMutex);
        auto it = testBuilders.find(code);
        if (it == testBuilders.end()) return false;
        builder = it->second;
    }
    body = builder(request);
    return true;
}

}  // namespace

void GetHttpData::setBodyBuilderForTesting(
    int code, std::function<std::wstring(const GetDataRequest*)> builder) {
    std::lock_guard<std::mutex> lock(testBuildersMutex);
    if (builder) {
        testBuilders[code] = std::move(builder);
    } else {
        testBuilders.erase(code);
    }
}

void GetHttpData::clearBodyBuildersForTesting() {
    std::lock_guard<std::mutex> lock(testBuildersMutex);
    testBuilders.clear();
}

std::wstring GetHttpData::sendReqData(int code, GetDataRequest* request) {
    const bool version2 = PlatformInterfaceVersion.get() == 2;
    auto route = routes().find(code);
    if (route == routes().end()) return std::wstring();
    if (code == QUICK_LOGIN && version2) return L"invalid operation";

    const std::wstring url = urlFor(route->second.url, request, version2);
    std::wstring body;
    bool built = false;
    built = testBuilder(code, request, body);
    if (!built) {
        BodyBuilder builder = version2 ? route->second.version2 : route->second.other;
        if (builder == nullptr) return std::wstring();
        body = builder(*this, request);
    }
    if (body.empty()) return std::wstring();

    const Envelope envelope = envelopeFor(code, version2);
    // The reply is opened with the keys the request was sealed with.
    const SessionKeyPair keys = current_session_keys();
    std::wstring form;
    if (envelope == Envelope::Plain) {
        form = body;
    } else {
        const std::string utf8 = DataHelper::WideToUtf8(body);
        std::string wrapped = envelope == Envelope::Des
                                  ? wrapDesForm(utf8, keys)
                                  : wrapAesV2(utf8, std::to_string(current_time_millis()));
        // A body that cannot be sealed is not sent at all.
        if (wrapped.empty()) return std::wstring();
        form = DataHelper::Utf8ToWide(wrapped);
    }

    std::map<std::wstring, std::wstring> headers;
    if (code != QUERY_AGREEMENT_VERSION) headers = client_info_headers();
    Venlark_Go_Http http;
    std::wstring reply = http.go_http(url, form, true, headers);
    if (reply.empty()) return std::wstring();

    try {
        switch (replyFormFor(code, version2)) {
            case ReplyForm::DesUnwrapped:
                return unwrapDes(reply, keys);
            case ReplyForm::AesUnwrapped:
                return unwrapAesV2(reply);
            case ReplyForm::AsReceived:
                return reply;
        }
    } catch (const std::exception&) {
        // A reply that cannot be unwrapped is no reply.
    }
    return std::wstring();
}
