// Peers and servers that send what no honest one sends: forged answers, relays that would
// make the client send to addresses a stranger chose, and strangers filling the user list.
#include <gtest/gtest.h>

#include "peerclient/tests/choreography.h"
#include "peerclient/wire/signalling.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::test {
namespace {

constexpr uint32_t kStrangerIp = ipv4(192, 0, 2, 66);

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

}  // namespace
}  // namespace tarnlink::test
