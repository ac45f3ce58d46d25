// The device-information map and the adapter addresses behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "platform/Platform.h"

namespace {

using venlark::platform::NetworkAdapter;

// An empty list gives an adapter that is listed but has no address, which is not the same case as
// no adapter at all.
NetworkAdapter adapter(unsigned int type, std::vector<unsigned char> address) {
    NetworkAdapter a;
    a.type = type;
    a.address = std::move(address);
    return a;
}

class DeviceInfoTest : public ::testing::Test {
  protected:
    // Clearing the override brings the machine's own adapters back, which SystemAdaptersFeedTheMap
    // relies on. It runs even when a test stops at a failed assertion.
    void TearDown() override { venlark::platform::set_network_adapters(std::nullopt); }
};

TEST_F(DeviceInfoTest, MapHoldsItsKeysAndValues) {
    venlark::platform::set_network_adapters(std::vector<NetworkAdapter>{
        adapter(NetworkAdapter::kTypeEthernet, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xef})});
    collect_device_info();

    auto map = device_info_snapshot();
    // Twenty keys with empty text, two addresses and two flags add up to this count.
    EXPECT_EQ(map.size(), 24u);
    EXPECT_EQ(map.count(p_info_UserAdvId), 0u);
    // A lookup of an absent key answers "0", so "0" alone cannot tell a stored zero from a key
    // that is not there. Only count() on the snapshot can.
    EXPECT_EQ(getDeviceInfoValue(p_info_UserAdvId), L"0");
    EXPECT_EQ(getDeviceInfoValue(L"p_info_nothing"), L"0");
    EXPECT_EQ(getDeviceInfoValue(p_info_ISEmulator), L"0");
    EXPECT_EQ(getDeviceInfoValue(p_info_ROOT), L"0");
    EXPECT_EQ(getDeviceInfoValue(p_info_mac), L"00:1a:2b:3c:4d:ef");
    EXPECT_EQ(getDeviceInfoValue(p_info_newmac), L"00:1a:2b:3c:4d:ef");
    for (const std::wstring* key :
         {&p_info_imei,       &p_info_imsi,           &p_info_ua,     &p_info_brand,
          &p_info_model,      &p_info_androidversion, &p_info_os,     &p_info_simtype,
          &p_info_devicetype, &p_info_number,         &p_info_udid,   &p_info_screensize,
          &p_info_serial,     &p_info_AndroidId,      &p_info_ApkMD5, &p_info_ApkSignKey,
          &p_info_OAID,       &p_info_AAID,           &p_info_VAID,   &p_info_DistinctId}) {
        EXPECT_EQ(map.count(*key), 1u) << DataHelper::WideToUtf8(*key);
        EXPECT_EQ(getDeviceInfoValue(*key), L"") << DataHelper::WideToUtf8(*key);
    }
}

TEST_F(DeviceInfoTest, AddressRules) {
    struct Case {
        const char* name;
        std::vector<NetworkAdapter> adapters;
        std::wstring mac;            // first adapter listed, any type
        unsigned long long uuidMac;  // first Ethernet adapter, six bytes
    };
    // The text takes the first adapter as it is, even with no address. The number skips Ethernet
    // adapters without one and packs six bytes, highest first: eight bytes are cut to
    // 0x010203040506, and de ad be ef is filled up with zeros on the right to 0xdeadbeef0000.
    const std::vector<Case> cases = {
        {"none", {}, L"", 0},
        {"wireless_first",
         {adapter(NetworkAdapter::kTypeWireless, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}),
          adapter(NetworkAdapter::kTypeEthernet, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60})},
         L"aa:bb:cc:dd:ee:01",
         0x102030405060ull},
        {"eight_bytes",
         {adapter(NetworkAdapter::kTypeEthernet, {1, 2, 3, 4, 5, 6, 7, 8})},
         L"01:02:03:04:05:06:07:08",
         0x010203040506ull},
        {"no_address_first",
         {adapter(NetworkAdapter::kTypeEthernet, {}),
          adapter(NetworkAdapter::kTypeEthernet, {0xde, 0xad, 0xbe, 0xef})},
         L"",
         0xdeadbeef0000ull},
        {"ppp_only", {adapter(NetworkAdapter::kTypePpp, {0x12, 0x34})}, L"12:34", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        venlark::platform::set_network_adapters(c.adapters);
        collect_device_info();
        EXPECT_EQ(getDeviceInfoValue(p_info_mac), c.mac);
        EXPECT_EQ(getDeviceInfoValue(p_info_newmac), c.mac);
        // Filling the map again replaces the values and adds no keys, even when there is no
        // adapter and both addresses are empty.
        EXPECT_EQ(device_info_snapshot().size(), 24u);
        EXPECT_EQ(DataHelper::GetMacAddress(), c.uuidMac);
    }
    venlark::platform::set_network_adapters(std::vector<NetworkAdapter>{
        adapter(NetworkAdapter::kTypeEthernet, {1, 2, 3, 4, 5, 6, 7, 8})});
    EXPECT_EQ(adapter_info(), std::vector<std::string>{"01:02:03:04:05:06:07:08"});
    // Eight bytes give 16 hex digits and 7 colons, so 23 characters.
    EXPECT_EQ(adapter_info().front().size(), 23u);
}

// Sets no override, so the expected text has to come from adapter_info() itself. A machine without
// adapters must give an empty address, not the "0" of an absent key.
TEST_F(DeviceInfoTest, SystemAdaptersFeedTheMap) {
    // Whatever this machine has: addresses of at most 8 bytes, the first one in the map.
    auto texts = adapter_info();
    for (const auto& a : venlark::platform::network_adapters()) EXPECT_LE(a.address.size(), 8u);
    collect_device_info();
    EXPECT_EQ(device_info_snapshot().size(), 24u);
    EXPECT_EQ(getDeviceInfoValue(p_info_mac),
              texts.empty() ? std::wstring() : DataHelper::AnsiToWide(texts.front()));
}

TEST_F(DeviceInfoTest, ReadersWhileTheMapIsFilledAgain) {
    venlark::platform::set_network_adapters(
        std::vector<NetworkAdapter>{adapter(NetworkAdapter::kTypeEthernet, {1, 2, 3, 4, 5, 6})});
    // The first fill must finish before the reader starts, or the reader could see a map without
    // this address.
    collect_device_info();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            EXPECT_EQ(getDeviceInfoValue(p_info_mac), L"01:02:03:04:05:06");
            EXPECT_EQ(device_info_snapshot().size(), 24u);
        }
    });
    // Each refill writes the same values, so a reader that sees another address or another size
    // has caught the map half filled.
    for (int i = 0; i < 50; ++i) collect_device_info();
    // The reader loops until this is set, so it has to come before join().
    done = true;
    reader.join();
}

}  // namespace
