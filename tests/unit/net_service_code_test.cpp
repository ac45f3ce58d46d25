// The service code: the joined configuration, device and version fields in Base64 lines.
#include <gtest/gtest.h>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Settings.h"
#include "net/ServiceUtilities.h"
#include "platform/Platform.h"

using venlark::platform::NetworkAdapter;
using venlark::platform::set_network_adapters;
#include "tests/support/LogCapture.h"

namespace {

// Base64 carries six bits a character, so the bits gather in value and a byte goes out once eight
// are there. For "QUI=" the indexes 16, 20 and 8 give 'A' after the second character and 'B' after
// the third. The two bits then left over are padding and are dropped.
std::string decodeBase64Lines(const std::wstring& code) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (wchar_t c : code) {
        size_t at = alphabet.find(static_cast<char>(c));
        // Line feeds and '=' are not in the alphabet and are passed over. The test on c itself is
        // needed because the cast narrows it: U+0141 would become 0x41 and count as 'A'.
        if (c > 127 || at == std::string::npos) continue;
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

TEST(ServiceCode, JoinsTheFieldsAndEncodesThemInLines) {
    NetworkAdapter adapter;
    adapter.address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    set_network_adapters(std::vector<NetworkAdapter>{adapter});
    collect_device_info();
    venlark::settings::serviceId.set(L"S");
    venlark::settings::channelId.set(L"C");
    venlark::settings::deviceGroupId.set(L"D");
    venlark::settings::localeId.set(L"L");
    venlark::settings::initStatisticsUrl.set(L"https://stat");
    venlark::settings::initUrl.set({L"https://a", L"https://b"});
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) {
        role.mGameVersion = L"1.0";
        role.mExtraVersion = L"x";
    });

    LogCapture log;
    std::wstring code = build_service_code();
    const std::string joined =
        "serviceId = S;channelId = C;deviceGroupId = D;localeId = L;statisticsUrl = "
        "https://stat;initUrl len = 2|01:02:03:04:05:06-|-|0|5.0.1.110|1.0|x|05.0.1.110|";
    EXPECT_EQ(decodeBase64Lines(code), joined);
    // A line feed after every 72 characters and one at the end.
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back(), L'\n');
    EXPECT_EQ(code.find(L'\n'), 72u);
    // The device's identity shows masked, and its Base64 form too.
    std::string shown = joined;
    shown.replace(shown.find("01:02:03:04:05:06"), 17, "01******06");
    shown.replace(shown.find("|05.0.1.110|"), 12, "|******5.0.1.110|");  // the IMEI "0"
    EXPECT_FALSE(log.matching("[info]Venlark service code =" + shown).empty())
        << log.matching("service code").at(0).utf8;
    const auto lines = log.matching(
        "[info] Venlark service base 64code len =" + std::to_string(code.size()) + ",code =");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].utf8.find(DataHelper::WideToUtf8(code.substr(4, 20))), std::string::npos);
    EXPECT_TRUE(log.matching("01:02:03:04:05:06").empty());
    set_network_adapters(std::nullopt);
    venlark::settings::reset(venlark::settings::File::Main);
}
