// The INIT bodies of both interface versions, and the INIT request as the platform sees it.
#include <gtest/gtest.h>

#include "core/DeviceInfo.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Settings.h"
#include "net/GetHttpData.h"
#include "net/Venlark_GetData.h"
#include "platform/Platform.h"

using venlark::platform::NetworkAdapter;
using venlark::platform::set_network_adapters;
#include "tests/support/TestPlatform.h"

using namespace venlark_test;

namespace {

class InitBodiesTest : public testing::Test {
  protected:
    void SetUp() override {
        venlark::settings::serviceId.set(L"X");
        venlark::settings::channelId.set(L"Y");
        venlark::settings::deviceGroupId.set(L"Z");
        venlark::settings::localeId.set(L"W");
    }
    void TearDown() override {
        venlark::settings::reset(venlark::settings::File::Main);
        mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) { role = RoleInfo::Fields(); });
        set_network_adapters(std::nullopt);
        PlatformInterfaceVersion.set(savedVersion_);
    }
    static void collectWithMac() {
        NetworkAdapter adapter;
        adapter.address = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        set_network_adapters(std::vector<NetworkAdapter>{adapter});
        collect_device_info();
    }
    static Json parse(const std::wstring& text) { return VenlarkJson::parse(text); }

    GetHttpData worker_;
    int savedVersion_ = PlatformInterfaceVersion.get();
};

// Splits at every bar and keeps empty parts, so n bars give n + 1 parts: "a||b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::wstring> fields(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t bar; (bar = text.find(L'|', start)) != std::wstring::npos; start = bar + 1) {
        parts.push_back(text.substr(start, bar - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

TEST_F(InitBodiesTest, Version2Body) {
    collectWithMac();
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) { role.mGameVersion = L"1.0"; });
    std::wstring text = worker_.ReqData_init();
    Json body = parse(text);
    EXPECT_EQ(body.size(), 8u);
    EXPECT_EQ(body["service"], "kest.platform.ucenter.init");
    EXPECT_EQ(body["pCode"], "XYZW");
    EXPECT_EQ(body["netSource"], "1");
    EXPECT_EQ(body["userType"], "");
    EXPECT_EQ(body["activateVer"], "2");
    EXPECT_EQ(body["signKey"], "");
    EXPECT_EQ(body["apkMd5"], "");
    EXPECT_FALSE(body.contains("sessionId"));
    EXPECT_EQ(body["netSourceInfo"], "aa:bb:cc:dd:ee:ff|-|-|-|-|-|-|-|-|0|5.0.1.110|1.0|-|-");
    // Compact, members in key order.
    EXPECT_EQ(text.rfind(L"{\"activateVer\":\"2\",\"apkMd5\":\"\",", 0), 0u);

    venlark::settings::deviceGroupId.set({});
    EXPECT_EQ(parse(worker_.ReqData_init())["pCode"], "XYW");
}

TEST_F(InitBodiesTest, NetSourceInfoBeforeTheDeviceMapIsFilled) {
    // Keys the map does not hold read "0"; the texts that are empty become "-".
    if (!device_info_snapshot().empty()) GTEST_SKIP() << "needs a process whose map is unfilled";
    std::wstring text = worker_.buildNetSourceInfo();
    std::vector<std::wstring> parts = fields(text);
    ASSERT_EQ(parts.size(), 14u);
    EXPECT_EQ(std::count(text.begin(), text.end(), L'|'), 13);
    EXPECT_EQ(text, L"0|-|-|0|0|0|0|0|0|0|5.0.1.110|-|-|0");
}

TEST_F(InitBodiesTest, Version1Body) {
    collectWithMac();
    venlark::settings::channelId.set({});
    Json body = parse(worker_.ReqData_init_0015());
    EXPECT_EQ(body, Json::parse(R"({"interfaceId":"0015","serviceId":"X","channelId":"",
                                   "deviceGroupId":"Z","localeId":"W"})"));
}

TEST_F(InitBodiesTest, InitRequestCarriesTheBodyOfTheVersion) {
    TestPlatform platform;
    venlark_draw_session_key();
    collectWithMac();
    const std::string base = platform.https().baseUrl();
    venlark::settings::initUrl.set({std::wstring(base.begin(), base.end()) + L"/init"});
    platform.https().setHandler(
        [](const RecordedRequest&) { return ScriptedReply::text("{\"status\":\"1\"}"); });
    for (int version : {2, 1}) {
        PlatformInterfaceVersion.set(version);
        GetDataRequest record;
        EXPECT_EQ(Venlark_GetData::getdata(INIT, &record).substr(0, 14), L"{\"status\":\"1\"}");
    }
    auto requests = platform.https().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].opened.kind, EnvelopeKind::Aes);
    EXPECT_EQ(Json::parse(requests[0].json()), parse(worker_.ReqData_init()));
    EXPECT_EQ(requests[1].opened.kind, EnvelopeKind::Des);
    EXPECT_EQ(Json::parse(requests[1].json()), parse(worker_.ReqData_init_0015()));
    EXPECT_EQ(requests[0].header("device"), "aa:bb:cc:dd:ee:ff|0|0");
}
