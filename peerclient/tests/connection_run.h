// Test fixture: clients on the fake network with a manual clock and manual ticks, alice
// behind one NAT and bob behind another (or the same), connected on request.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/fake_clock.h"
#include "peerclient/testing/fake_network.h"
#include "peerclient/testing/rendezvous_server.h"
#include "peerclient/tests/fake_addresses.h"
#include "peerclient/wire/connection_messages.h"
#include "peerclient/wire/signalling.h"

namespace tarnlink::test {

struct Side {
    std::unique_ptr<FixedAddresses> addresses;
    EventRecorder events;
    std::unique_ptr<P2PClient> client;
    std::unique_ptr<ConnectionManager> conns;
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool isCommand(const Packet& p, uint8_t command) {
    return p.bytes.size() > 95 && p.bytes[0] == wire::kDirectMsg && p.bytes[90] == wire::kCommand &&
           p.bytes[95] == command;
}

class ConnectionRun : public ::testing::Test {
public:
    explicit ConnectionRun(uint32_t start = 0x10000) : clock(start) {
        server = std::make_unique<RendezvousServer>(net.host(kServerIp).open(0, 4096));
    }
    void TearDown() override { EXPECT_EQ(lockOrderViolations(), 0); }

    Side& loggedIn(uint32_t lan, uint32_t nat, const char* name, NatKind kind = NatKind::kPortRestricted,
                   ConnectionSettings settings = {}) {
        if (nat && !natsMade.count(nat)) {
            net.addNat(nat, kind);
            natsMade.insert(nat);
        }
        auto side = std::make_unique<Side>();
        side->addresses = std::make_unique<FixedAddresses>(std::vector<uint32_t>{lan});
        ClientEnvironment env{&clock, &net.host(lan, nat), side->addresses.get(), &side->events, ThreadMode::kManual};
        side->client = std::make_unique<P2PClient>(env);
        side->conns = std::make_unique<ConnectionManager>(*side->client, env, std::move(settings));
        EXPECT_TRUE(side->client->login(kServerText, "", "", name));
        sides.push_back(std::move(side));
        settle();
        return *sides.back();
    }

    void settle() {
        for (int round = 0; round < 2000; ++round) {
            bool moved = server->pump();
            moved = net.deliverLate() || moved;
            for (auto& s : sides) {
                moved = s->client->pumpSignalling() || moved;
                moved = s->conns->pumpConnections() || moved;
            }
            if (!moved) return;
        }
        FAIL() << "network never settled";
    }

    // Advances the clock in steps, with a sender pass per step and housekeeping every 15 ms.
    void run(uint32_t ms, uint32_t step = 15) {
        for (uint32_t t = 0; t < ms; t += step) {
            clock.advance(step);
            elapsed += step;
            for (auto& s : sides) s->client->senderPass();
            if (elapsed % 15 < step) {
                for (auto& s : sides) s->client->housekeepingTick();
            }
            settle();
        }
    }

    // alice behind A, bob behind B (or behind A as well), listing each other.
    void pair(NatKind kindA = NatKind::kPortRestricted, NatKind kindB = NatKind::kPortRestricted,
              bool sameNat = false, ConnectionSettings settings = {}) {
        a = &loggedIn(kLanA, kNatA, "alice", kindA, settings);
        b = sameNat ? &loggedIn(kLanA2, kNatA, "bob", kindA) : &loggedIn(kLanB, kNatB, "bob", kindB);
        ASSERT_TRUE(b->client->getUserList(true));
        settle();
    }

    // New clients in place of the earlier ones (rules and log cleared), connected as
    // connect() does; true when both sides are ready.
    bool connectFresh(ConnectionSettings aliceSettings = {}) {
        sides.clear();
        natsMade.clear();
        net.clearDropRules();
        net.clearLog();
        pair(NatKind::kPortRestricted, NatKind::kPortRestricted, false, std::move(aliceSettings));
        return connect();
    }

    // Connects a to b with b's host accepting; true when both sides are ready.
    bool connect() {
        b->events.setDecides(false, true);
        ia = a->conns->udpConnect("bob");
        settle();
        run(600);
        if (a->events.count("udpReady") < 1 || b->events.count("udpReady") < 1) return false;
        ib = static_cast<int32_t>(b->events.events("udpConnected").at(0).values[0]);
        return true;
    }

    size_t sentFrom(uint32_t ip, uint8_t type) { return net.sentBy(ip, type).size(); }

    // The names of a side's events from the index on, without log lines and progress.
    static std::vector<std::string> eventNames(Side& side, size_t from = 0) {
        std::vector<std::string> out;
        const auto all = side.events.events();
        for (size_t k = from; k < all.size(); ++k) {
            if (all[k].name != "debug" && all[k].name != "udpProgress") out.push_back(all[k].name);
        }
        return out;
    }

    FakeClock clock;
    uint32_t elapsed = 0;
    FakeNetwork net;
    std::unique_ptr<RendezvousServer> server;
    std::set<uint32_t> natsMade;
    std::vector<std::unique_ptr<Side>> sides;
    Side* a = nullptr;
    Side* b = nullptr;
    int32_t ia = -1;
    int32_t ib = -1;
};

}  // namespace tarnlink::test
