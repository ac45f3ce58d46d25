#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include "platform/Platform.h"

namespace venlark::platform {

unsigned long long first_ethernet_mac() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    unsigned long long mac = 0;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
        auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen == 0) continue;
        for (int i = 0; i < 6; ++i) {
            unsigned char byte = i < link->sll_halen ? link->sll_addr[i] : 0;
            mac = (mac << 8) | byte;
        }
        break;
    }
    freeifaddrs(list);
    return mac;
}

}  // namespace venlark::platform
