// The system-browser opener and the adapter list of the platform layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Platform.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using venlark::platform::NetworkAdapter;
using venlark::platform::NetworkInterface;
using venlark_test::TempFolder;

// Gives each test a folder for its opener script and takes the opener setting back afterwards,
// because that setting outlives the test that made it.
class BrowserOpener : public ::testing::Test {
  protected:
    void TearDown() override { venlark::platform::set_url_opener(""); }
    TempFolder folder_{"venlark-opener"};
};

// Waits for `path` to appear (the opener runs detached).
bool appears(const fs::path& path) {
    // A steady clock keeps the ten-second limit right even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(BrowserOpener, TheOpenerInheritsOnlyTheStandardDescriptors) {
    // A descriptor the game left open without close-on-exec.
    const fs::path marker = folder_.path() / "inherited-marker";
    const int leaked = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
    // Descriptors 0 to 2 are the standard ones, which the opener may inherit. The check also
    // catches a failed open, which returns -1.
    ASSERT_GE(leaked, 3);
    const fs::path script = folder_.path() / "opener.sh";
    {
        // The inner block closes the stream before the script is started; the kernel refuses to
        // run a file that is still open for writing.
        std::ofstream out(script);
        // The script lists its own open descriptors and adds the address it was given. It writes
        // under a temporary name and renames at the end, so a reader that sees fds.txt finds it
        // complete.
        out << "#!/bin/sh\n"
               "d=$(dirname \"$0\")\n"
               "ls -l /proc/$$/fd > \"$d/fds.tmp\" 2>&1\n"
               "echo \"$1\" >> \"$d/fds.tmp\"\n"
               "mv \"$d/fds.tmp\" \"$d/fds.txt\"\n";
    }
    // Adds the execute permission, which a newly written file lacks.
    fs::permissions(script, fs::perms::owner_all);
    venlark::platform::set_url_opener(script.string());
    std::string failure;
    ASSERT_TRUE(venlark::platform::open_url_in_browser("https://pages.test/a?b=1", &failure))
        << failure;
    ASSERT_TRUE(appears(folder_.path() / "fds.txt"));
    std::ifstream in(folder_.path() / "fds.txt");
    std::stringstream listing;
    listing << in.rdbuf();
    // The long listing shows what each descriptor points to, so a descriptor that was passed on
    // would show the marker's file name.
    EXPECT_EQ(listing.str().find("inherited-marker"), std::string::npos) << listing.str();
    // The address must arrive as one argument with its question mark intact. This also proves that
    // the script ran through, so the check above did not pass on an empty listing.
    EXPECT_NE(listing.str().find("https://pages.test/a?b=1"), std::string::npos) << listing.str();
    close(leaked);
}

TEST_F(BrowserOpener, AFailedStartSaysWhatFailed) {
    struct Case {
        std::string opener;
        std::string url;
        std::string failure;
    };
    // An opener given as a path fails when it is executed, and the system's error text comes back
    // although the opener runs detached. A bare name fails earlier, in the lookup. The last two
    // addresses are refused for their form: one has another scheme, the other has nothing after
    // the colon.
    const std::vector<Case> cases = {
        {"/nonexistent/venlark-opener", "https://a.test/",
         "exec of /nonexistent/venlark-opener failed: No such file or directory"},
        {"venlark-no-such-opener", "https://a.test/", "opener venlark-no-such-opener not found"},
        {"", "ftp://a.test/", "not an http or https address"},
        {"", "https:", "not an http or https address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener + " " + c.url);
        venlark::platform::set_url_opener(c.opener);
        std::string failure;
        EXPECT_FALSE(venlark::platform::open_url_in_browser(c.url, &failure));
        EXPECT_EQ(failure, c.failure);
    }
}

// Builds one raw interface entry; adapters_of then decides which entries become adapters and in
// what order.
NetworkInterface interface(const char* name, unsigned int index, unsigned short type,
                           std::vector<unsigned char> address, bool ipv4, bool wireless = false) {
    NetworkInterface entry;
    entry.name = name;
    entry.index = index;
    entry.hardwareType = type;
    entry.address = std::move(address);
    entry.hasIpv4 = ipv4;
    entry.wireless = wireless;
    return entry;
}

TEST(NetworkAdapters, OnlyAdaptersWithAnIpv4AddressInInterfaceIndexOrder) {
    // Listed out of index order on purpose. By index, lo (1) is dropped as loopback and ifb0 (2)
    // for having no IPv4 address, which leaves wlan0 (3), eth1 (4), docker0 (5), ppp0 (6) and eth9
    // (7).
    const std::vector<NetworkInterface> interfaces = {
        interface("docker0", 5, ARPHRD_ETHER, {0x02, 0x42, 0, 0, 0, 5}, true),
        interface("ifb0", 2, ARPHRD_ETHER, {0x9a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}, false),
        interface("eth1", 4, ARPHRD_ETHER, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, true),
        interface("lo", 1, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, true),
        interface("wlan0", 3, ARPHRD_ETHER, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, true, true),
        interface("ppp0", 6, ARPHRD_PPP, {}, true),
        interface("eth9", 7, ARPHRD_ETHER, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true),
    };
    const std::vector<NetworkAdapter> adapters = venlark::platform::adapters_of(interfaces);
    ASSERT_EQ(adapters.size(), 5u);
    // The wireless flag decides the type here, since the hardware type of wlan0 is Ethernet as
    // well.
    EXPECT_EQ(adapters[0].type, NetworkAdapter::kTypeWireless);
    EXPECT_EQ(adapters[0].address,
              (std::vector<unsigned char>{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
    EXPECT_EQ(adapters[1].type, NetworkAdapter::kTypeEthernet);
    EXPECT_EQ(adapters[1].address,
              (std::vector<unsigned char>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(adapters[2].address, (std::vector<unsigned char>{0x02, 0x42, 0, 0, 0, 5}));
    EXPECT_EQ(adapters[3].type, NetworkAdapter::kTypePpp);
    EXPECT_TRUE(adapters[3].address.empty());
    // An address longer than eight bytes is cut: the ten bytes of eth9 become eight.
    EXPECT_EQ(adapters[4].address.size(), 8u);

    // The first Ethernet adapter among them gives the UUID's address.
    venlark::platform::set_network_adapters(adapters);
    // The wireless adapter stands first in the list but is passed over. The bytes of eth1 are
    // packed with the first one highest, so 00 11 22 33 44 55 reads as 0x001122334455.
    EXPECT_EQ(venlark::platform::first_ethernet_mac(), 0x001122334455ull);
    // Takes the made-up list back, so that later tests do not work with these adapters.
    venlark::platform::set_network_adapters(std::nullopt);
}

}  // namespace
