// Real UDP sockets: poll on the socket and an eventfd, so a blocked receive can be woken.
#pragma once

#include "peerclient/sys/datagram.h"

namespace tarnlink {

class UdpTransport final : public DatagramTransport {
public:
    std::shared_ptr<DatagramSocket> open(uint32_t ip, uint16_t port) override;
};

}  // namespace tarnlink
