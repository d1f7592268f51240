// A deterministic in-memory network for Tarnlink tests: hosts with fixed addresses,
// optional NAT boxes (full cone, port-restricted cone, symmetric), drop rules, late
// duplicates and a log of every datagram sent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "peerclient/sys/clock.h"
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
    // Datagrams for which the rule returns true arrive once more, delayMs after they were
    // sent by this clock, when deliverLate() runs then or later.
    void duplicateLate(std::function<bool(const Packet&)> rule, Clock& clock, uint32_t delayMs);
    // Hands over the late copies that are due; true when there was one.
    bool deliverLate();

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
    struct LateRule {
        std::function<bool(const Packet&)> rule;
        Clock* clock;
        uint32_t delayMs;
    };
    std::vector<LateRule> lateRules_;
    struct LateCopy {
        Endpoint target;  // the receiving socket's own endpoint
        Endpoint seenFrom;
        std::vector<uint8_t> bytes;
        Clock* clock;
        uint32_t due;
    };
    std::deque<LateCopy> late_;
    std::vector<Packet> log_;
    uint16_t nextPort_ = 40000;
};

}  // namespace tarnlink::test
