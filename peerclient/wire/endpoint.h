// A UDP endpoint as Tarnlink keeps it: IPv4 in network order, port in host order.
#pragma once

#include <cstdint>

namespace tarnlink {

struct Endpoint {
    uint32_t ip = 0;    // network order
    uint16_t port = 0;  // host order
    bool operator==(const Endpoint&) const = default;
};

// Builds the network-order value of a.b.c.d.
constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // memory order a,b,c,d on a little-endian host
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
           (static_cast<uint32_t>(d) << 24);
}

}  // namespace tarnlink
