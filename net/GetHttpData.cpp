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

// How the body is sealed: Des with the session keys, AesV2 with the current time in milliseconds,
// Plain not at all.
enum class Envelope { Des, AesV2, Plain };
// How the reply is opened. It is kept apart from Envelope because a sealed request can have a
// reply that is read as it came: HEARTBEAT outside version 2.
enum class ReplyForm { DesUnwrapped, AesUnwrapped, AsReceived };

// Turns a member function without arguments into a free function of the table's builder signature.
// The member is a template argument, so each one gets its own function and no state has to be
// stored; the request is ignored.
template <std::wstring (GetHttpData::*Builder)()>
std::wstring plainBuilder(GetHttpData& worker, const GetDataRequest*) {
    return (worker.*Builder)();
}

// The same for members that need the caller's record. The pointer is passed on unchecked, so a
// null request reaches the builder as null.
template <std::wstring (GetHttpData::*Builder)(const GetDataRequest*)>
std::wstring recordBuilder(GetHttpData& worker, const GetDataRequest* request) {
    return (worker.*Builder)(request);
}

// Fixes the heartbeat type at compile time, so that one member function serves two table entries;
// the character becomes a string of length one.
template <wchar_t Type>
std::wstring heartbeatBuilder(GetHttpData& worker, const GetDataRequest*) {
    return worker.ReqData_heartbeat(std::wstring(1, Type));
}

// How a code goes out under one interface version: its body, the envelope that seals it and
// how its reply is opened.
struct Sending {
    GetHttpData::BodyBuilder body;  // null: nothing is sent, the caller gets `unsent`
    Envelope envelope;
    ReplyForm reply;
    const wchar_t* unsent;
};

constexpr Sending des(GetHttpData::BodyBuilder body) {
    return {body, Envelope::Des, ReplyForm::DesUnwrapped, L""};
}
// Sealed, but its reply goes back to the caller exactly as it came.
constexpr Sending desRepliedAsReceived(GetHttpData::BodyBuilder body) {
    return {body, Envelope::Des, ReplyForm::AsReceived, L""};
}
constexpr Sending aes(GetHttpData::BodyBuilder body) {
    return {body, Envelope::AesV2, ReplyForm::AesUnwrapped, L""};
}
constexpr Sending plain(GetHttpData::BodyBuilder body) {
    return {body, Envelope::Plain, ReplyForm::AsReceived, L""};
}
constexpr Sending refused(const wchar_t* answer) {
    return {nullptr, Envelope::Plain, ReplyForm::AsReceived, answer};
}

// Whether the client-information block goes with the request.
enum class Headers { ClientInfo, None };

struct Route {
    UrlRule url;
    Headers headers;
    Sending version2;
    Sending other;  // every other interface version
};

// Every code the worker understands, each with the whole of how it is sent. Built when the
// library loads: a table made at its first use would be destroyed at a process exit before the
// stop that joins the workers still reading it.
const std::map<int, Route> kRoutes = {
    {INIT,
     {UrlRule::InitList, Headers::ClientInfo, aes(&plainBuilder<&GetHttpData::ReqData_init>),
      des(&plainBuilder<&GetHttpData::ReqData_init_0015>)}},
    {SDK_UPGRADE,
     {UrlRule::EntryUser, Headers::ClientInfo, aes(&plainBuilder<&GetHttpData::ReqData_sdkUpgrade>),
      des(&plainBuilder<&GetHttpData::ReqData_sdkUpgrade>)}},
    {GET_CHARGE_INFO,
     {UrlRule::BillingOrTest, Headers::ClientInfo,
      des(&recordBuilder<&GetHttpData::ReqData_charge>),
      des(&recordBuilder<&GetHttpData::ReqData_charge>)}},
    {GIFT_EXCHANGE,
     {UrlRule::Billing, Headers::ClientInfo, des(&plainBuilder<&GetHttpData::ReqData_giftExchange>),
      des(&plainBuilder<&GetHttpData::ReqData_giftExchange>)}},
    {ORDER_QUERY,
     {UrlRule::BillingOrderQuery, Headers::ClientInfo,
      des(&plainBuilder<&GetHttpData::ReqData_orderQuery>),
      des(&plainBuilder<&GetHttpData::ReqData_orderQuery>)}},
    {USER_ROLE_INFO,
     {UrlRule::CoreV2EntryUserV1, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_userRoleInfo>),
      des(&plainBuilder<&GetHttpData::ReqData_userRoleInfo_0020>)}},
    {AGREEMENT_VERSION,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_agreementVersion>),
      des(&plainBuilder<&GetHttpData::ReqData_agreementVersion>)}},
    {THIRD_CHECK_REALNAME_LIMIT,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_thirdCheckRealnameLimit>),
      des(&plainBuilder<&GetHttpData::ReqData_thirdCheckRealnameLimit>)}},
    {THIRD_HIDDEN_LOGIN,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_thirdHiddenLogin>),
      des(&plainBuilder<&GetHttpData::ReqData_thirdHiddenLogin>)}},
    {HEARTBEAT,
     {UrlRule::Heartbeat, Headers::ClientInfo, aes(&heartbeatBuilder<'1'>),
      desRepliedAsReceived(&plainBuilder<&GetHttpData::ReqData_heartbeat_v1>)}},
    {HEARTBEAT_TYPE0,
     {UrlRule::Heartbeat, Headers::ClientInfo, aes(&heartbeatBuilder<'0'>),
      des(&heartbeatBuilder<'0'>)}},
    {CREATE_RANDOM_DEVICE_ID,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_createRandomDeviceId>),
      des(&plainBuilder<&GetHttpData::ReqData_createRandomDeviceId>)}},
    {LOGIN,
     {UrlRule::Entry, Headers::ClientInfo, aes(&plainBuilder<&GetHttpData::ReqData_login>),
      des(&plainBuilder<&GetHttpData::ReqData_login>)}},
    {PHONE_ONE_CLICK_LOGIN,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_phoneOneClickLogin>),
      des(&plainBuilder<&GetHttpData::ReqData_phoneOneClickLogin>)}},
    {TOKEN_LOGIN,
     {UrlRule::Entry, Headers::ClientInfo, aes(&plainBuilder<&GetHttpData::ReqData_tokenLogin>),
      des(&plainBuilder<&GetHttpData::ReqData_tokenLogin>)}},
    {SPEEDY_LOGIN,
     {UrlRule::Entry, Headers::ClientInfo, aes(&plainBuilder<&GetHttpData::ReqData_speedyLogin>),
      des(&recordBuilder<&GetHttpData::ReqData_speedyLogin_0003>)}},
    {USER_NAME_REGISTER,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_userNameRegister>),
      des(&plainBuilder<&GetHttpData::ReqData_userNameRegister>)}},
    {SEND_LOGIN_VERIFY_CODE,
     {UrlRule::Core, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_sendLoginVerifyCode>),
      des(&plainBuilder<&GetHttpData::ReqData_sendLoginVerifyCode>)}},
    {VERIFY_CODE_LOGIN,
     {UrlRule::Entry, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_verifyCodeLogin>),
      des(&plainBuilder<&GetHttpData::ReqData_verifyCodeLogin>)}},
    {FORGET_PWD_GET_USER_INFO,
     {UrlRule::Core, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_forgetPwdGetUserInfo>),
      des(&plainBuilder<&GetHttpData::ReqData_forgetPwdGetUserInfo>)}},
    {SEND_RESET_PWD_VERIFY_CODE,
     {UrlRule::Core, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_sendResetPwdVerifyCode>),
      des(&plainBuilder<&GetHttpData::ReqData_sendResetPwdVerifyCode>)}},
    {FORGET_PWD_RESET_PWD,
     {UrlRule::Core, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_forgetPwdResetPwd>),
      des(&plainBuilder<&GetHttpData::ReqData_forgetPwdResetPwd>)}},
    {FORGET_PWD_VALIDATE_VERIFY_CODE,
     {UrlRule::Core, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_forgetPwdValidateVerifyCode>),
      des(&plainBuilder<&GetHttpData::ReqData_forgetPwdValidateVerifyCode>)}},
    {IDENTITY_AUTH,
     {UrlRule::Core, Headers::ClientInfo, aes(&recordBuilder<&GetHttpData::ReqData_identityAuth>),
      des(&recordBuilder<&GetHttpData::ReqData_identityAuth>)}},
    {ACTIVATE_USER,
     {UrlRule::Entry, Headers::ClientInfo, aes(&plainBuilder<&GetHttpData::ReqData_activateUser>),
      des(&plainBuilder<&GetHttpData::ReqData_activateUser>)}},
    {QUERY_AGREEMENT_VERSION,
     {UrlRule::AgreementEndpoint, Headers::None,
      plain(&plainBuilder<&GetHttpData::ReqData_agreementVersionForm>),
      plain(&plainBuilder<&GetHttpData::ReqData_agreementVersionForm>)}},
    {QUICK_LOGIN,
     {UrlRule::EntryUser, Headers::ClientInfo, refused(L"invalid operation"),
      des(&recordBuilder<&GetHttpData::ReqData_quickLogin_0003>)}},
    {QUICK_LOGIN_BIND,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_quickLoginBind>),
      des(&recordBuilder<&GetHttpData::ReqData_quickLoginBind>)}},
    {QUICK_LOGIN_BY_OPEN_ID,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_quickLoginByOpenId>),
      des(&recordBuilder<&GetHttpData::ReqData_quickLoginByOpenId>)}},
    {GET_DEVICE_UNIQUE_ID,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&plainBuilder<&GetHttpData::ReqData_getDeviceUniqueId>),
      des(&plainBuilder<&GetHttpData::ReqData_getDeviceUniqueId>)}},
    {INTERFACE_0064,
     {UrlRule::EntryUser, Headers::ClientInfo, aes(&recordBuilder<&GetHttpData::ReqData_0064>),
      des(&recordBuilder<&GetHttpData::ReqData_0064>)}},
    {QUICK_LOGIN_UNBIND,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_quickLoginUnbind>),
      des(&recordBuilder<&GetHttpData::ReqData_quickLoginUnbind>)}},
    {EMAIL_SEND_VERIFY_CODE,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_emailSendVerifyCode>),
      des(&recordBuilder<&GetHttpData::ReqData_emailSendVerifyCode>)}},
    {QUICK_LOGIN_EMAIL_BIND,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_quickLoginEmailBind>),
      des(&recordBuilder<&GetHttpData::ReqData_quickLoginEmailBind>)}},
    {QUICK_LOGIN_EMAIL_UNBIND,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_quickLoginEmailUnbind>),
      des(&recordBuilder<&GetHttpData::ReqData_quickLoginEmailUnbind>)}},
    {QUICK_LOGIN_BY_EMAIL_ACCOUNT,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_quickLoginByEmailAccount>),
      des(&recordBuilder<&GetHttpData::ReqData_quickLoginByEmailAccount>)}},
    {EMAIL_MODIFY_PASSWORD,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_emailModifyPassword>),
      des(&recordBuilder<&GetHttpData::ReqData_emailModifyPassword>)}},
    {REQUEST_WEB_AUTH_URL,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_requestWebAuthUrl>),
      des(&recordBuilder<&GetHttpData::ReqData_requestWebAuthUrl>)}},
    {START_REQUEST_WEB_AUTH,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_startRequestWebAuth>),
      des(&recordBuilder<&GetHttpData::ReqData_startRequestWebAuth>)}},
    {QQGAME_LOGIN_CHECK,
     {UrlRule::EntryUser, Headers::ClientInfo,
      aes(&recordBuilder<&GetHttpData::ReqData_qqgameLoginCheck>),
      des(&recordBuilder<&GetHttpData::ReqData_qqgameLoginCheck>)}},
};

const std::map<int, Route>& routes() {
    return kRoutes;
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
        // An empty function removes the replacement, and the code goes back to the table's
        // builder.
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
    const Sending& sending = version2 ? route->second.version2 : route->second.other;
    if (sending.body == nullptr) return sending.unsent;

    const std::wstring url = urlFor(route->second.url, request, version2);
    std::wstring body;
    bool built = false;
    built = testBuilder(code, request, body);
    if (!built) body = sending.body(*this, request);
    if (body.empty()) return std::wstring();

    const Envelope envelope = sending.envelope;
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
    if (route->second.headers == Headers::ClientInfo) {
        headers = client_info_headers();
    }
    Venlark_Go_Http http;
    std::wstring reply = http.go_http(url, form, true, headers);
    if (reply.empty()) return std::wstring();

    try {
        switch (sending.reply) {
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
