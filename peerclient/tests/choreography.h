// The client tests' fixture: clients in manual mode on the fake network with a manual
// clock, the test rendezvous server, and helpers that move datagrams and time.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peerclient/core/p2p_client.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/fake_clock.h"
#include "peerclient/testing/fake_network.h"
#include "peerclient/testing/rendezvous_server.h"
#include "peerclient/tests/fake_addresses.h"

namespace tarnlink::test {

struct Peer {
    std::unique_ptr<FixedAddresses> addresses;
    EventRecorder events;
    std::map<std::string, std::vector<uint32_t>> times;  // event name -> clock at each
    std::unique_ptr<P2PClient> client;
    uint32_t lanIp = 0;
};

class Choreography : public ::testing::Test {
protected:
    explicit Choreography(uint32_t start = 0x10000) : clock(start) {
        server = std::make_unique<RendezvousServer>(net.host(kServerIp).open(0, 4096));
    }

    Peer& addPeer(uint32_t lanIp, uint32_t natIp, NatKind kind = NatKind::kPortRestricted,
                  std::vector<uint32_t> ips = {}) {
        if (natIp) net.addNat(natIp, kind);
        auto peer = std::make_unique<Peer>();
        peer->lanIp = lanIp;
        peer->addresses = std::make_unique<FixedAddresses>(ips.empty() ? std::vector<uint32_t>{lanIp} : ips);
        Peer* p = peer.get();
        p->events.setHook([this, p](const RecordedEvent& e) { p->times[e.name].push_back(clock.nowMs()); });
        ClientEnvironment env{&clock, &net.host(lanIp, natIp), p->addresses.get(), &p->events, ThreadMode::kManual};
        p->client = std::make_unique<P2PClient>(env);
        peers.push_back(std::move(peer));
        return *p;
    }

    // Moves every waiting datagram until the network is quiet.
    void settle() {
        for (int round = 0; round < 1000; ++round) {
            bool moved = server->pump();
            for (auto& p : peers) moved = p->client->pumpSignalling() || moved;
            if (!moved) return;
        }
        FAIL() << "network never settled";
    }

    // Advances the clock in housekeeping ticks of 15 ms.
    void run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 15) {
            clock.advance(15);
            for (auto& p : peers) p->client->housekeepingTick();
            settle();
        }
    }

    Peer& loggedIn(uint32_t lanIp, uint32_t natIp, const char* name, NatKind kind = NatKind::kPortRestricted) {
        Peer& p = addPeer(lanIp, natIp, kind);
        EXPECT_TRUE(p.client->login(kServerText, "", "", name));
        settle();
        EXPECT_TRUE(p.client->loggedIn());
        return p;
    }

    size_t sentTo(uint32_t toIp, uint8_t type) {
        size_t n = 0;
        for (const Packet& pk : net.log()) n += pk.to.ip == toIp && pk.bytes[0] == type;
        return n;
    }

    void TearDown() override { EXPECT_EQ(lockOrderViolations(), 0); }

    FakeClock clock;
    FakeNetwork net;
    std::unique_ptr<RendezvousServer> server;
    std::vector<std::unique_ptr<Peer>> peers;
};

// Two users behind port-restricted NATs who know each other's addresses only from the server.
class Messaging : public Choreography {
protected:
    void SetUp() override {
        a = &loggedIn(kLanA, kNatA, "alice");
        b = &loggedIn(kLanB, kNatB, "bob");
        ASSERT_EQ(a->client->users().size(), 1u);
        net.clearLog();
    }
    Peer* a = nullptr;
    Peer* b = nullptr;
};

}  // namespace tarnlink::test
