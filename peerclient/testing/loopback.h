// Loopback helpers for tests: a rendezvous server on its own 127.0.0.N:4096, so tests
// can run in parallel processes without sharing a server.
#pragma once

#include <memory>
#include <string>

#include "peerclient/sys/udp_transport.h"
#include "peerclient/testing/rendezvous_server.h"

namespace tarnlink::test {

struct LoopbackServer {
    std::string address;  // dotted 127.0.0.N
    uint32_t ip = 0;
    std::unique_ptr<RendezvousServer> server;
};

// Binds the first free 127.0.0.N:4096, starting at a value derived from `seed`.
LoopbackServer startLoopbackServer(const std::string& seed);

}  // namespace tarnlink::test
