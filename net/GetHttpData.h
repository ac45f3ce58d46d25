// The request worker: one object per Venlark_GetData::getdata call, on the caller's thread.
// It picks the URL and body builder of a request code, wraps the body in the envelope the
// configured PlatformInterfaceVersion selects, posts it with the client-information headers
// and unwraps the reply. It keeps nothing between calls and takes no lock of its own.
#pragma once

#include <string>

#include "net/GetDataRequest.h"

struct SessionKeyPair;

#include <functional>

class GetHttpData {
  public:
    // The reply, unwrapped; "" when there is no builder, no URL, no body or no reply;
    // "invalid operation" for QUICK_LOGIN under version 2. May throw std::exception.
    std::wstring sendReqData(int code, GetDataRequest* request);

    // A body builder; `request` may be null and then reads as empty.
    using BodyBuilder = std::wstring (*)(GetHttpData& worker, const GetDataRequest* request);

    // INIT bodies.
    std::wstring ReqData_init();
    std::wstring ReqData_init_0015();
    std::wstring buildNetSourceInfo();

    // The configuration's serviceId, channelId, deviceGroupId and localeId, joined.
    static std::wstring pCode();

    // User-center bodies: {"service", "sessionId", ...}.
    std::wstring ReqData_sdkUpgrade();
    std::wstring ReqData_userRoleInfo();
    std::wstring ReqData_agreementVersion();
    std::wstring ReqData_thirdCheckRealnameLimit();
    std::wstring ReqData_thirdHiddenLogin();
    // heartbeatType: "1" for HEARTBEAT, "0" for HEARTBEAT_TYPE0.
    std::wstring ReqData_heartbeat(const std::wstring& heartbeatType);
    std::wstring ReqData_createRandomDeviceId();
    // Takes the password out of requestParamMap.
    std::wstring ReqData_login();
    std::wstring ReqData_phoneOneClickLogin();
    std::wstring ReqData_tokenLogin();
    std::wstring ReqData_speedyLogin();
    // Takes the password out of requestParamMap.
    std::wstring ReqData_userNameRegister();
    std::wstring ReqData_sendLoginVerifyCode();
    std::wstring ReqData_verifyCodeLogin();
    std::wstring ReqData_forgetPwdGetUserInfo();
    std::wstring ReqData_sendResetPwdVerifyCode();
    // Takes the new password out of requestParamMap.
    std::wstring ReqData_forgetPwdResetPwd();
    std::wstring ReqData_forgetPwdValidateVerifyCode();
    std::wstring ReqData_identityAuth(const GetDataRequest* request);
    std::wstring ReqData_activateUser();
    // "pCode=" and pCode, no JSON.
    std::wstring ReqData_agreementVersionForm();

    // Interface-id bodies: {"interfaceId", ...} and the request's own parameters.
    std::wstring ReqData_userRoleInfo_0020();
    std::wstring ReqData_heartbeat_v1();
    std::wstring ReqData_speedyLogin_0003(const GetDataRequest* request);
    std::wstring ReqData_quickLogin_0003(const GetDataRequest* request);
    std::wstring ReqData_quickLoginBind(const GetDataRequest* request);
    std::wstring ReqData_quickLoginByOpenId(const GetDataRequest* request);
    std::wstring ReqData_getDeviceUniqueId();
    std::wstring ReqData_0064(const GetDataRequest* request);
    std::wstring ReqData_quickLoginUnbind(const GetDataRequest* request);
    std::wstring ReqData_emailSendVerifyCode(const GetDataRequest* request);
    std::wstring ReqData_quickLoginEmailBind(const GetDataRequest* request);
    std::wstring ReqData_quickLoginEmailUnbind(const GetDataRequest* request);
    std::wstring ReqData_quickLoginByEmailAccount(const GetDataRequest* request);
    std::wstring ReqData_emailModifyPassword(const GetDataRequest* request);
    std::wstring ReqData_requestWebAuthUrl(const GetDataRequest* request);
    std::wstring ReqData_startRequestWebAuth(const GetDataRequest* request);
    std::wstring ReqData_qqgameLoginCheck(const GetDataRequest* request);

    // Billing bodies: {"common", "options"}.
    std::wstring ReqData_charge(const GetDataRequest* request);  // the record is not read
    std::wstring ReqData_giftExchange();
    std::wstring ReqData_orderQuery();
    // The "common" object of the charge (kind 1) and gift (kind 2) bodies; a failure is
    // logged and the members set before it are kept. `tokenId` comes from the body's own
    // snapshot of the user, so the head names the same user as the options.
    static Json ReqData_head(int kind, const std::wstring& tokenId);
    static std::wstring valueOrMinusOne(const std::wstring& value);
    static std::wstring moveOut(std::wstring value);

    // Envelope pieces. Narrow strings carry bytes.
    static std::string aesEncryptHex(const std::string& plain, const std::string& key,
                                     const std::string& iv);
    static std::string aesDecryptHex(const std::string& hex, const std::string& key,
                                     const std::string& iv);
    // 16 characters of the request-key alphabet, from a cryptographic random source.
    static std::string createRequestKey();
    // 8 characters of the session-key alphabet, from a cryptographic random source.
    static std::string createSessionKey();
    // The 16-byte key shared with the platform (a setting).
    static std::string createMasterKey();

    // "jsonStr={}&dk={}" under `keys`; "" when the body cannot be encrypted.
    static std::string wrapDesForm(const std::string& utf8Body, const SessionKeyPair& keys);
    // "2.{}.{}.{}" with a fresh request key; "" when any part cannot be encrypted.
    static std::string wrapAesV2(const std::string& utf8Body, const std::string& timeMillis);
    // The reply text without the zero padding of its last block. AES: "" when a part is
    // missing or empty, or the key or body part holds no hexadecimal. A text that decrypts to
    // noise (a key the platform does not share) is logged at level 0 and passed on.
    static std::wstring unwrapDes(const std::wstring& reply, const SessionKeyPair& keys);
    static std::wstring unwrapAesV2(const std::wstring& reply);
    // The decrypted text with its padding removed; logs when it is noise.
    static std::wstring opened(std::wstring text);

    // Stands in for the builder of `code` (all versions); an empty function removes it.
    static void setBodyBuilderForTesting(
        int code, std::function<std::wstring(const GetDataRequest*)> builder);
    static void clearBodyBuildersForTesting();
};

// Game's thread, start-up: draws a session key and makes its "dk" from it, as one pair.
void venlark_draw_session_key();
