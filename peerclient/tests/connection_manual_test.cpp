// Connections on the fake network with a manual clock and manual ticks: traversal through
// NAT models, request timers and their expiries, heartbeat and silence, and the block
// engine's window, acknowledgement and rate rules as scripted sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <set>

#include "peerclient/core/log_lines.h"
#include "peerclient/core/server_timers.h"
#include "peerclient/tests/connection_run.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink::test {
namespace {

// Each case builds a fresh pair behind the given NAT models, with or without reverse punching and
// with or without a shared NAT, then runs 7000 ms after the request.
TEST_F(ConnectionRun, TraversalThroughNatModels) {
    const struct {
        const char* name;
        NatKind kindA, kindB;
        // reverse goes to setHoleFlag on alice's client; sameNat puts both sides behind one NAT.
        bool reverse, sameNat;
        std::vector<int64_t> resultA;  // ok, reason
        // The number of udpConnected events bob should raise: 0 when the request never reaches
        // him.
        int eventsB;
        bool sameLan;
    } cases[] = {
        {"port-restricted both", NatKind::kPortRestricted, NatKind::kPortRestricted, false, false, {1, 0}, 1, false},
        {"reverse punching", NatKind::kPortRestricted, NatKind::kPortRestricted, true, false, {1, 0}, 1, false},
        {"symmetric initiator, full cone", NatKind::kSymmetric, NatKind::kFullCone, false, false, {1, 0}, 1, false},
        {"behind one NAT", NatKind::kPortRestricted, NatKind::kPortRestricted, false, true, {1, 0}, 1, true},
        // Not even the request gets through a symmetric NAT to a port-restricted one.
        {"symmetric initiator, port-restricted", NatKind::kSymmetric, NatKind::kPortRestricted, false, false, {0, 12},
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's sides, NATs and packet log, so counts start from zero.
        sides.clear();
        natsMade.clear();
        net.clearLog();
        pair(c.kindA, c.kindB, c.sameNat);
        a->client->setHoleFlag(c.reverse);
        b->events.setDecides(false, true);
        ia = a->conns->udpConnect("bob");
        ASSERT_GE(ia, 0);
        settle();
        run(7000);
        const auto connectedA = a->events.events("udpConnected");
        ASSERT_EQ(connectedA.size(), 1u);
        EXPECT_EQ(connectedA[0].values, (std::vector<int64_t>{ia, c.resultA[0], c.resultA[1]}));
        const auto connectedB = b->events.events("udpConnected");
        ASSERT_EQ(static_cast<int>(connectedB.size()), c.eventsB);
        // Resent requests must not create more than one slot on bob's side.
        EXPECT_LE(b->events.count("udpCreated"), 1) << "one slot per request";
        // On success alice is idle, and both sides agree on sameLan, which is true only in the
        // one-NAT case.
        if (c.resultA[0] == 1) {
            EXPECT_EQ(a->conns->snapshot(ia).state, kIdle);
            EXPECT_EQ(a->conns->snapshot(ia).sameLan, c.sameLan);
            // bob's index comes from his own event.
            const int32_t i = static_cast<int32_t>(connectedB[0].values[0]);
            EXPECT_EQ(b->conns->snapshot(i).sameLan, c.sameLan);
        } else {
            // A failed handshake frees alice's slot.
            EXPECT_FALSE(a->conns->snapshot(ia).open);
        }
    }
}

TEST_F(ConnectionRun, HandshakeExpiriesEndWithTheirFailureEvents) {
    // Shortens the guard for an undecided pending answer to 3000 ms; only the third case depends
    // on it.
    ConnectionSettings guard;
    guard.pendingGuardMs = 3000;
    const struct {
        const char* name;
        std::function<void(ConnectionRun&)> fault;
        int32_t reason;
        // The upper bound in ms from the request to the failure event; the lower bound is 1200 ms
        // below it.
        uint32_t within;
    } cases[] = {
        {"no public address", [](ConnectionRun& t) { t.server->dropIncoming(wire::kPublicAddrReqMsg, 1000); }, 11, 5600},
        {"connect request never relayed",
         [](ConnectionRun& t) { t.net.dropWhen([](const Packet& p) { return isCommand(p, 21); }); }, 12, 5600},
        {"pending answer never decided", [](ConnectionRun& t) { t.b->events.setDecides(true, true); }, 12, 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sides.clear();
        natsMade.clear();
        net.clearDropRules();
        server->dropIncoming(wire::kPublicAddrReqMsg, 0);
        pair(NatKind::kPortRestricted, NatKind::kPortRestricted, false, guard);
        b->events.setDecides(false, true);
        // Applied after the pair is built and set to accept, so only the fault differs between
        // cases.
        c.fault(*this);
        ia = a->conns->udpConnect("bob");
        settle();
        const uint32_t started = clock.nowMs();
        while (a->events.count("udpConnected") == 0 && clock.nowMs() - started < 20000) run(15);
        // Exactly one failure event, however many times the request was resent.
        ASSERT_EQ(a->events.count("udpConnected"), 1);
        EXPECT_EQ(a->events.events("udpConnected")[0].values, (std::vector<int64_t>{ia, 0, c.reason}));
        // For the first two cases the failure lands between 4400 and 5600 ms. For the undecided
        // answer it lands between 2400 and 3600 ms, after the 3000 ms guard.
        EXPECT_LE(clock.nowMs() - started, c.within);
        EXPECT_GE(clock.nowMs() - started, c.within - 1200);
        EXPECT_FALSE(a->conns->snapshot(ia).open);
    }
    // b here is the last case's bob, who did receive the request; its resends added no event.
    EXPECT_EQ(b->events.count("udpConnectReq"), 1) << "resent requests raise no second event";
}

TEST_F(ConnectionRun, LostReadyAnswerIsCompletedByTheHeartbeat) {
    pair();
    // The answer is lost and so are the resent ready messages: only the heartbeat remains.
    int readies = 0;
    // Drops every ready acknowledgement and every ready message after the first. bob thus gets one
    // ready, and alice never hears back.
    net.dropWhen([&readies](const Packet& p) {
        return p.bytes[0] == wire::kReadyMsgAck || (p.bytes[0] == wire::kReadyMsg && ++readies > 1);
    });
    b->events.setDecides(false, true);
    ia = a->conns->udpConnect("bob");
    settle();
    run(1000);
    // bob is ready after the single ready message; alice is not.
    EXPECT_EQ(b->events.count("udpReady"), 1);
    EXPECT_EQ(a->events.count("udpReady"), 0);
    // Only the heartbeat exchange can complete alice's side, and 5000 ms more is enough for it.
    run(5000);
    ASSERT_EQ(a->events.count("udpConnected"), 1);
    // It completes as a success, not as a timed-out handshake.
    EXPECT_EQ(a->events.events("udpConnected")[0].values, (std::vector<int64_t>{ia, 1, 0}));
}

TEST_F(ConnectionRun, HeartbeatsThenSilenceCloses) {
    pair();
    ASSERT_TRUE(connect());
    net.clearLog();
    // bob's side goes quiet: nothing it sends arrives any more.
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB; });
    const uint32_t start = clock.nowMs();
    while (a->events.count("udpDisconnect") == 0 && clock.nowMs() - start < 50000) run(15);
    const uint32_t closedAfter = clock.nowMs() - start;
    // Silence closes the connection between 44 and 45.6 s after bob goes quiet.
    EXPECT_GE(closedAfter, 44000u);
    EXPECT_LE(closedAfter, 45600u);
    // alice kept sending heartbeats during that time, 8 or 9 of them over about 45 s.
    const size_t beats = sentFrom(kLanA, wire::kConnectionHeartbeatMsg);
    EXPECT_GE(beats, 8u);
    EXPECT_LE(beats, 9u);
    // Exactly one disconnect message, sent at the close.
    const auto bye = net.sentBy(kLanA, wire::kDisconnectMsg);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].bytes[89], 0) << "no answer wanted";
    EXPECT_FALSE(a->conns->snapshot(ia).open);
}

TEST_F(ConnectionRun, DisconnectAnsweredUnansweredAndRefused) {
    pair();
    b->events.setDecides(true, true);
    // bob leaves the answer pending, so alice's slot stays in the handshake.
    const int32_t pending = a->conns->udpConnect("bob");
    settle();
    net.clearLog();
    EXPECT_FALSE(a->conns->udpDisconnect(pending)) << "still in the handshake";
    EXPECT_EQ(sentFrom(kLanA, wire::kDisconnectMsg), 0u);
    // The first pair is thrown away, and a fresh one is built for the rest.
    sides.clear();
    natsMade.clear();

    pair();
    ASSERT_TRUE(connect());
    // An answered disconnect: each side raises one event.
    ASSERT_TRUE(a->conns->udpDisconnect(ia));
    settle();
    EXPECT_EQ(a->events.count("udpDisconnect"), 1);
    EXPECT_EQ(b->events.count("udpDisconnect"), 1);

    ASSERT_TRUE(connect());
    // connect() opened a new slot; its index comes from alice's latest udpConnected.
    ia = a->events.events("udpConnected").back().values[0];
    // From here on every disconnect acknowledgement is lost.
    net.dropWhen([](const Packet& p) { return p.bytes[0] == wire::kDisconnectMsgAck; });
    net.clearLog();
    ASSERT_TRUE(a->conns->udpDisconnect(ia));
    // No new event at 4800 ms; the count of 1 is from the earlier disconnect.
    run(4800);
    EXPECT_EQ(a->events.count("udpDisconnect"), 1);
    run(500);
    // The unanswered disconnect ends with alice's own event between 4800 and 5300 ms, after ten
    // sends in all.
    EXPECT_EQ(a->events.count("udpDisconnect"), 2);
    EXPECT_EQ(sentFrom(kLanA, wire::kDisconnectMsg), 10u);
}

TEST_F(ConnectionRun, NinetyNineSlotsThenTheLowestFreeIsReused) {
    pair();
    server->dropIncoming(wire::kPublicAddrReqMsg, 100000);  // every slot stays in its first state
    std::vector<int32_t> got;
    // Indexes are handed out lowest first, 0 through 98.
    for (int k = 0; k < 99; ++k) got.push_back(a->conns->udpConnect("bob"));
    for (int k = 0; k < 99; ++k) ASSERT_EQ(got[k], k);
    // A full table, an unknown user and a 21-character name are each refused with -1.
    EXPECT_EQ(a->conns->udpConnect("bob"), -1) << "the table holds 99";
    EXPECT_EQ(a->conns->udpConnect("nobody"), -1);
    EXPECT_EQ(a->conns->udpConnect("a-name-of-21-letters!"), -1);
    // The lowest free index is reused once its request has expired.
    for (int k = 0; k < 380 && a->events.count("udpConnected") == 0; ++k) run(15);
    ASSERT_GE(a->events.count("udpConnected"), 1);
    // Slot 0 fails first, with reason 11, as when no public address comes back.
    EXPECT_EQ(a->events.events("udpConnected")[0].values, (std::vector<int64_t>{0, 0, 11}));
    // The expired slot 0 is the lowest free one, so it is handed out again.
    EXPECT_EQ(a->conns->udpConnect("bob"), 0);
}

// Requests of an established connection left unanswered: each is sent ten times in all,
// about 5 s, and its last firing has its own effect. Run from just before the tick wraps.
class WrappingRun : public ConnectionRun {
public:
    // 0xFFFFF000 is 4096 ticks before the 32-bit tick wraps, so each 5 s request timer here
    // crosses the wrap.
    WrappingRun() : ConnectionRun(0xFFFFF000u) {}
};

TEST_F(WrappingRun, UnansweredRequestsOfAnEstablishedConnection) {
    // The running test binary serves as a regular, non-empty file to offer.
    const std::string source = "/proc/self/exe";
    // The save path carries the process id, so runs at the same time do not collide.
    const std::string save = "/tmp/tarnlink-manual-" + std::to_string(::getpid()) + ".bin";
    const struct {
        const char* name;
        uint8_t resent;       // the datagram sent ten times
        uint32_t fromIp;      // by this side
        const char* event;    // raised at the last firing
        size_t sends;
        std::function<void(ConnectionRun&)> start;
        // lost picks the packets dropped for the case; the folder login drops nothing.
        std::function<bool(const Packet&)> lost;
    } cases[] = {
        {"file request", wire::kFileReqMsg, kLanA, "udpReady", 10,
         [&](ConnectionRun& t) { EXPECT_TRUE(t.a->conns->udpFile(t.ia, source.c_str(), "x")); },
         [](const Packet& p) { return p.bytes[0] == wire::kFileReqMsg; }},
        // The pending answer, then the host's answer sent ten times.
        {"file answer", wire::kFileAcceptMsg, kLanB, "udpReady", 11,
         [&](ConnectionRun& t) {
             // Captures the fixture by reference and the save path by copy; the fixture outlives
             // the whole loop.
             t.b->events.setHook([&t, save](const RecordedEvent& e) {
                 if (e.name == "udpFileReq") { EXPECT_TRUE(t.b->conns->udpFileAccept(t.ib, true, save.c_str())); }
             });
             EXPECT_TRUE(t.a->conns->udpFile(t.ia, source.c_str(), "x"));
         },
         // The host's answers are lost; the offerer gives up on its own.
         [](const Packet& p) { return p.bytes[0] == wire::kFileAcceptMsg && p.bytes[1] == 0; }},
        {"cancel", wire::kCancelMsg, kLanA, "udpCancel", 10,
         [&](ConnectionRun& t) {
             t.b->events.setDecides(false, true);
             EXPECT_TRUE(t.a->conns->udpFile(t.ia, source.c_str(), "x"));
             t.settle();
             EXPECT_TRUE(t.a->conns->udpCancel(t.ia));
         },
         [](const Packet& p) { return p.bytes[0] == wire::kCancelMsgAck; }},
        {"completion", wire::kDataCompleteMsg, kLanA, "udpDataComplete", 10,
         [&](ConnectionRun& t) {
             const uint8_t byte = 1;
             EXPECT_TRUE(t.a->conns->udpData(t.ia, &byte, 1, true));
         },
         [](const Packet& p) { return p.bytes[0] == wire::kDataCompleteMsgAck; }},
        {"folder login", wire::kFtpLoginMsg, kLanA, "ftpLogined", 10,
         [&](ConnectionRun& t) { EXPECT_TRUE(t.a->conns->ftpLogin(t.ia, "u", "p")); },
         [](const Packet&) { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a newly built, established connection.
        ASSERT_TRUE(connectFresh());
        net.dropWhen(c.lost);
        net.clearLog();
        c.start(*this);
        settle();
        // The side that keeps resending, and so raises the event.
        Side* side = c.fromIp == kLanA ? a : b;
        // Counted beforehand, since the side may already have raised this event while connecting.
        const int before = side->events.count(c.event);
        run(4800);
        EXPECT_EQ(side->events.count(c.event), before) << "not before about 5 s";
        run(600);
        // The event comes between 4800 and 5400 ms, and the resent datagram is counted against
        // c.sends.
        EXPECT_EQ(side->events.count(c.event), before + 1);
        EXPECT_EQ(sentFrom(c.fromIp, c.resent), c.sends);
        // A folder login that gets no answer reports -1 in values[1].
        if (std::string(c.event) == "ftpLogined") { EXPECT_EQ(side->events.events(c.event).back().values[1], -1); }
        // Whatever was pending, the side returns to idle rather than closing.
        EXPECT_EQ(side->conns->snapshot(c.fromIp == kLanA ? ia : ib).state, kIdle);
    }
}

// The engine, scripted: bob's answers are replaced by acknowledgements the test writes.
class EngineScript : public ConnectionRun {
protected:
    void SetUp() override {
        pair();
        ASSERT_TRUE(connect());
        // Every message alice sends with a type from kDataBlockMsg to kDataCompleteMsgAck is
        // dropped. Only the acknowledgements written by ack then reach alice's engine.
        net.dropWhen([](const Packet& p) {
            return p.from.ip == kLanA && p.bytes[0] >= wire::kDataBlockMsg && p.bytes[0] <= wire::kDataCompleteMsgAck;
        });
        net.clearLog();
        // bob's data endpoint as alice's table knows it, used as the source of the scripted
        // acknowledgements.
        peerOfA = a->conns->snapshot(ia).peerData;
    }

    // The indexes of every data block alice sent since the log was cleared, resends included, in
    // sending order.
    std::vector<int32_t> blocksSent() {
        std::vector<int32_t> out;
        for (const Packet& p : net.sentBy(kLanA, wire::kDataBlockMsg)) {
            out.push_back(wire::readBlockHeader(p.bytes.data(), p.bytes.size())->index);
        }
        return out;
    }

    // caused is the block that prompted the acknowledgement, next the next expected block, and
    // listed any blocks received beyond it. id must match alice's transfer; 1 is used for the
    // transfers these tests start.
    void ack(int32_t caused, int32_t next, std::vector<int32_t> listed = {}, uint16_t id = 1) {
        wire::DataAck m;
        m.caused = caused;
        m.next = next;
        m.id = id;
        m.count = static_cast<uint8_t>(listed.size());
        std::copy(listed.begin(), listed.end(), m.blocks.begin());
        const wire::Datagram d = wire::buildDataAck(m);
        // Fed straight into alice's table as if received from bob.
        a->conns->dispatch(ia, d.data(), d.size(), peerOfA);
    }

    // Acknowledges everything sent so far, one acknowledgement per block, in order.
    void ackAllSent(int32_t& next) {
        const auto sent = blocksSent();
        // top is one past the highest index sent, or 0 if nothing went out.
        const int32_t top = sent.empty() ? 0 : *std::max_element(sent.begin(), sent.end()) + 1;
        // Starting from next 3 with block 5 the highest sent, this sends (3,4), (4,5) and (5,6)
        // and leaves next at 6.
        while (next < top) {
            ++next;
            ack(next - 1, next);
        }
    }

    Endpoint peerOfA;
};

TEST_F(EngineScript, WindowStartsAtOneAndGrowsWithTheRateToTwentyNine) {
    // 5000 blocks, far more than the rounds below can finish.
    std::vector<uint8_t> data(5000 * 1005, 7);
    ASSERT_TRUE(a->conns->udpData(ia, data.data(), static_cast<int64_t>(data.size()), true));
    // The window starts at one block.
    EXPECT_EQ(blocksSent(), std::vector<int32_t>{0});
    int32_t next = 0;
    int32_t widest = 0;
    // Each round advances 2 ms and acknowledges everything sent; the window is sampled after each
    // round.
    for (int round = 0; round < 400; ++round) {
        clock.advance(2);
        ackAllSent(next);
        widest = std::max(widest, a->conns->snapshot(ia).window);
    }
    EXPECT_EQ(widest, 29);
    // 29696 is 29 × 1024. The rate must reach it but not pass it by 18 or more.
    EXPECT_GE(a->conns->snapshot(ia).rate, 29696);
    EXPECT_LT(a->conns->snapshot(ia).rate, 29696 + 18) << "growth stops at the ceiling";
    // Every block was acknowledged, so nothing was resent.
    EXPECT_EQ(a->conns->snapshot(ia).retransmissions, 0);
}

TEST_F(EngineScript, DuplicateAcknowledgementsAndResendsHalveTheRateAboveFourKilobytes) {
    std::vector<uint8_t> data(400 * 1005, 7);
    ASSERT_TRUE(a->conns->udpData(ia, data.data(), static_cast<int64_t>(data.size()), true));
    // The first acknowledgement leaves the rate at 2048.
    ack(0, 1);
    EXPECT_EQ(a->conns->snapshot(ia).rate, 2048);
    // Block 2 arrived, block 1 did not: the same next expected block three times.
    for (int k = 0; k < 3; ++k) ack(2, 1, {2});
    // Each of the three duplicates raised the rate by 1024 here, from 2048 to 5120, because
    // halving applies only above 4096.
    EXPECT_EQ(a->conns->snapshot(ia).rate, 2048 + 3 * 1024) << "at or below 4096 nothing halves";
    int32_t next = 1;
    // Acknowledges everything sent, which lifts the rate above 4096 before the second round of
    // duplicates.
    ackAllSent(next);
    const int32_t before = a->conns->snapshot(ia).rate;
    ASSERT_GT(before, 4096);
    // Three duplicates that repeat the next expected block, with only the block after it received.
    for (int k = 0; k < 3; ++k) ack(next + 1, next, {next + 1});
    const int32_t afterDuplicates = a->conns->snapshot(ia).rate;
    EXPECT_LT(afterDuplicates, before);
    // No acknowledgement: the time-out resends, and each resend halves once more.
    run(400, 1);
    // At least one resend happened.
    EXPECT_GT(a->conns->snapshot(ia).retransmissions, 0);
    // The bound after resends: with afterDuplicates at 10000 it is max(5000 + 2048, 4096) = 7048.
    EXPECT_LE(a->conns->snapshot(ia).rate, std::max(afterDuplicates / 2 + 2048, 4096));
}

TEST_F(EngineScript, TenResendsThenTheConnectionCloses) {
    const uint8_t byte = 1;
    // A single 1-byte block that is never acknowledged.
    ASSERT_TRUE(a->conns->udpData(ia, &byte, 1, true));
    // 12000 ms is past the tenth resend.
    run(12000, 5);
    EXPECT_EQ(blocksSent().size(), 11u) << "the first send and ten resends";
    ASSERT_EQ(a->events.count("udpDisconnect"), 1);
    // Exactly one disconnect, with byte 89 zero as in the silence case.
    const auto bye = net.sentBy(kLanA, wire::kDisconnectMsg);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].bytes[89], 0);
    bool logged = false;
    char line[256];
    // The expected log line is the resend-limit format filled in with the slot index.
    snprintf(line, sizeof line, log::kResendLimit, ia);
    for (const auto& e : a->events.events("debug")) logged = logged || e.text == line;
    EXPECT_TRUE(logged);
}

TEST_F(EngineScript, StaleRepeatAcknowledgementDoesNotAcknowledgeTheBlockNowInItsSlot) {
    std::vector<uint8_t> data(200 * 1005, 7);
    ASSERT_TRUE(a->conns->udpData(ia, data.data(), static_cast<int64_t>(data.size()), true));
    int32_t next = 0;
    // Acknowledges, one ms per round, until block 20 is the next expected.
    while (next < 20) {
        clock.advance(1);
        ackAllSent(next);
    }
    // Open the window until block 35 is out, in slot 5 where block 5 was.
    auto sendsOf = [this](int32_t block) {
        const auto sent = blocksSent();
        return std::count(sent.begin(), sent.end(), block);
    };
    // One more acknowledgement per ms until block 35 has gone out; next < 35 bounds the loop.
    while (sendsOf(35) == 0 && next < 35) {
        clock.advance(1);
        ++next;
        ack(next - 1, next);
    }
    ASSERT_EQ(sendsOf(35), 1);
    // A late repeat for block 5 (long acknowledged) names 35's slot.
    ack(5, next);
    // 1200 ms covers the resend time-out.
    run(1200, 1);
    EXPECT_GT(sendsOf(35), 1) << "block 35 is still unacknowledged and must be resent";
}

TEST_F(EngineScript, LateAcknowledgementAfterCompletionStartsNothing) {
    const uint8_t bytes[3] = {1, 2, 3};
    // Three bytes make one block.
    ASSERT_TRUE(a->conns->udpData(ia, bytes, 3, true));
    // Acknowledging block 0 finishes the data, and alice sends her completion once.
    ack(0, 1);
    EXPECT_EQ(sentFrom(kLanA, wire::kDataCompleteMsg), 1u);
    ack(0, 1);
    EXPECT_EQ(sentFrom(kLanA, wire::kDataCompleteMsg), 1u) << "a repeat does not resend the completion";
    // bob's answer to the completion of transfer 1.
    const wire::Datagram done = wire::buildComplete(wire::kDataCompleteMsgAck, 1);
    a->conns->dispatch(ia, done.data(), done.size(), peerOfA);
    EXPECT_EQ(a->events.count("udpDataComplete"), 1);
    // Another late repeat, after the transfer is done.
    ack(0, 1);
    run(6000);
    EXPECT_EQ(a->events.count("udpDataComplete"), 1) << "no completion for nothing";
    // No request is waiting to be resent.
    EXPECT_EQ(a->conns->snapshot(ia).requestTries, 0);

    // A second one-block transfer still reports its 100 %.
    ASSERT_TRUE(a->conns->udpData(ia, bytes, 3, true));
    // Two progress events in all, one per transfer. The second transfer, of a single block,
    // reports 100 %.
    const auto progress = a->events.events("udpProgress");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].values[1], 100);
}

// bob receives blocks the test writes as if from alice.
class ReceiverScript : public ConnectionRun {
protected:
    void SetUp() override {
        pair();
        ASSERT_TRUE(connect());
        from = b->conns->snapshot(ib).peerData;
        net.clearLog();
    }
    // The payload is filled with 'a' + index, so block 0 is all 'a' and block 2 all 'c', and the
    // delivered data shows which block landed where. The defaults are delay 0, transfer 9 and
    // reliable.
    void block(int32_t index, int32_t total, uint32_t n, uint8_t delay = 0, uint16_t id = 9, bool reliable = true) {
        wire::Datagram d(wire::kBlockHeader + n, static_cast<uint8_t>('a' + index));
        wire::BlockHeader h;
        h.delay = delay;
        h.id = id;
        h.reliable = reliable ? 1 : 0;
        h.index = index;
        h.total = total;
        h.n = n;
        wire::writeBlockHeader(d.data(), h);
        // Dispatched to bob's table as if it came from alice's data endpoint.
        b->conns->dispatch(ib, d.data(), d.size(), from);
    }
    // Every acknowledgement bob sent since the log was cleared, decoded in order.
    std::vector<wire::DataAck> acks() {
        std::vector<wire::DataAck> out;
        for (const Packet& p : net.sentBy(kLanB, wire::kDataAckMsg)) out.push_back(*wire::readDataAck(p.bytes.data(), p.bytes.size()));
        return out;
    }
    Endpoint from;
};

TEST_F(ReceiverScript, AcknowledgementBatchingAndSelectiveLists) {
    // Delay 50 batches the acknowledgements of in-order blocks.
    block(0, 100, 1005, 50);
    block(1, 100, 1005, 50);
    EXPECT_EQ(acks().size(), 0u) << "two in-order blocks count four";
    // The third in-order block brings the batched acknowledgement: caused 2, next 3.
    block(2, 100, 1005, 50);
    ASSERT_EQ(acks().size(), 1u);
    EXPECT_EQ(acks()[0].caused, 2);
    EXPECT_EQ(acks()[0].next, 3);
    // Blocks 5 and 7 skip 3, 4 and 6, so each is acknowledged at once.
    block(5, 100, 1005, 50);
    block(7, 100, 1005, 50);
    ASSERT_EQ(acks().size(), 3u) << "out of order: at once";
    // next stays at 3, the first gap, and the list names both blocks held beyond it.
    EXPECT_EQ(acks()[2].next, 3);
    ASSERT_EQ(acks()[2].count, 2);
    EXPECT_EQ(acks()[2].blocks[0], 5);
    EXPECT_EQ(acks()[2].blocks[1], 7);
    // With delay 0 even an in-order block is acknowledged. next becomes 4 because block 4 is still
    // missing.
    block(3, 100, 1005, 0);
    EXPECT_EQ(acks().size(), 4u) << "delay 0: every block";
    EXPECT_EQ(acks()[3].next, 4);
}

TEST_F(ReceiverScript, DuplicateLastBlockKeepsTheLength) {
    block(0, 3, 1005);
    // The last block, 1 byte long, arrives twice.
    block(2, 3, 1);
    block(2, 3, 1);
    block(1, 3, 1005);
    const wire::Datagram done = wire::buildComplete(wire::kDataCompleteMsg, 9);
    b->conns->dispatch(ib, done.data(), done.size(), from);
    ASSERT_EQ(b->events.count("udpDataArrived"), 1);
    const RecordedEvent e = b->events.events("udpDataArrived")[0];
    // The values are slot, 0, last index 2, total 3 and length 2011 = 2 × 1005 + 1; the copy added
    // nothing.
    EXPECT_EQ(e.values, (std::vector<int64_t>{ib, 0, 2, 3, 2011}));
    // The tail is the single byte of block 2, 'c'.
    EXPECT_EQ(e.text.substr(2010), "c");
}

// The sender falls silent: about 5 s after the last block of the transfer (a repeat counts,
// the sender's heartbeats do not) the receiver ends it: with the data when every block is
// there, as cancelled when not. A completion that comes later is only acknowledged.
TEST_F(ReceiverScript, SilentSenderEndsTheTransferAndALateCompletionIsOnlyAcknowledged) {
    const struct {
        const char* name;
        uint16_t id;
        std::vector<int32_t> blocks;  // of 3
        std::vector<std::string> events;
    } cases[] = {
        {"all blocks", 9, {0, 1, 2}, {"udpDataArrived", "udpDataComplete", "udpReady"}},
        {"block 1 missing", 10, {0, 2}, {"udpCancel", "udpReady"}},
    };
    // Each case uses its own transfer id, so the second case is not taken as a repeat of the
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = b->events.events().size();
        // Only block 2 is short, at 1 byte.
        for (int32_t index : c.blocks) block(index, 3, index == 2 ? 1 : 1005, 0, c.id);
        run(3000);
        // The repeat at 3000 ms restarts the silence timer.
        block(0, 3, 1005, 0, c.id);  // a repeat: the sender is still there
        run(4900);
        // 4900 ms after the repeat, nothing has ended yet.
        EXPECT_EQ(b->conns->snapshot(ib).state, kTransfer);
        EXPECT_TRUE(eventNames(*b, before).empty());
        run(200);
        // The transfer ends between 4900 and 5100 ms after the repeat.
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
        EXPECT_EQ(eventNames(*b, before), c.events);
        if (c.events[0] == "udpDataArrived") {
            // The same 2011-byte length as when the last block was duplicated.
            EXPECT_EQ(b->events.events("udpDataArrived").back().values, (std::vector<int64_t>{ib, 0, 2, 3, 2011}));
        }
        net.clearLog();
        // A completion for the transfer that has already ended.
        const wire::Datagram late = wire::buildComplete(wire::kDataCompleteMsg, c.id);
        b->conns->dispatch(ib, late.data(), late.size(), from);
        const auto answers = net.sentBy(kLanB, wire::kDataCompleteMsgAck);
        ASSERT_EQ(answers.size(), 1u);
        // It is answered with the same transfer id.
        EXPECT_EQ(wire::readCompleteId(answers[0].bytes.data(), answers[0].bytes.size()), c.id);
        run(600);
        // The acknowledgement is all that happens.
        EXPECT_EQ(eventNames(*b, before), c.events) << "nothing raised twice";
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
    }
}

// An unreliable stream of 4 blocks (the last of 1 byte), one block a millisecond, in the
// order and with the losses and copies the network made: delivered only when whole.
TEST_F(ReceiverScript, UnreliableStreamIsDeliveredOnlyWhenEveryBlockArrived) {
    const struct {
        const char* name;
        std::vector<int32_t> blocks;
        bool delivered;
    } cases[] = {
        {"all in order", {0, 1, 2, 3}, true},
        {"all, two swapped", {0, 2, 1, 3}, true},
        {"the last before another", {0, 1, 3, 2}, true},
        {"a middle block lost", {0, 1, 3}, false},
        {"the last block lost", {0, 1, 2}, false},
        {"block 0 lost", {1, 2, 3}, false},
        {"a copy in place of a lost block", {0, 1, 1, 3}, false},
    };
    // Incremented before use, so the cases use ids 21 to 27.
    uint16_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const size_t before = b->events.events().size();
        for (int32_t index : c.blocks) {
            // Each block is unreliable, block 3 holds 1 byte, and one ms passes between sends.
            block(index, 4, index == 3 ? 1 : 1005, 0, id, false);
            clock.advance(1);
        }
        // Within 600 ms even an incomplete stream is given up, leaving the slot idle.
        run(600);
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
        if (c.delivered) {
            EXPECT_EQ(eventNames(*b, before), (std::vector<std::string>{"udpDataArrived", "udpDataComplete", "udpReady"}));
            const RecordedEvent e = b->events.events("udpDataArrived").back();
            // The total length is 3016 = 3 × 1005 + 1.
            EXPECT_EQ(e.values, (std::vector<int64_t>{ib, 0, 3, 4, 3016}));
            // The blocks are joined in index order even when they arrived out of order.
            EXPECT_TRUE(e.text == std::string(1005, 'a') + std::string(1005, 'b') + std::string(1005, 'c') + "d");
        } else {
            EXPECT_TRUE(eventNames(*b, before).empty()) << "nothing at all";
        }
        EXPECT_TRUE(acks().empty()) << "an unreliable stream is never acknowledged";
    }
}

// A stream missing a block holds nothing up: what alice starts next, before that stream
// would be given up, goes through.
TEST_F(ReceiverScript, WhatThePeerStartsNextEndsAnIncompleteStream) {
    enum Next { kStream, kOffer };
    uint16_t id = 30;
    for (Next next : {kStream, kOffer}) {
        SCOPED_TRACE(next == kStream ? "another stream" : "a file offer");
        // Two ids per round, one for the stream and one for what follows, so no round reuses an
        // earlier id.
        id += 2;
        // Block 2 of 4 never comes.
        for (int32_t index : {0, 1, 3}) block(index, 4, index == 3 ? 1 : 1005, 0, id, false);
        // Counted after the incomplete stream, which itself raised nothing.
        const size_t before = b->events.events().size();
        if (next == kStream) {
            // A new stream of two blocks, 1005 + 7 = 1012 bytes, under the next id.
            block(0, 2, 1005, 0, id + 1, false);
            block(1, 2, 7, 0, id + 1, false);
            ASSERT_EQ(eventNames(*b, before), (std::vector<std::string>{"udpDataArrived", "udpDataComplete", "udpReady"}));
            EXPECT_EQ(b->events.events("udpDataArrived").back().values[4], 1012);
        } else {
            // A file offer of 3000 bytes, built from alice's own record.
            const wire::Datagram offer = wire::buildFileReq(a->client->ownRecord(), 0, 3000, "x.bin");
            b->conns->dispatch(ib, offer.data(), offer.size(), from);
            EXPECT_EQ(eventNames(*b, before), (std::vector<std::string>{"udpFileReq"}));
            // bob now waits for the host's answer to the offer.
            EXPECT_EQ(b->conns->snapshot(ib).state, kFileRequest);
        }
    }
}

// alice numbers her transfers from anywhere and across the wrap: each is taken, and a copy
// of the one before the wrap, coming after it, starts nothing.
TEST_F(ReceiverScript, TransferNumbersWrapAround) {
    // One single-block transfer of 5 bytes, followed by its completion.
    auto transfer = [&](uint16_t id) {
        block(0, 1, 5, 0, id);
        const wire::Datagram done = wire::buildComplete(wire::kDataCompleteMsg, id);
        b->conns->dispatch(ib, done.data(), done.size(), from);
    };
    // 65534, 65535, 0 and 1: each id is newer than the one before, even across the wrap.
    for (uint16_t id : {65534, 65535, 0, 1}) transfer(id);
    EXPECT_EQ(b->events.count("udpDataArrived"), 4);
    // 65535 is now older than 1, so this copy is ignored.
    block(0, 1, 5, 0, 65535);
    EXPECT_EQ(b->events.count("udpDataArrived"), 4);
    EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
}

// A completion that comes while a block is still missing hands nothing over: the transfer
// is cancelled on both sides.
TEST_F(ReceiverScript, CompletionBeforeEveryBlockCancels) {
    const size_t before = b->events.events().size();
    // Block 1 of 3 has not arrived when the completion comes.
    block(0, 3, 1005);
    block(2, 3, 1);
    const wire::Datagram done = wire::buildComplete(wire::kDataCompleteMsg, 9);
    b->conns->dispatch(ib, done.data(), done.size(), from);
    EXPECT_EQ(eventNames(*b, before), (std::vector<std::string>{"udpCancel", "udpReady"}));
    // bob tells alice with one cancel message and does not acknowledge the completion.
    EXPECT_EQ(sentFrom(kLanB, wire::kCancelMsg), 1u);
    EXPECT_EQ(sentFrom(kLanB, wire::kDataCompleteMsgAck), 0u);
    EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
}

TEST_F(ReceiverScript, OversizedAnnouncementsAreRefused) {
    // An announced total of 0x7fffffff blocks is refused outright: no transfer starts and nothing
    // is acknowledged.
    block(0, 0x7fffffff, 1005);
    EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
    EXPECT_TRUE(acks().empty());
}

}  // namespace
}  // namespace tarnlink::test

namespace tarnlink::test {
namespace {

// A logout tells the peer of a connection still in its handshake, once its data address
// is known, as it tells an established one.
TEST_F(ConnectionRun, LogoutTellsPeersStillInTheHandshake) {
    pair();
    // Every ready message and every ready acknowledgement is lost, so the handshake cannot finish.
    net.dropWhen([](const Packet& p) { return p.bytes[0] == wire::kReadyMsg || p.bytes[0] == wire::kReadyMsgAck; });
    b->events.setDecides(false, true);
    ia = a->conns->udpConnect("bob");
    // In 90 ms alice learns bob's data endpoint but does not leave the handshake.
    run(90);
    const auto handshaking = a->conns->snapshot(ia);
    ASSERT_TRUE(handshaking.open);
    ASSERT_LT(handshaking.state, kIdle);
    // A non-zero port shows the data address is known.
    ASSERT_NE(handshaking.peerData.port, 0);
    net.clearLog();
    a->client->logout();
    // One disconnect message goes to bob, even though the connection never became idle.
    EXPECT_EQ(sentFrom(kLanA, wire::kDisconnectMsg), 1u);
}

// A timer armed by another thread after this tick's time was read is not overdue.
TEST(TickComparison, AStartAfterNowIsNotOverdue) {
    ServerTimers timers;
    // 16 ticks before the 32-bit wrap.
    const uint32_t now = 0xFFFFFFF0u;
    // Armed with a start of now + 5 and 500 as the span the overdue checks below use; the last
    // argument is 10.
    timers.arm(ServerTimers::kLogin, now + 5, 500, 10);
    // now is before the start, so the unsigned difference now - start would be huge; it must still
    // not count as overdue.
    EXPECT_EQ(timers.fireDue(now).count, 0);
    // now + 506 wraps to 490. 506 - 5 = 501 ticks have passed since the start, at least 500, so
    // the timer fires once.
    EXPECT_EQ(timers.fireDue(now + 506).count, 1) << "across the wrap";
    EXPECT_FALSE(overdue(now, now + 5, 500));
    // now + 20 wraps to 4. From now - 490 that is 490 + 20 = 510 ticks, at least 500, so it is
    // overdue.
    EXPECT_TRUE(overdue(now + 20, now - 490, 500));
}

}  // namespace
}  // namespace tarnlink::test

namespace tarnlink::test {
namespace {

// Announced memory transfers share one budget; a buffer holds only what has arrived.
TEST_F(ConnectionRun, ReceiveBuffersShareOneBudgetAndGrowWithTheData) {
    ConnectionSettings settings;
    // 3 MiB, shared by every transfer that uses these settings.
    settings.receiveBudget = std::make_shared<ReceiveBudget>(uint64_t{3} << 20);
    // Both sides are built with these settings.
    pair(NatKind::kPortRestricted, NatKind::kPortRestricted, false, settings);
    ASSERT_TRUE(connect());
    const int32_t first = ia;
    // A second connection to bob.
    const int32_t second = a->conns->udpConnect("bob");
    // 600 ms is enough for the second connection to reach idle.
    run(600);
    ASSERT_EQ(a->conns->snapshot(second).state, kIdle);
    // Writes one full block of a transfer announced at 2048 blocks, as if it came from bob.
    auto announce = [&](int32_t i, int32_t index, uint16_t id) {
        wire::Datagram d(wire::kBlockHeader + wire::kBlockData, 'x');
        wire::BlockHeader h;
        h.id = id;
        h.index = index;
        h.total = 2048;  // 2 MiB
        h.n = wire::kBlockData;
        wire::writeBlockHeader(d.data(), h);
        a->conns->dispatch(i, d.data(), d.size(), a->conns->snapshot(i).peerData);
    };
    announce(first, 0, 5);
    EXPECT_EQ(a->conns->snapshot(first).state, kTransfer);
    // Only the first block's bytes are held, although the whole transfer was reserved.
    EXPECT_EQ(a->conns->snapshot(first).receivedBytes, size_t{wire::kBlockData}) << "not the whole 2 MiB";
    announce(first, 9, 5);
    // After blocks 0 and 9 the buffer reaches through index 9: 10 blocks, not the 2 that arrived.
    EXPECT_EQ(a->conns->snapshot(first).receivedBytes, size_t{10 * wire::kBlockData});
    announce(second, 0, 6);
    // 2 MiB already reserved plus 2 MiB asked for makes 4, over the 3 MiB budget, so the second
    // connection stays idle.
    EXPECT_EQ(a->conns->snapshot(second).state, kIdle) << "4 MiB together do not fit 3";
    // Only the first transfer's full announced size is charged.
    EXPECT_EQ(settings.receiveBudget->used(), uint64_t{2048} * wire::kBlockData);
    ASSERT_TRUE(a->conns->udpDisconnect(first));
    run(100);
    // Closing the first connection releases its reservation.
    EXPECT_EQ(settings.receiveBudget->used(), 0u);
    announce(second, 0, 6);
    EXPECT_EQ(a->conns->snapshot(second).state, kTransfer) << "room again once the first is gone";
}

}  // namespace
}  // namespace tarnlink::test

namespace tarnlink::test {
namespace {

// Behind one NAT the engine opens the whole window at once and is acknowledged five blocks
// at a time, as on other paths, instead of block by block.
TEST_F(ConnectionRun, SameLanTransferUsesTheWholeWindowAndFiveBlockAcknowledgements) {
    // true puts both sides behind one NAT.
    pair(NatKind::kPortRestricted, NatKind::kPortRestricted, true);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(a->conns->snapshot(ia).sameLan);
    net.clearLog();
    const std::string data(200 * wire::kBlockData, 's');
    ASSERT_TRUE(a->conns->udpData(ia, data.data(), static_cast<int64_t>(data.size()), true));
    // Only block 0 goes out before its acknowledgement; that one opens the whole window.
    ASSERT_TRUE(b->conns->pumpConnections());
    // alice handles that acknowledgement.
    ASSERT_TRUE(a->conns->pumpConnections());
    // The whole window of 29 opens at once.
    EXPECT_EQ(a->conns->snapshot(ia).window, 29);
    run(600);
    ASSERT_EQ(b->events.count("udpDataArrived"), 1);
    // Each of the 200 blocks is sent exactly once: nothing is lost and nothing resent.
    EXPECT_EQ(sentFrom(kLanA, wire::kDataBlockMsg), 200u);
    // The acknowledgements counted from kLanA2 stay below one for every two blocks.
    EXPECT_LT(sentFrom(kLanA2, wire::kDataAckMsg), 100u) << "not one per block";
}

}  // namespace
}  // namespace tarnlink::test

namespace tarnlink::test {
namespace {

// The receiving host logs out from inside the first event of a transfer's ending and logs in
// again: the rest of that ending belonged to the old login and reaches nobody.
TEST_F(ConnectionRun, NoEventOfALoginAfterItsLogoutReturned) {
    // Temporary names carry the process id and are removed at the end.
    const std::string source = "/tmp/tarnlink-logout-" + std::to_string(::getpid()) + ".bin";
    const std::string put = "tarnlink-logout-put-" + std::to_string(::getpid()) + ".bin";
    std::ofstream(source) << std::string(3000, 'f');
    const struct {
        const char* name;
        const char* first;  // the event whose callback logs out
        std::function<void(ConnectionRun&)> start;
    } cases[] = {
        {"memory block received", "udpDataComplete",
         [](ConnectionRun& t) {
             const std::string data(3000, 'm');
             EXPECT_TRUE(t.a->conns->udpData(t.ia, data.data(), 3000, true));
         }},
        {"remote put acknowledged", "udpDataComplete",
         [&source, &put](ConnectionRun& t) {
             // alice registers /tmp as her folder service, and bob logs in and puts the file into
             // it, so bob is the one who raises the completion.
             ASSERT_TRUE(t.a->conns->ftpRegService(t.ia, "/tmp"));
             ASSERT_TRUE(t.b->conns->ftpLogin(t.ib, "u", "p"));
             t.settle();
             ASSERT_TRUE(t.b->conns->ftpPutFile(t.ib, source.c_str(), put.c_str()));
         }},
        {"transfer cancelled", "udpCancel",
         [](ConnectionRun& t) {
             // Acknowledgements are dropped, so bob's 30000-byte send is still running when alice
             // cancels.
             t.net.dropWhen([](const Packet& p) { return p.bytes[0] == wire::kDataAckMsg; });
             const std::string data(30000, 'c');
             EXPECT_TRUE(t.b->conns->udpData(t.ib, data.data(), 30000, true));
             t.settle();
             EXPECT_TRUE(t.a->conns->udpCancel(t.ia));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(connectFresh());
        size_t loggedOutAt = 0;
        const std::string first = c.first;
        // loggedOutAt doubles as a once-only flag: after the first logout the hook does nothing.
        b->events.setHook([this, first, &loggedOutAt](const RecordedEvent& e) {
            if (e.name != first || loggedOutAt) return;
            EXPECT_TRUE(b->client->logout());
            // Recorded right after logout returns; only events after this index are checked.
            loggedOutAt = b->events.events().size();
            // The second login is started from inside the same callback.
            EXPECT_TRUE(b->client->login("198.51.100.1", "", "", "bob"));
        });
        c.start(*this);
        run(600);
        // Cleared before the checks, so the hook no longer runs.
        b->events.setHook(nullptr);
        ASSERT_GT(loggedOutAt, 0u);
        // Every event after the logout must belong to the new login.
        for (const std::string& name : eventNames(*b, loggedOutAt)) EXPECT_EQ(name, "login") << "after the logout";
        EXPECT_EQ(b->events.events("login").back().values[0], 0) << "the new login went through";
    }
    ::unlink(source.c_str());
    ::unlink(("/tmp/" + put).c_str());
}

}  // namespace
}  // namespace tarnlink::test
