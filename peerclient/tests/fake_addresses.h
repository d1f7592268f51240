// The addresses the fake-network tests give the rendezvous server, two NAT boxes and the
// hosts behind them.
#pragma once

#include <cstdint>

#include "peerclient/wire/endpoint.h"

namespace tarnlink::test {

constexpr uint32_t kServerIp = ipv4(198, 51, 100, 1);
constexpr const char* kServerText = "198.51.100.1";
constexpr uint32_t kNatA = ipv4(203, 0, 113, 1);
constexpr uint32_t kNatB = ipv4(203, 0, 113, 2);
constexpr uint32_t kLanA = ipv4(198, 18, 1, 2);
constexpr uint32_t kLanA2 = ipv4(198, 18, 1, 3);
constexpr uint32_t kLanB = ipv4(198, 18, 2, 2);

}  // namespace tarnlink::test
