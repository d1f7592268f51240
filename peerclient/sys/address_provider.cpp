/*
 * Collects the host's own IPv4 addresses in network order. It reads the interface list first,
 * skipping interfaces that are down, loopback interfaces and any non-IPv4 entries. Only when that
 * yields nothing does it resolve the host name.
 */
#include "peerclient/sys/address_provider.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace tarnlink {

// Returns the distinct IPv4 addresses the host name resolves to, or an empty list when the name or
// the lookup fails. Duplicates are dropped because the resolver may list one address more than
// once.
static std::vector<uint32_t> hostNameAddresses() {
    std::vector<uint32_t> out;
    char name[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero even if the name is
    // truncated.
    if (gethostname(name, sizeof name - 1) != 0) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        uint32_t ip = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (uint32_t s : out) seen = seen || s == ip;
        if (!seen) out.push_back(ip);
    }
    freeaddrinfo(list);
    return out;
}

std::vector<uint32_t> InterfaceAddresses::localIPv4s() {
    std::vector<uint32_t> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
            out.push_back(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        }
        freeifaddrs(list);
    }
    // The fallback is used only when getifaddrs fails or lists no up, non-loopback IPv4 interface.
    if (out.empty()) out = hostNameAddresses();
    return out;
}

}  // namespace tarnlink
