// The common client-information block and its text helpers.
#include <gtest/gtest.h>

#include <cwctype>

#include "core/DeviceInfo.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Settings.h"
#include "info/Venlark_Statics.h"
#include "net/UserInfo.h"
#include "platform/Platform.h"

using venlark::platform::NetworkAdapter;
using venlark::platform::set_network_adapters;

namespace {

class ClientInfoTest : public testing::Test {
  protected:
    void TearDown() override {
        set_network_adapters(std::nullopt);
        mSdkContext.mUserInfo().update([](UserInfo::Fields& user) { user = UserInfo::Fields(); });
        mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) { role = RoleInfo::Fields(); });
        venlark::settings::reset(venlark::settings::File::Main);
    }

    // Each inner list is the hardware address of one adapter; an empty outer list means a machine
    // without any. The adapters have to be set before collect_device_info, which reads them into
    // the map the block is built from.
    static void useAdapters(std::vector<std::vector<unsigned char>> addresses) {
        std::vector<NetworkAdapter> adapters;
        for (auto& address : addresses) {
            NetworkAdapter adapter;
            adapter.address = address;
            adapters.push_back(adapter);
        }
        set_network_adapters(adapters);
        collect_device_info();
    }
};

}  // namespace

TEST_F(ClientInfoTest, PcWithNobodyLoggedIn) {
    useAdapters({{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}});
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) { role.mGameVersion = L"1.2"; });
    auto block = Venlark_Statics::getClientInfoHeaders();
    // 36 is the 33 entries of the table below, vlanguage, packageName and one more key whose value
    // is not compared here. The size is taken before block[name] is used, because that operator
    // adds a missing key to a standard map and would hide a lost entry.
    EXPECT_EQ(block.size(), 36u);
    std::map<std::wstring, std::wstring> expected = {
        {L"vUa", L"2|0|0|0|0|0|0|0"},
        {L"version", L"5.0.1.110|1.2|0"},
        {L"vService", L"0"},
        {L"vChannel", L"0"},
        {L"vpid", L"0"},
        {L"device", L"00:1a:2b:3c:4d:5e|0|0"},
        {L"vUser", L"0"},
        {L"kestId", L"0"},
        {L"vRole", L"0"},
        {L"vServer", L"0"},
        {L"actionId", L"0"},
        {L"gameType", mGameType.empty() ? L"0" : mGameType},
        {L"deviceGroupId", L"0"},
        {L"localeId", L"0"},
        {L"deviceIM", L"0"},
        {L"deviceSerial", L"0"},
        {L"userName", L"0"},
        {L"advertising_id", L"0"},
        {L"deviceUniqueID", L"0"},
        {L"userPhone", L"0"},
        {L"userEmail", L"0"},
        {L"deviceIDFV", L"0"},
        {L"cpuInfo", L"0|0|0|0"},
        {L"deviceAndroidId", L"0"},
        {L"apkMd5", L""},
        {L"signKey", L""},
        {L"ISEmulator", L"0"},
        {L"newMac", L"00:1a:2b:3c:4d:5e"},
        {L"oaid", L"0"},
        {L"aaid", L"0"},
        {L"vaid", L"0"},
        {L"ISRoot", L"0"},
        {L"distinctId", L"0"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(block[name], value) << name;
    // Language and package name depend on the process, so they are compared with the globals and
    // not with fixed texts.
    EXPECT_EQ(block[L"vlanguage"], mLocaleName.get());
    EXPECT_EQ(block[L"packageName"], mPackageName);
    // No time stamp: the same state gives the same block.
    EXPECT_EQ(Venlark_Statics::getClientInfoHeaders(), block);
}

TEST_F(ClientInfoTest, NoNetworkAdapter) {
    useAdapters({});
    auto block = Venlark_Statics::getClientInfoHeaders();
    // The address is the first of three parts joined by bars. Without an adapter it becomes "0"
    // and the bars stay, so the number of parts does not change.
    EXPECT_EQ(block[L"device"], L"0|0|0");
    EXPECT_EQ(block[L"newMac"], L"0");
}

TEST_F(ClientInfoTest, UserRoleSessionAndConfiguration) {
    useAdapters({});
    venlark::settings::serviceId.set(L"S1");
    venlark::settings::channelId.set(L"C2");
    venlark::settings::vpid.set(L"V3");
    mSdkContext.mUserInfo().update([](UserInfo::Fields& user) {
        user.userId = L"12345";
        user.kestId = L"k";
        user.userName = L"\u5f20\u4e09";
        user.phone = L"13800000000";
        user.email = L"a@b.c";
    });
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) {
        role.roleId = L"R9";
        role.serverId = L"7";
    });
    auto block = Venlark_Statics::getClientInfoHeaders();
    EXPECT_EQ(block[L"vService"], L"S1");
    EXPECT_EQ(block[L"vChannel"], L"C2");
    EXPECT_EQ(block[L"vpid"], L"V3");
    EXPECT_EQ(block[L"vUser"], L"MTIzNDU=");
    EXPECT_EQ(block[L"kestId"], L"aw==");
    EXPECT_EQ(block[L"userName"], L"5byg5LiJ");
    EXPECT_EQ(block[L"userPhone"], L"MTM4MDAwMDAwMDA=");
    EXPECT_EQ(block[L"userEmail"], L"YUBiLmM=");
    EXPECT_EQ(block[L"vRole"], L"R9");
    EXPECT_EQ(block[L"vServer"], L"7");
}

TEST_F(ClientInfoTest, KeysTheMapDoesNotHoldReadAsZero) {
    // Before the start-up fills the map every device value reads "0", also under Base64.
    if (!device_info_snapshot().empty()) GTEST_SKIP() << "needs a process whose map is unfilled";
    auto block = Venlark_Statics::getClientInfoHeaders();
    // "MA==" is the Base64 of "0". A key missing from the map is first read as "0" and then
    // encoded, whereas the filled map in PcWithNobodyLoggedIn leaves apkMd5 and signKey empty. The
    // seventh part of vUa shows the same difference.
    EXPECT_EQ(block[L"apkMd5"], L"MA==");
    EXPECT_EQ(block[L"signKey"], L"MA==");
    EXPECT_EQ(block[L"vUa"], L"2|0|0|0|0|0|MA==|0");
    EXPECT_EQ(block[L"ISEmulator"], L"0");
}

TEST(StaticsHelpers, TextHelpers) {
    EXPECT_EQ(Venlark_Statics::toBase64(L""), L"");
    EXPECT_EQ(Venlark_Statics::toBase64(L"abc"), L"YWJj");
    // 100 bytes encode to 136 characters, more than the 76 after which MIME encoders break the
    // line. The result is used as a header value, where a line break has no place.
    EXPECT_EQ(Venlark_Statics::toBase64(std::wstring(100, L'x')).find(L'\n'), std::wstring::npos);
    EXPECT_EQ(Venlark_Statics::valueOrZero(L""), L"0");
    EXPECT_EQ(Venlark_Statics::valueOrZero(L"x"), L"x");
    EXPECT_TRUE(Venlark_Statics::isEmpty(L""));
    // Nothing is trimmed: a single blank counts as content.
    EXPECT_FALSE(Venlark_Statics::isEmpty(L" "));
    EXPECT_EQ(Venlark_Statics::getCpuInfo(), L"0|0|0|0");
    // The clock moves on, so the test checks the form and not the value. In the pattern a d stands
    // for one digit, and any other character, the closing braces included, must appear literally.
    std::wstring time = Venlark_Statics::getLocalTimeText();
    // "YYYY-MM-DD:HH:MM:{}"
    const std::wstring pattern = L"dddd-dd-dd:dd:dd:{}";
    // Equal length is asserted first, so that time[i] stays within the text in the loop.
    ASSERT_EQ(time.size(), pattern.size()) << std::string(time.begin(), time.end());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'd') {
            EXPECT_TRUE(std::iswdigit(time[i])) << i;
        } else {
            EXPECT_EQ(time[i], pattern[i]) << i;
        }
    }
}
