// libFuzzer target over the signalling dispatcher and what lies past it: bob (fuzz_pair.h:
// logged in, alice listed, a connection to her established, his connection table attached)
// receives a sequence of datagrams on his signalling socket from alice's address, the
// server's or a stranger's, mixed with texts and connection requests of his own and of
// alice's and clock ticks (datagram_steps.h). Well-formed datagrams inserted by the mutator
// carry alice's record, so direct messages pass the group check and their connection
// commands reach the handshake; the seeds are exchanges recorded between the two
// (record_seeds.cpp).
#include <cstddef>
#include <cstdint>
#include <string>

#include "peerclient/fuzz/fuzz_pair.h"
#include "peerclient/fuzz/step_mutator.h"
#include "peerclient/wire/commands.h"
#include "peerclient/wire/user_record.h"

using namespace tarnlink;
using namespace tarnlink::fuzz;

namespace {

// Control bits 0-1: alice's signalling socket, the server, a stranger, alice's again.
// 2 bob sends alice a text; 3 bob asks to connect to her; 4 bob asks the server for the
// list; 5 alice sends bob a text.
enum SignallingStep : uint8_t {
    kBobTexts = 4,
    kBobConnects = 8,
    kBobLists = 16,
    kAliceTexts = 32,
};

// alice's record as the server gave it; every pair is built the same way.
const UserRecord& aliceRecord() {
    static const UserRecord record = Pair().alice->client.ownRecord();
    return record;
}

UserRecord someoneElse(Random& random) {
    UserRecord r = aliceRecord();
    wire::setName(r.name, pick<std::string>(random, {"carol", "bob", ""}).c_str());
    if (random() % 2) r.group_id = 2;
    return r;
}

wire::Datagram command(Random& random) {
    const UserRecord& alice = aliceRecord();
    const int32_t idx = static_cast<int32_t>(random() % 4) - 1;
    const Endpoint data{kAlice, static_cast<uint16_t>(40000 + random() % 8)};
    switch (random() % 5) {
        case 0: {
            wire::Datagram d = wire::buildConnectReq(alice, idx, data);
            if (random() % 4 == 0) d[99] = 2;  // a wrong marker
            return d;
        }
        case 1: {
            wire::Accept a;
            a.responder = alice;
            a.requesterIdx = idx;
            a.responderIdx = static_cast<int32_t>(random() % 3);
            a.result = static_cast<int32_t>(random() % 3);
            a.reason = static_cast<uint8_t>(random() % 3);
            a.publicData = data;
            a.localPort = data.port;
            return wire::buildAccept(a);
        }
        case 2: {
            wire::AcceptAck a;
            a.requester = alice;
            a.responderIdx = idx;
            a.requesterIdx = static_cast<int32_t>(random() % 3);
            a.localPort = data.port;
            a.reverse = static_cast<uint8_t>(random() % 2);
            return wire::buildAcceptAck(a);
        }
        case 3: return wire::buildReverseStart(idx);
        default: return wire::Datagram{wire::kDataHoleCopy, 0};
    }
}

// A well-formed signalling datagram, most often with alice's record.
wire::Datagram wellFormed(Random& random) {
    const UserRecord sender = random() % 4 == 0 ? someoneElse(random) : aliceRecord();
    const uint8_t slot = static_cast<uint8_t>(random() % 11);
    switch (random() % 12) {
        case 0:
        case 1:
        case 2: {
            const wire::Datagram payload = command(random);
            return wire::buildDirect(sender, slot, wire::kCommand, payload.data(), static_cast<uint32_t>(payload.size()));
        }
        case 3: {
            const std::string text = pick<std::string>(random, {"hi", std::string(928, 't'), ""});
            const uint8_t kind = static_cast<uint8_t>(random() % 4);
            return wire::buildDirect(sender, slot, kind, reinterpret_cast<const uint8_t*>(text.data()),
                                     static_cast<uint32_t>(text.size()));
        }
        case 4: return wire::buildDirectAck(sender, slot);
        case 5: return wire::buildHole(sender, slot, random() % 2, pick<std::string>(random, {"bob", "alice"}).c_str());
        case 6: return wire::buildHoleAck(sender, slot);
        case 7: return wire::buildReverseHole(sender, slot, "bob");
        case 8:
            return wire::buildRecordMsg(
                pick<wire::MsgType>(random, {wire::kUserListMsg, wire::kUserOnlineMsg, wire::kUserOfflineMsg}), sender);
        case 9:
            return wire::Datagram{pick<uint8_t>(random, {wire::kUserListEndMsg, wire::kHeartbeatMsgAck, wire::kReLoginMsg})};
        case 10: return wire::Datagram{wire::kSelfOfflineMsg, static_cast<uint8_t>(random() % 8), 0, 0, 0};
        default: {
            wire::Datagram d(93, 0);
            d[0] = wire::kLoginMsgAck;
            wire::writeRecord(d.data() + 1, sender);
            return d;
        }
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    return mutateSteps(data, size, maxSize, seed, wellFormed);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
    return crossOverSteps(data1, size1, data2, size2, out, maxOutSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto pair = std::make_unique<Pair>();
    Side& alice = *pair->alice;
    Side& bob = *pair->bob;
    const Endpoint aliceSignalling{kAlice, alice.client.signallingPort()};
    const Endpoint sources[] = {aliceSignalling, {kServer, 4096}, {kStranger, 4000}, aliceSignalling};
    for (const Step& step : readSteps(data, size)) {
        // The receive buffer is 1024 zero-filled bytes, as on the real socket.
        uint8_t buffer[wire::kMaxDatagram] = {};
        std::copy(step.datagram.begin(), step.datagram.end(), buffer);
        bob.client.dispatchSignalling(buffer, step.datagram.size(), sources[step.control & kSourceBits]);
        if (step.control & kBobTexts) bob.client.sendText("alice", "x", 1);
        if (step.control & kBobConnects) bob.conns.udpConnect("alice");
        if (step.control & kBobLists) bob.client.getUserList(true);
        if (step.control & kAliceTexts) alice.client.sendText("bob", "y", 1);
        if (step.control & kTick) {
            pair->tick(step.control & kLongTick ? 5000 : 60);
        } else {
            pair->settle();
        }
    }
    return 0;
}
