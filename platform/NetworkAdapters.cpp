#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/Platform.h"

namespace venlark::platform {

namespace {

std::mutex g_mutex;
std::optional<std::vector<NetworkAdapter>> g_override;

// A wireless interface has a "wireless" entry in sysfs; Windows reports it as type 71.
bool is_wireless(const char* name) {
    std::string path = std::string("/sys/class/net/") + name + "/wireless";
    return access(path.c_str(), F_OK) == 0;
}

std::vector<NetworkAdapter> system_adapters() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::map<std::string, NetworkInterface> byName;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
        // getifaddrs returns one entry per address, so a name can come up several times. With one
        // AF_PACKET and two AF_INET entries, eth0 still ends as one record holding both its link
        // data and hasIpv4.
        NetworkInterface& entry = byName[it->ifa_name];
        entry.name = it->ifa_name;
        if (it->ifa_addr->sa_family == AF_INET) {
            entry.hasIpv4 = true;
        } else if (it->ifa_addr->sa_family == AF_PACKET) {
            auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            entry.index = static_cast<unsigned int>(link->sll_ifindex);
            entry.hardwareType = link->sll_hatype;
            // sll_halen can exceed the 8 bytes of sll_addr, as with 20-byte InfiniBand addresses,
            // so the copy is bounded by the array.
            const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
            entry.address.assign(link->sll_addr, link->sll_addr + length);
        }
    }
    freeifaddrs(list);
    std::vector<NetworkInterface> interfaces;
    for (auto& [name, entry] : byName) {
        // Without an AF_PACKET entry the index is still 0, which would sort the interface ahead of
        // the others.
        if (entry.index == 0) entry.index = if_nametoindex(name.c_str());
        entry.wireless = is_wireless(name.c_str());
        interfaces.push_back(std::move(entry));
    }
    return adapters_of(std::move(interfaces));
}

}  // namespace

std::vector<NetworkAdapter> adapters_of(std::vector<NetworkInterface> interfaces) {
    std::stable_sort(
        interfaces.begin(), interfaces.end(),
        [](const NetworkInterface& a, const NetworkInterface& b) { return a.index < b.index; });
    std::vector<NetworkAdapter> adapters;
    for (const NetworkInterface& entry : interfaces) {
        if (!entry.hasIpv4 || entry.hardwareType == ARPHRD_LOOPBACK) continue;
        NetworkAdapter adapter;
        if (entry.hardwareType == ARPHRD_ETHER) {
            adapter.type =
                entry.wireless ? NetworkAdapter::kTypeWireless : NetworkAdapter::kTypeEthernet;
        } else if (entry.hardwareType == ARPHRD_PPP) {
            adapter.type = NetworkAdapter::kTypePpp;
        }
        const auto length = std::min<std::ptrdiff_t>(std::ssize(entry.address), 8);
        adapter.address.assign(entry.address.begin(), entry.address.begin() + length);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<NetworkAdapter> network_adapters() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An empty list that was set still counts and reports no adapters; only nullopt falls
        // through to the system. The lock ends before the system query, so that query never blocks
        // a setter.
        if (g_override) return *g_override;
    }
    return system_adapters();
}

void set_network_adapters(std::optional<std::vector<NetworkAdapter>> adapters) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = std::move(adapters);
}

unsigned long long first_ethernet_mac() {
    for (const NetworkAdapter& adapter : network_adapters()) {
        if (adapter.type != NetworkAdapter::kTypeEthernet || adapter.address.empty()) continue;
        // Exactly six bytes: cut, or padded with zero bytes.
        unsigned long long mac = 0;
        for (size_t i = 0; i < 6; ++i) {
            // Address AA BB CC DD gives 0xAABBCCDD0000, and of eight bytes the last two are
            // dropped.
            mac = (mac << 8) | (i < adapter.address.size() ? adapter.address[i] : 0);
        }
        return mac;
    }
    return 0;
}

}  // namespace venlark::platform
