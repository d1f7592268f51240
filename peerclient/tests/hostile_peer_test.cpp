// Peers and servers that send what no honest one sends: forged answers, relays that would
// make the client send to addresses a stranger chose, and strangers filling the user list.
#include <gtest/gtest.h>

#include "peerclient/core/log_lines.h"
#include "peerclient/tests/choreography.h"
#include "peerclient/wire/signalling.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::test {
namespace {

constexpr uint32_t kStrangerIp = ipv4(192, 0, 2, 66);
const Endpoint kServer{kServerIp, 4096};

// A record naming five addresses of third parties.
UserRecord strangerRecord(const char* name, int32_t group) {
    UserRecord r{};
    wire::setName(r.name, name);
    r.group_id = group;
    r.addr_count = 5;
    for (uint8_t i = 0; i < 5; ++i) {
        r.addr[i] = AddrEntry{static_cast<uint16_t>(4000 + i), {0, 0}, ipv4(192, 0, 2, 100 + i)};
    }
    return r;
}

class ForgedAcknowledgement : public Messaging {
protected:
    int successes() {
        int n = 0;
        for (const RecordedEvent& e : a->events.events("sendText")) n += e.values[0] == 0;
        return n;
    }
    void ackFrom(uint8_t slot, Endpoint from) {
        const wire::Datagram ack = wire::buildDirectAck(b->client->ownRecord(), slot);
        a->client->dispatchSignalling(ack.data(), ack.size(), from);
    }
};

TEST_F(ForgedAcknowledgement, AnAckCountsOnlyFromWhereTheMessageWentAndOnlyForASlotThatSentOne) {
    // alice knows bob's address once one text went through; bob then stops answering.
    ASSERT_TRUE(a->client->sendText("bob", "warm", 4));
    settle();
    ASSERT_EQ(successes(), 1);
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB; });

    ASSERT_TRUE(a->client->sendText("bob", "sent", 4));
    const auto direct = net.sentBy(kLanA, wire::kDirectMsg);
    ASSERT_EQ(direct.size(), 2u);
    const Endpoint bobAddress = direct.back().to;
    for (uint8_t slot = 0; slot < 10; ++slot) ackFrom(slot, {kStrangerIp, bobAddress.port});
    ackFrom(0, {bobAddress.ip, static_cast<uint16_t>(bobAddress.port + 1)});
    EXPECT_EQ(successes(), 1) << "bob's record from another address is a stranger's";
    ackFrom(1, bobAddress);
    EXPECT_EQ(successes(), 1) << "slot 1 sent nothing";
    ackFrom(0, bobAddress);
    EXPECT_EQ(successes(), 2);

    // The direct send goes unanswered and turns into a hole punch: a late answer from where
    // the message went still counts.
    ASSERT_TRUE(a->client->sendText("bob", "late", 4));
    run(600);
    ASSERT_EQ(net.sentBy(kLanA, wire::kHoleMsg).size(), 6u) << "the first text's punch and this one's";
    ackFrom(0, bobAddress);
    EXPECT_EQ(successes(), 3);
}

TEST_F(ForgedAcknowledgement, AnAckFromAnotherAddressOfTheRecipientsRecordCounts) {
    // bob answers from another of his addresses than the one the text went to (a second
    // interface, or a NAT that hairpins without rewriting the source).
    ASSERT_TRUE(a->client->sendText("bob", "warm", 4));
    settle();
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB && p.bytes[0] == wire::kDirectMsgAck; });
    ASSERT_TRUE(a->client->sendText("bob", "once", 4));
    settle();
    ASSERT_EQ(b->events.count("recvText"), 2);
    ackFrom(0, {kLanB, b->client->signallingPort()});
    EXPECT_EQ(successes(), 2);
    run(1000);
    EXPECT_EQ(b->events.count("recvText"), 2) << "no punch, so bob's host hears the text once";
}

TEST_F(ForgedAcknowledgement, NoAckCountsWhileATextIsStillPunching) {
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB; });
    ASSERT_TRUE(a->client->sendText("bob", "hi", 2));
    ASSERT_EQ(net.sentBy(kLanA, wire::kDirectMsg).size(), 0u);
    for (uint8_t slot = 0; slot < 10; ++slot) {
        ackFrom(slot, {kStrangerIp, 4000});
        ackFrom(slot, {kNatB, 20000});  // bob's public address as the server saw it
    }
    EXPECT_EQ(successes(), 0);
    run(600);
    ASSERT_EQ(a->events.count("sendText"), 1);
    EXPECT_EQ(a->events.events("sendText")[0].values[0], -1);
}

// What bob sends to addresses other than the server's.
class Reflection : public Messaging {
protected:
    size_t bobSent(uint8_t type) {
        size_t n = 0;
        for (const Packet& p : net.sentBy(kLanB, type)) n += p.to.ip != kServerIp;
        return n;
    }
    void relayToBob(const wire::Datagram& d) { b->client->dispatchSignalling(d.data(), d.size(), kServer); }
};

TEST_F(Reflection, AReverseRequestIsAnsweredOnlyForOurOwnPunchTowardsThatUser) {
    const UserRecord alice = a->client->ownRecord();
    relayToBob(wire::buildReverseHole(strangerRecord("mallory", 1), 0, "bob"));
    relayToBob(wire::buildReverseHole(alice, 0, "bob"));
    EXPECT_EQ(bobSent(wire::kHoleMsg), 0u) << "bob punches towards no one";

    // bob punches towards alice from slot 0 (her answers are lost).
    ASSERT_TRUE(b->client->getUserList(true));
    settle();
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanA; });
    ASSERT_TRUE(b->client->sendText("alice", "x", 1));
    const size_t own = bobSent(wire::kHoleMsg);
    relayToBob(wire::buildReverseHole(alice, 3, "bob"));
    relayToBob(wire::buildReverseHole(strangerRecord("mallory", 1), 0, "bob"));
    EXPECT_EQ(bobSent(wire::kHoleMsg), own) << "another slot, or another user";
    relayToBob(wire::buildReverseHole(alice, 0, "bob"));
    EXPECT_EQ(bobSent(wire::kHoleMsg), own + 2) << "alice's two addresses";
}

TEST_F(Reflection, ARelayedRequestOfAnotherGroupIsNotAnswered) {
    relayToBob(wire::buildHole(strangerRecord("mallory", 2), 0, true, "bob"));
    EXPECT_EQ(bobSent(wire::kHoleMsgAck), 0u);
    EXPECT_EQ(net.sentBy(kLanB, wire::kReverseHoleMsg).size(), 0u);
}

TEST_F(Reflection, OneUserCausesABoundedNumberOfAnswersEachSecond) {
    const wire::Datagram hole = wire::buildHole(strangerRecord("mallory", 1), 0, true, "bob");
    for (int i = 0; i < 1000; ++i) relayToBob(hole);
    const size_t firstSecond = bobSent(wire::kHoleMsgAck);
    EXPECT_GT(firstSecond, 0u);
    EXPECT_LE(firstSecond + net.sentBy(kLanB, wire::kReverseHoleMsg).size(), 128u);
    run(1005);
    for (int i = 0; i < 1000; ++i) relayToBob(hole);
    EXPECT_EQ(bobSent(wire::kHoleMsgAck), 2 * firstSecond) << "a new second, a new budget";

    // Others are not held back by mallory: ten texts punching at once all arrive.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(a->client->sendText("bob", "x", 1));
    settle();
    EXPECT_EQ(b->events.count("recvText"), 10);
    EXPECT_EQ(a->events.count("sendText"), 10);
}

class RelayedStrangers : public Reflection {
protected:
    std::vector<std::string> bobsList() {
        EXPECT_TRUE(b->client->getUserList(false));
        const std::vector<RecordedEvent> lists = b->events.events("listUser");
        std::vector<std::string> names;
        for (const UserEntry& u : lists.back().users) names.emplace_back(u.name);
        return names;
    }
};

TEST_F(RelayedStrangers, OnlyABoundedNumberOfUsersEnterTheListByRelayAlone) {
    relayToBob(wire::buildHole(strangerRecord("other-group", 2), 0, false, "bob"));
    EXPECT_TRUE(bobsList().empty()) << "a relayed request of another group lists no one";

    for (int i = 0; i < 500; ++i) {
        relayToBob(wire::buildHole(strangerRecord(("s" + std::to_string(i)).c_str(), 1), 0, false, "bob"));
    }
    std::vector<std::string> listed = bobsList();
    ASSERT_EQ(listed.size(), 64u);
    EXPECT_EQ(listed.front(), "s0");
    EXPECT_EQ(listed.back(), "s63");
    EXPECT_EQ(bobSent(wire::kHoleMsgAck), 500u * 5) << "requests past the bound are still answered";

    // Users the server names are listed whatever relays did, and one it confirms no longer
    // counts as a relay's.
    loggedIn(ipv4(198, 18, 3, 2), 0, "carol");
    ASSERT_EQ(b->events.count("userOnline"), 1);
    const UserRecord s5 = strangerRecord("s5", 1);
    b->client->dispatchSignalling(wire::buildRecordMsg(wire::kUserOnlineMsg, s5).data(), 89, kServer);
    relayToBob(wire::buildHole(strangerRecord("late", 1), 0, false, "bob"));
    listed = bobsList();
    ASSERT_EQ(listed.size(), 66u);
    EXPECT_EQ(listed[64], "carol");
    EXPECT_EQ(listed[65], "late");

    // A list from the server starts over.
    ASSERT_TRUE(b->client->getUserList(true));
    settle();
    relayToBob(wire::buildHole(strangerRecord("again", 1), 0, false, "bob"));
    EXPECT_EQ(bobsList(), (std::vector<std::string>{"alice", "carol", "again"}));
}

TEST_F(Choreography, MembersPastTheBoundStillReachAUserByReversePunching) {
    // 200 members behind NATs of their own punch with the reverse flag towards bob, who
    // logged in after them and has not asked for the list: past the bound they are not
    // listed, but bob still answers their punches.
    std::vector<Peer*> members;
    for (uint8_t i = 0; i < 200; ++i) {
        const std::string name = "m" + std::to_string(i);
        members.push_back(&loggedIn(ipv4(198, 19, i, 2), ipv4(203, 0, 114, static_cast<uint8_t>(i + 1)), name.c_str()));
    }
    Peer& bob = loggedIn(kLanB, kNatB, "bob");
    for (Peer* m : members) {
        m->client->setHoleFlag(true);
        ASSERT_TRUE(m->client->sendText("bob", "hi", 2));
    }
    settle();
    EXPECT_EQ(bob.events.count("recvText"), 200);
    EXPECT_EQ(bob.client->users().size(), UserList::kRelayedLimit);
}

// Nothing authenticates a record, so the client keeps to what the protocol does and tells
// the host's Debug event where a datagram really came from when its record says otherwise.
class UnclaimedSource : public Messaging {
protected:
    static std::string line(const char* type, const char* name, const char* source, uint16_t port) {
        char text[160];
        snprintf(text, sizeof text, log::kUnclaimedSource, type, name, source, unsigned{port});
        return text;
    }
    static size_t count(Peer& p, const std::string& text) {
        size_t n = 0;
        for (const RecordedEvent& e : p.events.events("debug")) n += e.text == text;
        return n;
    }
    static size_t unclaimedLines(Peer& p) {
        size_t n = 0;
        for (const RecordedEvent& e : p.events.events("debug")) {
            n += e.text.find("which its record does not give") != std::string::npos;
        }
        return n;
    }
};

TEST_F(UnclaimedSource, ATextNamesTheAddressTheSenderWroteAndTheRealSourceIsLogged) {
    ASSERT_TRUE(a->client->sendText("bob", "honest", 6));
    settle();
    ASSERT_EQ(b->events.count("recvText"), 1);
    EXPECT_EQ(unclaimedLines(*a) + unclaimedLines(*b), 0u) << "each came from an address its record gives";

    const UserRecord alice = a->client->ownRecord();
    const uint8_t text[] = {'f', 'o', 'r', 'g', 'e', 'd'};
    const wire::Datagram forged = wire::buildDirect(alice, 0, wire::kText, text, sizeof text);
    b->client->dispatchSignalling(forged.data(), forged.size(), {kStrangerIp, 7000});
    ASSERT_EQ(b->events.count("recvText"), 2);
    const RecordedEvent got = b->events.events("recvText")[1];
    EXPECT_EQ(got.text, "forged");
    EXPECT_STREQ(got.users[0].name, "alice");
    EXPECT_EQ(got.users[0].ip, kNatA) << "the address alice's record gives";
    EXPECT_EQ(count(*b, line("DirectMsg", "alice", "192.0.2.66", 7000)), 1u);
}

TEST_F(UnclaimedSource, AHoleAnswerNamingAListedUserTeachesItsSourceAndIsLogged) {
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB; });
    ASSERT_TRUE(a->client->sendText("bob", "hi", 2));
    const wire::Datagram answer = wire::buildHoleAck(b->client->ownRecord(), 0);
    a->client->dispatchSignalling(answer.data(), answer.size(), {kStrangerIp, 7000});
    const auto direct = net.sentBy(kLanA, wire::kDirectMsg);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].to, (Endpoint{kStrangerIp, 7000})) << "the protocol learns the address from the source";
    EXPECT_EQ(count(*a, line("HoleMsgAck", "bob", "192.0.2.66", 7000)), 1u);
}

}  // namespace
}  // namespace tarnlink::test
