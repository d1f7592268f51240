#include "peerclient/testing/loopback.h"

#include <functional>

namespace tarnlink::test {

LoopbackServer startLoopbackServer(const std::string& seed) {
    UdpTransport transport;
    const size_t first = std::hash<std::string>{}(seed) % 200;
    for (size_t i = 0; i < 250; ++i) {
        const uint8_t n = static_cast<uint8_t>(2 + (first + i) % 250);
        const uint32_t ip = ipv4(127, 0, 0, n);
        auto socket = transport.open(ip, 4096);
        if (!socket) continue;
        LoopbackServer out{"127.0.0." + std::to_string(n), ip, std::make_unique<RendezvousServer>(socket)};
        out.server->requireLoopback(true);
        out.server->start();
        return out;
    }
    return {};
}

}  // namespace tarnlink::test
