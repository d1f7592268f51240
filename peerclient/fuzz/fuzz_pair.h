// What the connection fuzzer drives and its seed recorder records: alice and bob on the fake
// network with a manual clock, their connection established (bob's slot 0), bob publishing
// the scratch folder. Every run builds it the same way, so a datagram recorded from alice
// means the same to bob in every later run.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/testing/fake_clock.h"
#include "peerclient/testing/fake_network.h"
#include "peerclient/testing/rendezvous_server.h"

namespace tarnlink::fuzz {

constexpr uint32_t kServer = ipv4(198, 51, 100, 1);
constexpr uint32_t kAlice = ipv4(198, 51, 100, 2);
constexpr uint32_t kBob = ipv4(198, 51, 100, 3);
constexpr uint32_t kStranger = ipv4(198, 51, 100, 9);

// Connection requests are accepted by the library; file offers wait for a host that never
// answers (a step may refuse them).
class Sink final : public EventSink {
public:
    bool wantsConnectRequests() const override { return false; }
};

struct Side {
    Side(test::FakeNetwork& net, test::FakeClock& clock, uint32_t ip)
        : addresses({ip}), env{&clock, &net.host(ip), &addresses, &sink, ThreadMode::kManual}, client(env), conns(client, env) {}
    FixedAddresses addresses;
    Sink sink;
    ClientEnvironment env;
    P2PClient client;
    ConnectionManager conns;
};

// The published scratch folder (TARNLINK_FUZZ_SCRATCH; none: folder requests are refused)
// and the folder beside it that its links lead to.
struct Scratch {
    std::string root;
    std::string outside;
};

inline const Scratch& scratch() {
    static const Scratch s = [] {
        const char* folder = std::getenv("TARNLINK_FUZZ_SCRATCH");
        const std::string root = folder && *folder ? folder : "/nonexistent";
        return Scratch{root, root + "-outside"};
    }();
    return s;
}

// Links to the folder beside it and CP936 names whose trail bytes are "\\" and "|"; puts
// back what an earlier run removed (errors, say already there, do not matter).
inline void populate(const Scratch& s) {
    if (::access(s.root.c_str(), F_OK) != 0) return;
    ::mkdir(s.outside.c_str(), 0755);
    ::mkdir((s.outside + "/sub").c_str(), 0755);
    if (FILE* f = std::fopen((s.outside + "/secret.txt").c_str(), "wx")) {
        std::fputs("secret", f);
        std::fclose(f);
    }
    ::symlink(s.outside.c_str(), (s.root + "/out").c_str());
    ::symlink((s.outside + "/secret.txt").c_str(), (s.root + "/secret.txt").c_str());
    ::mkdir((s.root + "/mid").c_str(), 0755);
    ::symlink(s.outside.c_str(), (s.root + "/mid/deep").c_str());
    ::mkdir((s.root + "/\xE6\xB7\xBA").c_str(), 0755);  // 淺, 9C 5C in CP936
    if (FILE* f = std::fopen((s.root + "/\xE6\x9D\xB1.txt").c_str(), "a")) {  // 東, 96 7C
        std::fputs("east", f);
        std::fclose(f);
    }
}

class Pair {
public:
    Pair() : server(net.host(kServer).open(0, 4096)) {
        alice = std::make_unique<Side>(net, clock, kAlice);
        bob = std::make_unique<Side>(net, clock, kBob);
        alice->client.login("198.51.100.1", "", "", "alice");
        bob->client.login("198.51.100.1", "", "", "bob");
        settle();
        bob->client.getUserList(true);
        settle();
        aliceSlot = alice->conns.udpConnect("bob");
        settle();
        for (int t = 0; t < 20; ++t) {
            clock.advance(15);
            alice->client.housekeepingTick();
            bob->client.housekeepingTick();
            settle();
        }
        peer = bob->conns.snapshot(kBobSlot).peerData;
        populate(scratch());
        bob->conns.ftpRegService(kBobSlot, scratch().root.c_str());
    }

    // Until no datagram is left in flight.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            bool moved = server.pump();
            for (Side* s : {alice.get(), bob.get()}) {
                moved = s->client.pumpSignalling() || moved;
                moved = s->conns.pumpConnections() || moved;
            }
            if (!moved) return;
        }
    }

    // The clock moves on: one pass of each client's sender and housekeeping.
    void tick(uint32_t ms) {
        clock.advance(ms);
        for (Side* s : {alice.get(), bob.get()}) {
            s->client.senderPass();
            s->client.housekeepingTick();
        }
        settle();
    }

    static constexpr int32_t kBobSlot = 0;
    test::FakeClock clock{0xFFFFFF00u};
    test::FakeNetwork net;
    test::RendezvousServer server;
    std::unique_ptr<Side> alice;
    std::unique_ptr<Side> bob;
    int32_t aliceSlot = -1;
    Endpoint peer;  // alice's connection as bob's slot hears it
};

}  // namespace tarnlink::fuzz
