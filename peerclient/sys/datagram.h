// Datagram sockets as the client uses them: send, receive with a wake-up, local port.
// The real transport is UDP; tests plug in a deterministic fake network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "peerclient/wire/endpoint.h"

namespace tarnlink {

struct Received {
    enum Status { kDatagram, kWoken, kTimeout, kError } status = kTimeout;
    size_t size = 0;
    Endpoint from;
};

class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;
    virtual bool sendTo(Endpoint to, const uint8_t* data, size_t size) = 0;
    // Waits up to timeoutMs (-1: without limit) for one datagram or a wake().
    virtual Received receive(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
    // Ends one current or next receive() with kWoken; safe from any thread.
    virtual void wake() = 0;
    virtual uint16_t localPort() const = 0;
    // Requests kernel receive and send buffers of this many bytes (sockets that have none ignore it).
    virtual void setBuffers(int /*bytes*/) {}
};

class DatagramTransport {
public:
    virtual ~DatagramTransport() = default;
    // Binds ip:port (network-order ip, 0 = any; port 0 = ephemeral). Null on failure.
    virtual std::shared_ptr<DatagramSocket> open(uint32_t ip, uint16_t port) = 0;
};

}  // namespace tarnlink
