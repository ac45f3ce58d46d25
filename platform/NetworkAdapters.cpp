#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return adapters;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
        auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (link->sll_hatype == ARPHRD_LOOPBACK) continue;
        NetworkAdapter adapter;
        if (link->sll_hatype == ARPHRD_ETHER) {
            adapter.type = is_wireless(it->ifa_name) ? NetworkAdapter::kTypeWireless
                                                     : NetworkAdapter::kTypeEthernet;
        } else if (link->sll_hatype == ARPHRD_PPP) {
            adapter.type = NetworkAdapter::kTypePpp;
        }
        size_t length = std::min<size_t>(link->sll_halen, 8);
        adapter.address.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return adapters;
}

}  // namespace

std::vector<NetworkAdapter> network_adapters() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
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
            mac = (mac << 8) | (i < adapter.address.size() ? adapter.address[i] : 0);
        }
        return mac;
    }
    return 0;
}

}  // namespace venlark::platform
