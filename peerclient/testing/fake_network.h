// A deterministic in-memory network for Tarnlink tests: hosts with fixed addresses,
// optional NAT boxes (full cone, port-restricted cone, symmetric), drop rules and a log
// of every datagram sent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "peerclient/sys/datagram.h"

namespace tarnlink::test {

enum class NatKind { kFullCone, kPortRestricted, kSymmetric };

struct Packet {
    Endpoint from;  // sender's own (inside) endpoint
    Endpoint to;    // destination as addressed
    std::vector<uint8_t> bytes;
    bool delivered = false;
};

class FakeNetwork {
public:
    FakeNetwork();
    ~FakeNetwork();
    // A host with its own address; nat 0 means directly on the public network.
    DatagramTransport& host(uint32_t ip, uint32_t natPublicIp = 0);
    void addNat(uint32_t publicIp, NatKind kind);
    // Datagrams for which the rule returns true are lost.
    void dropWhen(std::function<bool(const Packet&)> rule);
    void clearDropRules();

    std::vector<Packet> log();
    void clearLog();
    // Datagrams sent from `from` (any port when from.port is 0) of a type.
    std::vector<Packet> sentBy(uint32_t fromIp, uint8_t type);

    class Socket;

private:
    friend class Socket;
    struct Nat;
    struct Host;
    void send(Socket& source, Endpoint to, const uint8_t* data, size_t size);
    Socket* findSocket(Endpoint at);
    void unregister(Socket* socket);

    std::mutex mutex_;
    std::map<uint32_t, std::unique_ptr<Host>> hosts_;
    std::map<uint32_t, std::unique_ptr<Nat>> nats_;
    std::vector<Socket*> sockets_;
    std::vector<std::function<bool(const Packet&)>> dropRules_;
    std::vector<Packet> log_;
    uint16_t nextPort_ = 40000;
};

}  // namespace tarnlink::test
