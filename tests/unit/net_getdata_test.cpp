// Venlark_GetData::getdata against the local platform server: every code to its address in the
// envelope of the configured version, the client-information headers, and the reply unwrapped.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Settings.h"
#include "info/Venlark_Statics.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_GetData.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlatform.h"

using namespace venlark_test;
using namespace std::chrono_literals;

namespace {

// Widens byte by byte without decoding UTF-8, so it is meant for ASCII texts such as addresses,
// hexadecimal digits and the JSON of these tests.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// The codes getdata knows. Some of the gaps, such as 1011, 1013 and 1027, are used by
// UnknownCodesAndEmptyBodiesSendNothing as codes that must not send anything.
const std::vector<int> kAllCodes = {
    1000,  1001,  1002,  1003,  1004,  1005,  1006,  1007,  1008,  1009,  1010,  1012, 1014, 1015,
    1016,  1017,  1018,  1019,  1020,  1021,  1022,  1023,  1024,  1025,  1026,  1028, 1029, 10049,
    10050, 10052, 10064, 10067, 10073, 10074, 10075, 10076, 10077, 10078, 10079, 30028};

// The address of each code, written out from the request table.
std::string expectedPath(int code, bool version2) {
    const std::string user = "/uMember/userLoginMgr.do";
    switch (code) {
        case 1000:
            // This address is taken from initUrls and not from the init reply; /init-a is the
            // first entry, used for try number 0.
            return "/init-a";
        case 1002:
        case 1003:
            return "/bill/gameClient/main.do";
        case 1004:
            return "/bill/webOffical/main.do";
        case 1005:
            // The one code in this table whose address depends on the version: /core in version 2,
            // /entry followed by the user path in version 1.
            return version2 ? "/core" : "/entry" + user;
        case 1006:
        case 1007:
        case 1008:
        case 1012:
        case 1014:
        case 1015:
        case 1016:
        case 1017:
        case 1018:
        case 1020:
        case 1026:
            return "/entry";
        case 1009:
        case 1010:
            return "/hb";
        case 1019:
        case 1021:
        case 1022:
        case 1023:
        case 1024:
        case 1025:
            return "/core";
        case 1028:
            return "/uservice/sdk/agreementVersion";
        // A code added to kAllCodes without a case of its own is expected at this address.
        default:
            return "/entry" + user;
    }
}

// The plain request is decided first, as it is the same in both versions. The billing codes 1002
// to 1004 keep the DES envelope even in version 2, where the other codes change to AES.
EnvelopeKind expectedEnvelope(int code, bool version2) {
    if (code == 1028) return EnvelopeKind::None;
    if (version2 && code != 1002 && code != 1003 && code != 1004) return EnvelopeKind::Aes;
    return EnvelopeKind::Des;
}

// Says for which replies getdata returns the text just as the server sent it. For 1028 that is
// plain text; for 1009 in version 1 it is the reply still sealed.
bool expectedAsReceived(int code, bool version2) {
    return code == 1028 || (!version2 && code == 1009);
}

class GetDataTest : public testing::Test {
  protected:
    void SetUp() override {
        savedVersion_ = PlatformInterfaceVersion.get();
        savedUrls_ = venlark::settings::initUrl.get();
        venlark_draw_session_key();
        base_ = platform_.https().baseUrl();
        venlark::settings::initUrl.set({wide(base_ + "/init-a"), wide(base_ + "/init-b")});
        fillInitInfo();
        for (int code : kAllCodes) {
            GetHttpData::setBodyBuilderForTesting(code, [code](const GetDataRequest*) {
                return L"{\"code\":\"" + std::to_wstring(code) + L"\"}";
            });
        }
        platform_.https().setHandler([](const RecordedRequest& request) {
            return ScriptedReply::text("{\"path\":\"" + request.path + "\",\"status\":\"1\"}");
        });
    }

    void TearDown() override {
        GetHttpData::clearBodyBuildersForTesting();
        PlatformInterfaceVersion.set(savedVersion_);
        venlark::settings::initUrl.set(savedUrls_);
    }

    // Both layouts, so that every base URL points at the local server.
    void fillInitInfo() {
        PlatformInterfaceVersion.set(2);
        std::string v2 =
            R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-1","initInfo":{)"
            R"("ucenterEntryUrl":"B/entry","ucenterCoreUrl":"B/core",)"
            R"("ucenterHeartbeatUrl":"B/hb","bcenterUrl":"B/bill"}}})";
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(wide(withBase(v2))));
    }

    // Replaces the letter B in each address by the server's base URL: "B/hb" becomes the base
    // followed by /hb. The search includes the opening quote, and a replaced address no longer
    // matches it, which ends the loop.
    std::string withBase(std::string text) {
        for (size_t at; (at = text.find("\"B/")) != std::string::npos;) {
            text.replace(at + 1, 1, base_);
        }
        return text;
    }

    TestPlatform platform_{2};
    std::string base_;
    int savedVersion_ = 2;
    std::vector<std::wstring> savedUrls_;
};

}  // namespace

TEST_F(GetDataTest, EveryCodeGoesToItsAddressInTheEnvelopeOfTheVersion) {
    for (int version : {2, 1}) {
        PlatformInterfaceVersion.set(version);
        const bool version2 = version == 2;
        for (int code : kAllCodes) {
            SCOPED_TRACE("version " + std::to_string(version) + " code " + std::to_string(code));
            platform_.https().clearRequests();
            GetDataRequest record;
            std::wstring reply = Venlark_GetData::getdata(code, &record);
            if (code == 1029 && version2) {
                EXPECT_EQ(reply, L"invalid operation");
                EXPECT_EQ(platform_.https().requestCount(), 0u);
                continue;
            }
            auto requests = platform_.https().requests();
            ASSERT_EQ(requests.size(), 1u);
            const RecordedRequest& request = requests[0];
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.path, expectedPath(code, version2));
            EXPECT_EQ(request.opened.kind, expectedEnvelope(code, version2));
            ASSERT_TRUE(request.opened.ok) << request.opened.error;
            EXPECT_EQ(request.json(), "{\"code\":\"" + std::to_string(code) + "\"}");
            EXPECT_EQ(request.bodyMember("code"), std::to_string(code));
            EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(request.hasHeader("vService"), code != 1028);
            EXPECT_EQ(request.hasHeader("version"), code != 1028);

            const std::string json = "{\"path\":\"" + request.path + "\",\"status\":\"1\"}";
            if (!expectedAsReceived(code, version2)) {
                // Unwrapped, without the zeros that filled the last block.
                EXPECT_EQ(reply, wide(json));
                Json parsed;
                EXPECT_TRUE(VenlarkJson::try_parse(reply, parsed));
            } else if (code == 1028) {
                EXPECT_EQ(reply, wide(json));
            } else {
                EXPECT_EQ(reply, wide(sealDesReply(json, request.opened.sessionKey)));
            }
        }
    }
}

TEST_F(GetDataTest, EnvelopeFormsAreWhatThePlatformExpects) {
    PlatformInterfaceVersion.set(2);
    const int64_t before = current_time_millis();
    Venlark_GetData::getdata(LOGIN, nullptr);
    PlatformInterfaceVersion.set(1);
    Venlark_GetData::getdata(LOGIN, nullptr);
    auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 2u);

    const RecordedRequest& aes = requests[0];
    std::vector<std::string> parts;
    for (size_t start = 0, dot;; start = dot + 1) {
        dot = aes.rawBody.find('.', start);
        parts.push_back(aes.rawBody.substr(start, dot - start));
        if (dot == std::string::npos) break;
    }
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "2");
    EXPECT_EQ(parts[1].size(), 32u);
    EXPECT_EQ(parts[3].size(), 32u);
    EXPECT_EQ(aes.opened.timeText.size(), 13u);
    EXPECT_GE(std::stoll(aes.opened.timeText), before);
    for (char c : aes.rawBody) EXPECT_TRUE(c == '.' || std::isdigit(c) || (c >= 'A' && c <= 'F'));

    const RecordedRequest& des = requests[1];
    EXPECT_EQ(des.rawBody.rfind("jsonStr=", 0), 0u);
    const SessionKeyPair keys = current_session_keys();
    EXPECT_EQ(des.rawBody.substr(des.rawBody.find("&dk=") + 4), keys.sessionKeyDk);
    EXPECT_EQ(keys.sessionKeyDk.size(), 16u);
    EXPECT_EQ(des.opened.sessionKey, keys.sessionKey);
}

TEST_F(GetDataTest, RequestKeysAreFreshForEveryRequest) {
    PlatformInterfaceVersion.set(2);
    for (int i = 0; i < 5; ++i) Venlark_GetData::getdata(LOGIN, nullptr);
    std::set<std::string> keys;
    for (const auto& request : platform_.https().requests()) keys.insert(request.opened.requestKey);
    EXPECT_EQ(keys.size(), 5u);
}

TEST_F(GetDataTest, InitCyclesThroughTheInitUrls) {
    std::vector<std::string> paths;
    for (int tryNumber = 0; tryNumber < 5; ++tryNumber) {
        GetDataRequest record;
        record.request_num = tryNumber;
        Venlark_GetData::getdata(INIT, &record);
    }
    for (const auto& request : platform_.https().requests()) paths.push_back(request.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/init-a", "/init-b", "/init-a", "/init-b", "/init-a"}));
    venlark::settings::initUrl.set({});
    GetDataRequest record;
    EXPECT_EQ(Venlark_GetData::getdata(INIT, &record), L"");
    EXPECT_EQ(platform_.https().requestCount(), 5u);
}

TEST_F(GetDataTest, UnknownCodesAndEmptyBodiesSendNothing) {
    for (int code : {1011, 1013, 1027, 10051, 99999, -1}) {
        EXPECT_EQ(Venlark_GetData::getdata(code, nullptr), L"");
    }
    // A known code with an empty body is treated like an unknown one: empty reply, no request.
    GetHttpData::setBodyBuilderForTesting(LOGIN, [](const GetDataRequest*) { return L""; });
    EXPECT_EQ(Venlark_GetData::getdata(LOGIN, nullptr), L"");
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(GetDataTest, HeadersAreTheClientInformationBlockInOrder) {
    mPackageName = L"com.game\r\nX-Injected: 1";
    mSdkContext.mUserInfo().update([](UserInfo::Fields& user) {
        user.userName = L"a-very-long-user-name-that-needs-more-than-seventy-six-base64-chars";
    });
    Venlark_GetData::getdata(LOGIN, nullptr);
    mPackageName.clear();
    mSdkContext.mUserInfo().update([](UserInfo::Fields& user) { user.userName.clear(); });

    auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> names;
    for (const auto& [name, value] : requests[0].headers) {
        if (name != "Host" && name != "Accept" && name != "Content-Length") names.push_back(name);
    }
    std::vector<std::string> expected = {"charset", "workNetType"};
    mPackageName = L"x";  // the names that are sent: every entry with a value
    for (const auto& [name, value] : Venlark_Statics::getClientInfoHeaders()) {
        if (!value.empty()) expected.push_back(narrow(name));
    }
    mPackageName.clear();
    expected.push_back("Content-Type");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(requests[0].header("packageName"), "com.gameX-Injected: 1");
    EXPECT_FALSE(requests[0].hasHeader("X-Injected"));
    EXPECT_EQ(requests[0].header("userName"),
              "YS12ZXJ5LWxvbmctdXNlci1uYW1lLXRoYXQtbmVlZHMtbW9yZS10aGFuLXNldmVudHktc2l4LWJhc2U2"
              "NC1jaGFycw==");
    EXPECT_EQ(requests[0].header("vToken"), "U0VTU0lPTi0x");
}

TEST_F(GetDataTest, AgreementVersionIsPlainWithoutTheBlock) {
    GetHttpData::setBodyBuilderForTesting(QUERY_AGREEMENT_VERSION,
                                          [](const GetDataRequest*) { return L"pCode=ABCD"; });
    platform_.https().setHandler(
        [](const RecordedRequest&) { return ScriptedReply::text("{\"v\":\"1\"}"); });
    EXPECT_EQ(Venlark_GetData::getdata(QUERY_AGREEMENT_VERSION, nullptr), L"{\"v\":\"1\"}");
    auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 1u);
    // The builder's text is the whole body, without the jsonStr field of the DES form.
    EXPECT_EQ(requests[0].rawBody, "pCode=ABCD");
    EXPECT_FALSE(requests[0].hasHeader("vUa"));
    // The general headers are still sent; it is the client block that is left out.
    EXPECT_TRUE(requests[0].hasHeader("charset"));
}

TEST_F(GetDataTest, LocalModeSendsChargesToTheTestBillingEndpoint) {
    PlatformInterfaceVersion.set(2);
    platform_.http().setHandler(
        [](const RecordedRequest&) { return ScriptedReply::text("{\"test\":\"1\"}"); });
    mLocalMode = 1;
    std::wstring reply = Venlark_GetData::getdata(GET_CHARGE_INFO, nullptr);
    mLocalMode = 0;
    ASSERT_EQ(platform_.http().requestCount(), 1u);
    EXPECT_EQ(platform_.http().requests()[0].path,
              "/onlinetest2.0/billingcenter/gameClient/main.do");
    EXPECT_EQ(platform_.http().requests()[0].opened.kind, EnvelopeKind::Des);
    EXPECT_EQ(reply.substr(0, 12), L"{\"test\":\"1\"}");
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(GetDataTest, AReplyUnderKeysThePlatformDoesNotShareIsNamedInOneLine) {
    const std::string expected =
        "[venlark_http]The platform's reply could not be opened: it does not decrypt to text "
        "under this library's envelope keys. The envelope keys in sdk.cfg (EnvelopeDesKey, "
        "EnvelopeMasterKey) must match the platform's.";
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        PlatformInterfaceVersion.set(version);
        for (bool wrongKey : {true, false}) {
            LogCapture log;
            ScriptedReply reply = ScriptedReply::text(R"({"status":"1","data":{"n":"1"}})");
            reply.wrongKey = wrongKey;
            platform_.https().setHandler([&](const RecordedRequest&) { return reply; });
            platform_.http().setHandler([&](const RecordedRequest&) { return reply; });
            const std::wstring text = Venlark_GetData::getdata(LOGIN, nullptr);
            const auto lines = log.matching("could not be opened");
            if (wrongKey) {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].level, 0);
                EXPECT_EQ(lines[0].utf8, expected);
            } else {
                EXPECT_TRUE(lines.empty());
                EXPECT_EQ(text, L"{\"status\":\"1\",\"data\":{\"n\":\"1\"}}");
            }
        }
    }
}

TEST_F(GetDataTest, FaultyRepliesGiveNothingOrWhatDecrypts) {
    PlatformInterfaceVersion.set(2);
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool empty;
    };
    ScriptedReply truncated = ScriptedReply::text("{\"status\":\"1\"}");
    truncated.truncateTo = 20;
    ScriptedReply stalled = ScriptedReply::text("{}");
    stalled.stall = true;
    ScriptedReply wrongKey = ScriptedReply::text("{\"status\":\"1\"}");
    wrongKey.wrongKey = true;
    ScriptedReply oneDot = ScriptedReply::text("2.ABCDEF");
    oneDot.wrap = ScriptedReply::Wrap::Raw;
    ScriptedReply garbage = ScriptedReply::text("<html>bad gateway</html>", 502);
    garbage.wrap = ScriptedReply::Wrap::Raw;
    ScriptedReply serverError = ScriptedReply::text("{\"status\":\"0\"}", 500);
    Case cases[] = {
        {"empty", ScriptedReply::text(""), true},
        {"truncated", truncated, true},
        {"stalled past the time-out", stalled, true},
        {"one dot", oneDot, true},
        {"garbage", garbage, true},
        {"wrong key", wrongKey, false},
        {"5xx with a sealed body", serverError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.https().setHandler([&](const RecordedRequest&) { return c.reply; });
        std::wstring reply = Venlark_GetData::getdata(LOGIN, nullptr);
        EXPECT_EQ(reply.empty(), c.empty);
        if (std::string(c.name) == "wrong key") {
            Json parsed;
            EXPECT_FALSE(VenlarkJson::try_parse(reply, parsed) && parsed.is_object());
        }
        if (std::string(c.name) == "5xx with a sealed body") {
            EXPECT_EQ(reply.substr(0, 14), L"{\"status\":\"0\"}");
        }
    }
}

TEST_F(GetDataTest, BodyThatCannotBeSealedIsNotSent) {
    {
        venlark::settings::Override<std::string> broken(venlark::settings::EnvelopeMasterKey,
                                                        "short");
        PlatformInterfaceVersion.set(2);
        EXPECT_EQ(Venlark_GetData::getdata(LOGIN, nullptr), L"");
    }

    PlatformInterfaceVersion.set(1);
    const SessionKeyPair saved = current_session_keys();
    set_session_keys({"bad", saved.sessionKeyDk});
    EXPECT_EQ(Venlark_GetData::getdata(LOGIN, nullptr), L"");
    set_session_keys(saved);
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(GetDataTest, ConcurrentRequestsWhileParameterMapsChange) {
    PlatformInterfaceVersion.set(2);
    GetHttpData::setBodyBuilderForTesting(LOGIN, [](const GetDataRequest*) {
        return L"{\"userName\":\"" + requestParamMap.get(L"userName") + L"\"}";
    });
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done.load(); ++i) {
            requestParamMap.set(L"userName", L"user" + std::to_wstring(i % 7));
            thirdLoginParamMap.set(L"qid", std::to_wstring(i));
            mSdkContext.mUserInfo().update(
                [&](UserInfo::Fields& user) { user.userId = std::to_wstring(i); });
        }
    });
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 16; ++i) {
        callers.emplace_back([&] {
            if (!Venlark_GetData::getdata(LOGIN, nullptr).empty()) ++answered;
        });
    }
    for (auto& caller : callers) caller.join();
    done = true;
    writer.join();
    EXPECT_EQ(answered.load(), 16);
    EXPECT_EQ(platform_.https().requestCount(), 16u);
    requestParamMap.clear();
    thirdLoginParamMap.clear();
}

TEST_F(GetDataTest, ASessionKeyPairDrawnAgainWhileRequestsRunNeverSplitsARequest) {
    // A second start-up draws a new pair while requests are between sealing and opening.
    PlatformInterfaceVersion.set(1);
    platform_.https().setHandler([](const RecordedRequest& request) {
        ScriptedReply reply = ScriptedReply::text(R"({"status":"1","dk":")" +
                                                  std::to_string(request.opened.ok) + "\"}");
        reply.delay = 2ms;
        return reply;
    });
    std::atomic<bool> done{false};
    std::thread drawer([&] {
        while (!done.load()) {
            venlark_draw_session_key();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> senders;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                std::wstring reply = Venlark_GetData::getdata(LOGIN, nullptr);
                if (reply.rfind(L"{\"status\":\"1\",\"dk\":\"1\"}", 0) == 0) ++good;
            }
        });
    }
    for (auto& sender : senders) sender.join();
    done = true;
    drawer.join();
    EXPECT_EQ(good.load(), 40);
}

TEST(AesReply, OpensAlikeWhateverSeparatesOrSurroundsItsParts) {
    const std::string master = GetHttpData::createMasterKey();
    const std::string body = std::string(1000, 'j') + "\xE4\xB8\xAD";
    const std::string sealed = sealAesReply(body, "0123456789abcdef", master);
    const std::wstring expected = DataHelper::Utf8ToWide(body);
    const size_t second = sealed.find('.', 2);
    auto variant = [&](std::string text) { return GetHttpData::unwrapAesV2(wide(text)); };
    std::string backslashes = sealed;
    backslashes[1] = '\\';
    backslashes[second] = '\\';
    std::string stray = sealed;
    stray.insert(second + 40, "\r\n");
    stray.insert(10, " ");
    for (const std::string& text :
         {sealed, backslashes, stray, sealed + ".TIME", sealed + "\\TIME", sealed + ".T.MORE"}) {
        // The padding is gone: the text ends where the body ends.
        EXPECT_EQ(variant(text), expected) << text.substr(0, 40);
    }
    EXPECT_EQ(variant("2." + sealed.substr(2, second - 2)), L"");
    EXPECT_EQ(variant("no separators"), L"");
}

// An empty part would shift the others: "2.<key>..<time>" read the time as the body.
TEST(AesReply, AnEmptyPartIsAMalformedEnvelope) {
    const std::string master = GetHttpData::createMasterKey();
    const std::string key = "0123456789abcdef";
    const std::string sealed = sealAesReply(R"({"status":"1"})", key, master);
    const size_t second = sealed.find('.', 2);
    const std::string keyPart = sealed.substr(2, second - 2);
    const std::string bodyPart = sealed.substr(second + 1);
    // A time part sealed under the reply key, as the platform sends it: it decrypts.
    const std::string timePart = sealAesReply("1767312000000", key, master).substr(second + 1);
    ASSERT_EQ(GetHttpData::unwrapAesV2(wide("2." + keyPart + "." + bodyPart + "." + timePart)),
              L"{\"status\":\"1\"}");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"version", "." + keyPart + "." + bodyPart + "." + timePart},
        {"key", "2.." + bodyPart + "." + timePart},
        {"body", "2." + keyPart + ".." + timePart},
        {"time", "2." + keyPart + "." + bodyPart + "."},
        {"body and time", "2." + keyPart + ".."},
        {"a part after the time", "2." + keyPart + "." + bodyPart + "." + timePart + "."},
        {"a doubled separator", "2." + keyPart + "..." + bodyPart},
        {"a key part without hexadecimal", "2.ZZ." + bodyPart},
        {"all", "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetHttpData::unwrapAesV2(wide(c.text)), L"") << c.name;
    }
}
