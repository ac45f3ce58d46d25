// Every request body through the worker and the local platform server: the server opens the
// envelope and the test compares the body as exact text. Then the rules the table cannot show:
// passwords leave the shared map, secrets never reach the log, channel parameters take their
// places in the bind body, and the partial bodies of a failed build.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Settings.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_GetData.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlatform.h"

using namespace venlark_test;

namespace {

// Sends request codes through Venlark_GetData::getdata to a local server and compares what arrives
// with exact expected text. Shared maps and models are seeded first, a row may add a per-call
// record, and the fixture's send() returns the one request the server saw, from which bodyOf()
// takes the opened JSON or the raw body. Builders read global state and some remove entries from
// it, so seeding has to be repeated before a request that needs the full set. The later tests
// change single entries of that state to show overriding, empty and failing input.
std::wstring wide(const std::string& text) {
    return DataHelper::Utf8ToWide(text);
}

// The quote and the backslash are there to force JSON escaping; the expected login bodies show
// both characters escaped.
const char* const kPassword = R"(p@ss"w\d)";
const char* const kIdNumber = "110101199001011234";
const char* const kToken = "TOK-abc";

// One request and what the server must receive. The path and body are plain pointers, so the text
// behind them has to outlive the table. The same code may appear twice with different versions or
// with and without a record, since either can change the body.
struct BodyCase {
    int code;
    int version;
    const char* path;
    // Fills the call's record; without it the call hands none.
    std::function<void(GetDataRequest&)> record;
    const char* body;
};

// This assigns the whole parameter map, so a row that needs more parameters must add them after
// the call or they are lost.
void emailRecord(GetDataRequest& r) {
    r.params = {{L"email", L"a@b.c"}};
}

// The usage is given both as a field of the record and as a text parameter. The extend object goes
// through jsonParams so that it arrives as nested JSON rather than as quoted text. Like
// emailRecord, this replaces the parameter map.
void webAuthRecord(GetDataRequest& r) {
    r.usage = L"bind";
    r.params = {{L"usage", L"bind"}, {L"thirdPlatformId", L"0330"}};
    r.jsonParams[L"extend"] = Json::object(
        {{"tokenId", kToken}, {"originalUserPlatformId", "0001"}, {"originalUserId", "U100"}});
}

const char* const kUser = "/uMember/userLoginMgr.do";

// The "/entry" part matches the entry address that SetUp puts into the init reply; the result is
// "/entry/uMember/userLoginMgr.do".
std::string entryUser() {
    return std::string("/entry") + kUser;
}

// The common head of the charge and gift bodies, without its interface number.
#define VENLARK_HEAD_BEFORE \
    R"("channelId":"C2","device":{"deviceUniqueId":"","idfa":"","mac":"0","phoneNum":"0"},"deviceGroupId":"G3",)"
// The head is split in two because body keys are in sorted order: interfaceId falls between
// deviceGroupId and localeId. A row places its own number between the halves, 0002 for the charge
// and 0008 for the gift, and the compiler joins the adjacent literals.
#define VENLARK_HEAD_AFTER \
    R"("localeId":"L4","serviceId":"S1","sessionId":"SESSION-1","tokenId":"TOK-abc")"

// Builds the table once and returns a reference to it. Expected bodies have sorted keys and no
// spaces, because the comparison is on text and not on parsed JSON.
const std::vector<BodyCase>& cases() {
    // Rows keep eu.c_str(), so this string must be static as well; a local one would leave
    // dangling pointers in the table after the first call.
    static const std::string eu = entryUser();
    static const std::vector<BodyCase> table = {
        {1001, 2, eu.c_str(), nullptr,
         R"({"gameVersion":"1.2.3","service":"kest.platform.ucenter.sdkUpgrade","sessionId":"SESSION-1"})"},
        {1002, 2, "/bill/gameClient/main.do", nullptr,
         R"({"common":{)" VENLARK_HEAD_BEFORE R"("interfaceId":"0002",)" VENLARK_HEAD_AFTER
         R"(},"options":{"chargeCash":"6","currencyType":"CNY","deliverUrl":"https://g/cb",)"
         R"("extendParams":"ext","gameClientVersion":"1.2.3","gameServerId":"SV2","gameType":"1",)"
         R"("language":"zh_cn","netGameExtendInfo":"30|-","orderCode":"OC",)"
         R"("pcParams":"{\"openid\":\"x\"}","propCount":"10","propId":"P1","propName":"10Gold",)"
         R"("roleId":"R9","roleName":"","sdkVersion":"5.0.1.110","uniqueCode":"UC","userAge":"18",)"
         R"("userId":"U100","verified":"true","virtualCoin":"-1","virtualCoinUnit":"-1"}})"},
        {1003, 2, "/bill/gameClient/main.do", nullptr,
         R"({"common":{)" VENLARK_HEAD_BEFORE R"("interfaceId":"0008",)" VENLARK_HEAD_AFTER
         R"(},"options":{"deliverUrl":"https://g/gift","extendParams":"ge","gameServerId":"SV",)"
         R"("gameServerName":"GS","gamecode":"GC","roleId":"R1","roleName":"角色","userId":"U100"}})"},
        {1004, 1, "/bill/webOffical/main.do", nullptr,
         R"({"common":{"interfaceId":"0003","netSource":"1","pCode":"S1C2G3L4"},"options":{"orderId":"O-77"}})"},
        {1005, 2, "/core", nullptr,
         R"({"pCode":"S1C2G3L4","roleId":"R1","roleName":"角色","serverId":"SV",)"
         R"("service":"kest.platform.ucenter.userRoleInfo","sessionId":"SESSION-1","userId":"U100"})"},
        {1005, 1, eu.c_str(), nullptr,
         R"({"channelId":"C2","deviceGroupId":"G3","interfaceId":"0020","localeId":"L4",)"
         R"("roleId":"R1","roleName":"角色","serverId":"SV","serviceId":"S1","userId":"U100"})"},
        {1006, 2, "/entry", nullptr,
         R"({"service":"kest.platform.ucenter.agreementVersion","sessionId":"SESSION-1"})"},
        {1007, 2, "/entry", nullptr,
         R"({"age":"","isAdult":"","isRealnameAuthed":"","platformId":"",)"
         R"("service":"kest.platform.ucenter.core.server.thirdCheckRealnameLimit","sessionId":"SESSION-1"})"},
        {1008, 2, "/entry", nullptr,
         R"({"activateTokenId":"","sdkParams":{"openid":"o1","openkey":"k1","pf":"pf1","pfkey":"pk1"},)"
         R"("service":"kest.platform.ucenter.thirdHiddenLogin","sessionId":"SESSION-1","userPlatformId":"0330"})"},
        {1009, 2, "/hb", nullptr,
         R"({"heartbeatType":"1","roleId":"R1","roleLevel":"30","roleName":"角色","roleVipLevel":"2",)"
         R"("serverId":"SV","service":"kest.platform.ucenter.heartbeat","sessionId":"SESSION-1","userId":"U100"})"},
        {1009, 1, "/hb", nullptr, R"({"tokenId":"TOK-abc"})"},
        {1010, 1, "/hb", nullptr,
         R"({"heartbeatType":"0","roleId":"R1","roleLevel":"30","roleName":"角色","roleVipLevel":"2",)"
         R"("serverId":"SV","service":"kest.platform.ucenter.heartbeat","sessionId":"SESSION-1","userId":"U100"})"},
        {1012, 2, "/entry", nullptr,
         R"({"service":"kest.platform.ucenter.createRandomDeviceId","sessionId":"SESSION-1"})"},
        {1014, 2, "/entry", nullptr,
         R"({"activateTokenId":"","loginName":"玩家","service":"kest.platform.ucenter.login",)"
         R"("sessionId":"SESSION-1","userPwd":"p@ss\"w\\d"})"},
        {1014, 1, "/entry", nullptr,
         R"({"activateTokenId":"","loginName":"玩家","service":"kest.platform.ucenter.login",)"
         R"("sessionId":"SESSION-1","userPwd":"p@ss\"w\\d"})"},
        {1015, 2, "/entry", nullptr,
         R"({"activateTokenId":"","service":"kest.platform.ucenter.phoneOneClickLogin",)"
         R"("sessionId":"SESSION-1","thirdId":"2701","thirdParams":{"a":[1],"b":2},"type":"0"})"},
        {1016, 2, "/entry", nullptr,
         R"({"loginToken":"PT","service":"kest.platform.ucenter.tokenLogin","sessionId":"SESSION-1"})"},
        {1017, 2, "/entry", nullptr,
         R"({"activateTokenId":"","deviceId":"MD","service":"kest.platform.ucenter.speedyLogin","sessionId":"SESSION-1"})"},
        {1017, 1, "/entry", nullptr,
         R"({"channelId":"C2","deviceGroupId":"G3","gameKey":"","interfaceId":"0003","localeId":"L4",)"
         R"("loginFlag":"10","serviceId":"S1","tokenId":""})"},
        {1018, 2, "/entry", nullptr,
         R"({"activateTokenId":"","service":"kest.platform.ucenter.userNameRegister",)"
         R"("sessionId":"SESSION-1","userName":"玩家","userPwd":"p@ss\"w\\d"})"},
        {1019, 2, "/core", nullptr,
         R"({"orderService":"kest.platform.ucenter.verifyCodeLogin","phone":"13900000000",)"
         R"("service":"kest.platform.ucenter.sendCommonPhoneVerifyCode","sessionId":"SESSION-1"})"},
        {1020, 2, "/entry", nullptr,
         R"({"activateTokenId":"","loginName":"13900000000","service":"kest.platform.ucenter.verifyCodeLogin",)"
         R"("sessionId":"SESSION-1","verifyCode":"VC"})"},
        {1021, 2, "/core", nullptr,
         R"({"service":"kest.platform.ucenter.forgetPwd.getUserInfo","sessionId":"SESSION-1","userName":"玩家"})"},
        {1022, 2, "/core", nullptr,
         R"({"orderService":"kest.platform.ucenter.forgetPwd.validatePhoneVerifyCode","phone":"13900000000",)"
         R"("service":"kest.platform.ucenter.sendCommonPhoneVerifyCode","sessionId":"SESSION-1"})"},
        {1023, 2, "/core", nullptr,
         R"({"newPwd":"NP","service":"kest.platform.ucenter.forgetPwd.resetPwd","sessionId":"SESSION-1","tokenId":"RT"})"},
        {1024, 2, "/core", nullptr,
         R"({"phoneVerifyCode":"PVC","service":"kest.platform.ucenter.forgetPwd.validatePhoneVerifyCode",)"
         R"("sessionId":"SESSION-1"})"},
        {1025, 2, "/core",
         [](GetDataRequest& r) {
             // The row after this one sends the same code without a record, and there the two
             // members are absent instead of empty.
             r.params = {{L"realName", L"张三"}, {L"idNum", wide(kIdNumber)}};
         },
         R"({"idNum":"110101199001011234","realName":"张三","service":"kest.platform.ucenter.identityAuth",)"
         R"("sessionId":"SESSION-1"})"},
        {1025, 2, "/core", nullptr,
         R"({"service":"kest.platform.ucenter.identityAuth","sessionId":"SESSION-1"})"},
        {1026, 2, "/entry", nullptr,
         R"({"activateCode":"AC","activateTokenId":"AT","gameVersion":"1.2.3",)"
         R"("service":"kest.platform.ucenter.activateUserV2","sessionId":"SESSION-1"})"},
        {1028, 2, "/uservice/sdk/agreementVersion", nullptr, "pCode=S1C2G3L4"},
        {1029, 1, eu.c_str(),
         [](GetDataRequest& r) {
             // The object is nested under its own key in an otherwise unchanged body: apart from
             // userInfo, it equals the version 1 body of code 1017. Sorting is by character code,
             // so the capital letters of IDFA come first.
             r.jsonParams[L"userInfo"] = Json::object({{"userName", ""},
                                                       {"mac", "0"},
                                                       {"userPwd", ""},
                                                       {"mobile", ""},
                                                       {"email", ""},
                                                       {"remark", ""},
                                                       {"IDFA", ""},
                                                       {"deviceUniqueID", "DEV-9"}});
         },
         R"({"channelId":"C2","deviceGroupId":"G3","gameKey":"","interfaceId":"0003","localeId":"L4",)"
         R"("loginFlag":"10","serviceId":"S1","tokenId":"","userInfo":{"IDFA":"","deviceUniqueID":"DEV-9",)"
         R"("email":"","mac":"0","mobile":"","remark":"","userName":"","userPwd":""}})"},
        {10049, 2, eu.c_str(),
         [](GetDataRequest& r) {
             // The platform id is given twice, as a field and as a parameter, yet the body holds a
             // single userPlatformId. The version 1 row without a record has neither that member
             // nor sdkParams.
             r.userPlatformId = L"0330";
             r.params = {{L"userPlatformId", L"0330"}};
             r.jsonParams[L"sdkParams"] = Json::object({{"token", "gt"}});
         },
         R"({"interfaceId":"0049","openid":"o1","openkey":"k1","originalUserId":"U100",)"
         R"("originalUserPlatformId":"0001","pCode":"S1C2G3L4","pf":"pf1","pfkey":"pk1",)"
         R"("sdkParams":{"token":"gt"},"tokenId":"TOK-abc","userPlatformId":"0330"})"},
        {10049, 1, eu.c_str(), nullptr,
         R"({"interfaceId":"0049","openid":"o1","openkey":"k1","originalUserId":"U100",)"
         R"("originalUserPlatformId":"0001","pCode":"S1C2G3L4","pf":"pf1","pfkey":"pk1","tokenId":"TOK-abc"})"},
        {10050, 2, eu.c_str(),
         [](GetDataRequest& r) {
             r.userPlatformId = L"0330";
             // tokenId and deviceUniqueID stay empty in this body although the seeded user has
             // values for both.
             r.jsonParams[L"sdkParams"] = Json::object({{"token", "gt"}});
         },
         R"({"IDFA":"","channelId":"C2","deviceGroupId":"G3","deviceMac":"0","deviceUniqueID":"",)"
         R"("gameKey":"","interfaceId":"0050","localeId":"L4","sdkParams":{"token":"gt"},"serviceId":"S1",)"
         R"("tokenId":"","userPlatformId":"0330"})"},
        {10052, 2, eu.c_str(), nullptr, R"({"interfaceId":"0052"})"},
        {10064, 2, eu.c_str(),
         [](GetDataRequest& r) {
             // An arbitrary key is passed through unchanged and sorted in among the fixed members,
             // here between interfaceId and localeId.
             r.params = {{L"k", L"v"}};
         },
         R"({"channelId":"C2","deviceGroupId":"G3","interfaceId":"0064","k":"v","localeId":"L4","serviceId":"S1"})"},
        {10067, 2, eu.c_str(),
         [](GetDataRequest& r) {
             // Only the two unbind ids come from the record; the token and user id come from the
             // seeded user, and pCode from the configuration.
             r.params = {{L"unbindPlatformId", L"0330"}, {L"unbindUserId", L"G1"}};
         },
         R"({"interfaceId":"0067","pCode":"S1C2G3L4","tokenId":"TOK-abc","unbindPlatformId":"0330",)"
         R"("unbindUserId":"G1","userId":"U100"})"},
        {10073, 2, eu.c_str(),
         [](GetDataRequest& r) {
             // The call has to come first because it replaces r.params; the usage set before it
             // would vanish.
             emailRecord(r);
             r.params[L"usage"] = L"bind";
             r.jsonParams[L"usage"] = "shadowed";  // the text parameter wins
         },
         R"({"channelId":"C2","deviceGroupId":"G3","email":"a@b.c","interfaceId":"0073","localeId":"L4",)"
         R"("serviceId":"S1","tokenId":"TOK-abc","usage":"bind"})"},
        {10074, 2, eu.c_str(),
         [](GetDataRequest& r) {
             emailRecord(r);
             // This password travels in the call's record and not in requestParamMap, so the
             // seeded userPwd plays no part in the body.
             r.params[L"password"] = L"pw1";
             r.params[L"verifyCode"] = L"123";
         },
         R"({"IDFA":"","channelId":"C2","deviceGroupId":"G3","deviceUniqueID":"DEV-9","email":"a@b.c",)"
         R"("interfaceId":"0074","localeId":"L4","mac":"0","password":"pw1","serviceId":"S1",)"
         R"("tokenId":"TOK-abc","verifyCode":"123"})"},
        {10075, 1, eu.c_str(),
         [](GetDataRequest& r) {
             emailRecord(r);
             r.params[L"verifyCode"] = L"123";
         },
         R"({"IDFA":"","channelId":"C2","deviceGroupId":"G3","deviceUniqueID":"DEV-9","email":"a@b.c",)"
         R"("interfaceId":"0075","localeId":"L4","mac":"0","serviceId":"S1","tokenId":"TOK-abc","verifyCode":"123"})"},
        {10076, 2, eu.c_str(),
         [](GetDataRequest& r) {
             // The expected body has no tokenId even though the seeded user holds one, unlike the
             // neighbouring email requests.
             emailRecord(r);
             r.params[L"password"] = L"pw1";
         },
         R"({"IDFA":"","channelId":"C2","deviceGroupId":"G3","deviceUniqueID":"DEV-9","email":"a@b.c",)"
         R"("interfaceId":"0076","localeId":"L4","mac":"0","password":"pw1","serviceId":"S1"})"},
        {10077, 2, eu.c_str(),
         [](GetDataRequest& r) {
             emailRecord(r);
             // Neither password is taken from the seeded map. In the body newPassword comes before
             // oldPassword, whatever the order here.
             r.params[L"oldPassword"] = L"o";
             r.params[L"newPassword"] = L"n";
         },
         R"({"IDFA":"","channelId":"C2","deviceGroupId":"G3","deviceUniqueID":"DEV-9","email":"a@b.c",)"
         R"("interfaceId":"0077","localeId":"L4","mac":"0","newPassword":"n","oldPassword":"o",)"
         R"("serviceId":"S1","tokenId":"TOK-abc"})"},
        {10078, 2, eu.c_str(), webAuthRecord,
         R"({"extend":{"originalUserId":"U100","originalUserPlatformId":"0001","tokenId":"TOK-abc"},)"
         R"("interfaceId":"0078","pCode":"S1C2G3L4","thirdPlatformId":"0330","usage":"bind"})"},
        {10079, 2, eu.c_str(),
         [](GetDataRequest& r) {
             webAuthRecord(r);
             // Added after webAuthRecord, which overwrites the map. The body differs from the
             // previous row in more than the code: it also has no pCode.
             r.params[L"code"] = L"WC";
         },
         R"({"code":"WC","extend":{"originalUserId":"U100","originalUserPlatformId":"0001","tokenId":"TOK-abc"},)"
         R"("interfaceId":"0079","thirdPlatformId":"0330","usage":"bind"})"},
        {30028, 2, eu.c_str(),
         [](GetDataRequest& r) {
             // These values differ from the seeded channel values o1 and k1 on purpose: the body
             // must show the ones from the record.
             r.params = {{L"openid", L"qo"}, {L"openkey", L"qk"}};
         },
         R"({"openid":"qo","openkey":"qk","pCode":"S1C2G3L4","service":"kest.platform.ucenter.init"})"},
    };
    return table;
}

#undef VENLARK_HEAD_BEFORE
#undef VENLARK_HEAD_AFTER

void resetSharedState() {
    for (auto* map : {&requestParamMap, &chargeParamMap, &giftParamMap, &thirdLoginParamMap,
                      &realnameParamMap, &bindThirdParamMap}) {
        map->clear();
    }
    bindJsonParamMap.clear();
    mLoginType = 0;
    realnameLimitVerified = false;
    setRealnameLimitAge(L"0");
    loginUserPlatformId.clear();
    mSdkContext.mRoleInfo.clear();
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
    OrderInfo empty;
    mSdkContext.mOrderInfo().storeCharge(std::move(empty), {});
}

// What the account, payment and channel code would have stored before each request.
void seedSharedState() {
    resetSharedState();
    venlark::settings::serviceId.set(L"S1");
    venlark::settings::channelId.set(L"C2");
    venlark::settings::deviceGroupId.set(L"G3");
    venlark::settings::localeId.set(L"L4");
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& f) {
        f.roleId = L"R1";
        f.roleName = L"角色";
        f.serverId = L"SV";
        f.rolelv = L"30";
        f.roleviplv = L"2";
        f.gameServerName = L"GS";
        f.mGameVersion = L"1.2.3";
    });
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
        f.userId = L"U100";
        f.tokenId = wide(kToken);
        f.userPlatformId = L"0001";
        f.deviceUniqueId = L"DEV-9";
    });
    loginUserPlatformId = L"0330";
    for (auto [key, value] : std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>{
             {L"openid", L"o1"}, {L"openkey", L"k1"}, {L"pfkey", L"pk1"}, {L"pf", L"pf1"}}) {
        thirdLoginParamMap.set(key, value);
    }
    for (auto [key, value] : std::initializer_list<std::pair<const wchar_t*, std::wstring>>{
             {L"userName", L"玩家"},
             {L"userPwd", wide(kPassword)},
             {L"dahanjson", LR"({"b":2,"a":[1]})"},
             {L"phonetoken", L"PT"},
             {L"mDeviceId", L"MD"},
             {L"userPhone", L"13900000000"},
             {L"verifyCode", L"VC"},
             {L"newPwd", L"NP"},
             {L"tokenId", L"RT"},
             {L"phoneVerifyCode", L"PVC"},
             {L"activateCode", L"AC"},
             {L"activateTokenId", L"AT"}}) {
        requestParamMap.set(key, value);
    }
    for (auto [key, value] : std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>{
             {L"propid", L"P1"},
             {L"propname", L"Gold"},
             {L"propcount", L"10"},
             {L"chargeCash", L"6"},
             {L"currencyType", L"CNY"},
             {L"Params", L"ext"},
             {L"gameurl", L"https://g/cb"},
             {L"virtualCoinUnit", L""},
             {L"virtualCoin", L""},
             {L"rolelv", L"30"},
             {L"roleviplv", L""},
             {L"orderCode", L"OC"},
             {L"uniqueCode", L"UC"},
             {L"roleId", L"R9"},
             {L"roleName", L""},
             {L"serverId", L"SV2"},
             {L"pcParams", LR"({"openid":"x"})"},
             {L"language", L"zh_cn"}}) {
        chargeParamMap.set(key, value);
    }
    giftParamMap.set(L"GiftCode", L"GC");
    giftParamMap.set(L"URL", L"https://g/gift");
    giftParamMap.set(L"extendParams", L"ge");
    mLoginType = 1;
    realnameLimitVerified = true;
    setRealnameLimitAge(L"18");
    Json options;
    VenlarkJson::try_parse(
        std::string_view(
            R"({"orderId":"O-77","currencyPrice":6,"chargeType":"c","combinePrice":"p","data":{}})"),
        options);
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(L"P1", L"CNY", options), {});
}

class RequestBodiesTest : public testing::Test {
  protected:
    void SetUp() override {
        savedVersion_ = PlatformInterfaceVersion.get();
        savedSettings_.emplace();
        savedUrls_ = venlark::settings::initUrl.get();
        venlark_draw_session_key();
        base_ = platform_.https().baseUrl();
        PlatformInterfaceVersion.set(2);
        std::string v2 =
            R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-1","initInfo":{)"
            R"("ucenterEntryUrl":"B/entry","ucenterCoreUrl":"B/core",)"
            R"("ucenterHeartbeatUrl":"B/hb","bcenterUrl":"B/bill"}}})";
        for (size_t at; (at = v2.find("\"B/")) != std::string::npos;) v2.replace(at + 1, 1, base_);
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(wide(v2)));
        platform_.https().setHandler(
            [](const RecordedRequest&) { return ScriptedReply::text(R"({"status":"1"})"); });
        seedSharedState();
    }

    void TearDown() override {
        resetSharedState();
        PlatformInterfaceVersion.set(savedVersion_);
        savedSettings_.reset();
    }

    // Sends `code` and returns the one request the server saw.
    RecordedRequest send(int code, GetDataRequest* record) {
        // Clearing first makes the count of one below refer to this call alone, even when a test
        // sends several requests.
        platform_.https().clearRequests();
        const std::wstring reply = Venlark_GetData::getdata(code, record);
        EXPECT_FALSE(reply.empty()) << "code " << code;
        auto requests = platform_.https().requests();
        EXPECT_EQ(requests.size(), 1u) << "code " << code;
        // The count check is not fatal, so an empty list can reach this line; a default request is
        // returned then, as front() on an empty vector is undefined.
        return requests.empty() ? RecordedRequest() : requests.front();
    }

    // A request without an envelope is compared as it was sent; otherwise the JSON inside the
    // opened envelope is used.
    static std::string bodyOf(const RecordedRequest& request) {
        return request.opened.kind == EnvelopeKind::None ? request.rawBody : request.json();
    }

    TestPlatform platform_{5};
    std::string base_;
    int savedVersion_ = 2;
    std::optional<venlark::settings::Saved> savedSettings_;
    std::vector<std::wstring> savedUrls_;
};

}  // namespace

TEST_F(RequestBodiesTest, EveryCodeSendsItsBodyAsExactText) {
    LogCapture log;
    for (const BodyCase& c : cases()) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " version " + std::to_string(c.version));
        seedSharedState();
        PlatformInterfaceVersion.set(c.version);
        GetDataRequest record;
        const RecordedRequest request =
            send(c.code, c.record ? (c.record(record), &record) : nullptr);
        EXPECT_EQ(request.path, c.path);
        if (c.code != QUERY_AGREEMENT_VERSION) {
            EXPECT_TRUE(request.opened.ok) << request.opened.error;
        }
        EXPECT_EQ(bodyOf(request), c.body);
    }
    // The builders log nothing but the not-implemented notices: no body, password, token or
    // ID number reaches the log.
    for (const CapturedLine& line : log.lines()) {
        EXPECT_EQ(line.utf8, "notimplement");
        EXPECT_EQ(line.level, 1);
    }
}

TEST_F(RequestBodiesTest, PasswordsLeaveTheSharedMapOnceTheirBodyIsBuilt) {
    for (int code : {LOGIN, USER_NAME_REGISTER}) {
        seedSharedState();
        send(code, nullptr);
        // find() is used because it tells an absent entry from one that holds an empty text.
        EXPECT_FALSE(requestParamMap.find(L"userPwd").has_value()) << code;
        EXPECT_EQ(requestParamMap.get(L"userName"), L"玩家") << code;
        // A second request has no password to send.
        const std::string body = bodyOf(send(code, nullptr));
        // The member itself stays in the body with an empty value, so a repeated login has the
        // same shape but no password.
        EXPECT_NE(body.find(R"("userPwd":"")"), std::string::npos) << body;
    }
    seedSharedState();
    // The new password of a reset follows the same rule under its own key, newPwd.
    send(FORGET_PWD_RESET_PWD, nullptr);
    EXPECT_FALSE(requestParamMap.find(L"newPwd").has_value());
}

// Channel parameters win over fixed members of the same name. Only tokenId and originalUserId are
// added to the channel map here, so originalUserPlatformId keeps the user's 0001.
TEST_F(RequestBodiesTest, ChannelLoginParametersReplaceTheFixedBindMembers) {
    thirdLoginParamMap.set(L"tokenId", L"channel-token");
    thirdLoginParamMap.set(L"originalUserId", L"channel-user");
    const std::string body = bodyOf(send(QUICK_LOGIN_BIND, nullptr));
    EXPECT_EQ(
        body,
        R"({"interfaceId":"0049","openid":"o1","openkey":"k1","originalUserId":"channel-user",)"
        R"("originalUserPlatformId":"0001","pCode":"S1C2G3L4","pf":"pf1","pfkey":"pk1",)"
        R"("tokenId":"channel-token"})");
}

// An empty channel map is sent as null, not as an empty object and not by leaving sdkParams out.
TEST_F(RequestBodiesTest, LoginCheckWithoutChannelParametersSendsNull) {
    thirdLoginParamMap.clear();
    EXPECT_EQ(
        bodyOf(send(THIRD_HIDDEN_LOGIN, nullptr)),
        R"({"activateTokenId":"","sdkParams":null,"service":"kest.platform.ucenter.thirdHiddenLogin",)"
        R"("sessionId":"SESSION-1","userPlatformId":"0330"})");
}

TEST_F(RequestBodiesTest, EmptyConfigurationAndModelsAreSentAsEmptyTexts) {
    resetSharedState();
    venlark::settings::reset(venlark::settings::File::Main);
    venlark::settings::initUrl.set(savedUrls_);
    PlatformInterfaceVersion.set(2);
    EXPECT_EQ(
        bodyOf(send(HEARTBEAT, nullptr)),
        R"({"heartbeatType":"1","roleId":"","roleLevel":"","roleName":"","roleVipLevel":"",)"
        R"("serverId":"","service":"kest.platform.ucenter.heartbeat","sessionId":"SESSION-1","userId":""})");
    EXPECT_EQ(bodyOf(send(QUERY_AGREEMENT_VERSION, nullptr)), "pCode=");
    EXPECT_EQ(bodyOf(send(QUICK_LOGIN_UNBIND, nullptr)),
              R"({"interfaceId":"0067","pCode":"","tokenId":"","userId":""})");
    EXPECT_EQ(bodyOf(send(LOGIN, nullptr)),
              R"({"activateTokenId":"","loginName":"","service":"kest.platform.ucenter.login",)"
              R"("sessionId":"SESSION-1","userPwd":""})");
    EXPECT_EQ(
        bodyOf(send(ORDER_QUERY, nullptr)),
        R"({"common":{"interfaceId":"0003","netSource":"1","pCode":""},"options":{"orderId":""}})");
}

// A build that fails part-way sends the members set before the failure and logs the failure.
TEST_F(RequestBodiesTest, FailedBuildsSendWhatWasSetBefore) {
    LogCapture log;
    // An empty text is not valid JSON, so the build fails when it reaches thirdParams. The body
    // below also lacks activateTokenId, which shows that this member is set only after the parse.
    requestParamMap.set(L"dahanjson", L"");
    EXPECT_EQ(bodyOf(send(PHONE_ONE_CLICK_LOGIN, nullptr)),
              R"({"service":"kest.platform.ucenter.phoneOneClickLogin","sessionId":"SESSION-1",)"
              R"("thirdId":"2701","type":"0"})");
    EXPECT_TRUE(log.matching("notimplement").empty());
    EXPECT_EQ(log.matching("[info]GetHttpData::ReqData_head exception e = ").size(), 1u);

    // The age is set before extendInfo is parsed and so survives the failure. The other members
    // are present too, which makes extendInfo the only one lost.
    realnameParamMap.set(L"age", L"17");
    realnameParamMap.set(L"extendInfo", L"{not json");
    EXPECT_EQ(
        bodyOf(send(THIRD_CHECK_REALNAME_LIMIT, nullptr)),
        R"({"age":"17","isAdult":"","isRealnameAuthed":"","platformId":"",)"
        R"("service":"kest.platform.ucenter.core.server.thirdCheckRealnameLimit","sessionId":"SESSION-1"})");
    // The failure line names the fault, never the bytes of the text it stopped at.
    log.clear();
    // The two bad texts fail in different ways: here an unquoted word stands where a value
    // belongs, and below a string is never closed. Both put the marked text right where the parser
    // stops.
    realnameParamMap.set(L"extendInfo", LR"({"token":SECRET-TOKEN})");
    send(THIRD_CHECK_REALNAME_LIMIT, nullptr);
    requestParamMap.set(L"dahanjson", LR"({"pwd":"SECRET-PWD)");
    send(PHONE_ONE_CLICK_LOGIN, nullptr);
    const auto failures = log.matching("[info]GetHttpData::ReqData_head exception e = ");
    // The log was cleared above, so only these two builds count; without that, the earlier
    // failures in this test would be included.
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& line : failures) {
        EXPECT_EQ(line.utf8.find("SECRET"), std::string::npos) << line.utf8;
        // The kind of error must still be logged, so an empty message would not pass.
        EXPECT_NE(line.utf8.find("syntax error"), std::string::npos) << line.utf8;
    }
    // A valid text is parsed and embedded as an object, not as a quoted string, which is why z and
    // a come out in sorted order.
    realnameParamMap.set(L"extendInfo", LR"({"z":1,"a":"b"})");
    const std::string body = bodyOf(send(THIRD_CHECK_REALNAME_LIMIT, nullptr));
    EXPECT_NE(body.find(R"("extendInfo":{"a":"b","z":1})"), std::string::npos) << body;
}
