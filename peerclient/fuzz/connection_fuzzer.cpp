// libFuzzer target over the connection-message dispatcher: bob's established connection
// (publishing a scratch folder) receives a sequence of datagrams from alice's address, the
// server's or a stranger's, mixed with alice's transfers, bob's cancels and refusals and
// clock ticks (datagram_steps.h). The mutator works on whole steps (repeat one later, drop,
// move, insert a well-formed datagram of some type) as well as on the bytes of one, and
// the seeds are exchanges recorded between the two (record_seeds.cpp).
// The scratch folder holds symbolic links to a folder beside it and CP936 names whose trail
// bytes are "\\" and "|"; that folder beside it must never change.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "peerclient/fuzz/fuzz_pair.h"
#include "peerclient/fuzz/step_mutator.h"
#include "peerclient/wire/service_messages.h"

using namespace tarnlink;
using namespace tarnlink::fuzz;

namespace {

// Control bits 0-1: alice's connection, the server, a stranger, alice's connection again.
// 2 alice also sends a memory block of the datagram's length + 1, reliable when bit 3 is set;
// 4 bob cancels; 5 bob refuses a file offer.
enum ConnectionStep : uint8_t {
    kAliceSends = 4,
    kAliceReliable = 8,
    kBobCancels = 16,
    kBobRefuses = 32,
};

// Aborts (a finding) when anything beside the published folder changed.
void checkOutside(const Scratch& s) {
    if (::access(s.root.c_str(), F_OK) != 0) return;
    struct stat st {};
    const bool secret = ::lstat((s.outside + "/secret.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 6;
    const bool sub = ::lstat((s.outside + "/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink == 2;
    int entries = 0;
    if (DIR* dir = ::opendir(s.outside.c_str())) {
        while (const dirent* e = ::readdir(dir)) entries += e->d_name[0] != '.';
        ::closedir(dir);
    }
    if (!secret || !sub || entries != 2) std::abort();
}

std::string pickPath(Random& random) {
    return pick<std::string>(random, {"", "a.txt", "mid", "mid\\deep", "out\\secret.txt", "secret.txt", "sub",
                                      "\x96\x7C.txt", "\x9C\x5C", "\x9C\x5C\\sub", "..\\", "new"});
}

// A well-formed datagram of a type a connection takes, with small transfer numbers and
// indices so that it may belong to what is running.
wire::Datagram wellFormed(Random& random) {
    const UserRecord none{};
    const uint16_t id = static_cast<uint16_t>(random() % 4);
    switch (random() % 14) {
        case 0: {
            wire::BlockHeader h;
            h.kind = static_cast<uint8_t>(random() % 4);
            h.delay = static_cast<uint8_t>(pick(random, {0, 50}));
            h.id = id;
            h.reliable = static_cast<uint8_t>(random() % 4 != 0);
            h.total = 1 + static_cast<int32_t>(random() % 6);
            h.index = static_cast<int32_t>(random() % h.total);
            h.n = h.index + 1 < h.total ? wire::kBlockData : 1 + static_cast<uint32_t>(random() % wire::kBlockData);
            wire::Datagram d(wire::kBlockHeader + h.n, static_cast<uint8_t>(random()));
            wire::writeBlockHeader(d.data(), h);
            return d;
        }
        case 1: {
            wire::DataAck a;
            a.id = id;
            a.next = static_cast<int32_t>(random() % 6);
            a.caused = static_cast<int32_t>(random() % 6);
            a.count = static_cast<uint8_t>(random() % 3);
            for (uint8_t k = 0; k < a.count; ++k) a.blocks[k] = a.next + 1 + k;
            return wire::buildDataAck(a);
        }
        case 2: return wire::buildComplete(pick<uint8_t>(random, {wire::kDataCompleteMsg, wire::kDataCompleteMsgAck}), id);
        case 3:
            return wire::buildFileReq(none, static_cast<uint32_t>(random() % 4), static_cast<uint32_t>(random() % 5000),
                                      pickPath(random));
        case 4: return wire::buildFileAccept(nullptr, static_cast<uint32_t>(random() % 3), static_cast<uint32_t>(random() % 3));
        case 5: return wire::buildFileAcceptAck(none, static_cast<uint32_t>(random() % 3), static_cast<uint32_t>(random() % 2));
        case 6:
            return wire::buildRecordOnly(pick<uint8_t>(random, {wire::kCancelMsg, wire::kCancelMsgAck, wire::kDisconnectMsgAck,
                                                                wire::kDataHoleMsgAck}),
                                         none);
        case 7: return wire::buildDisconnect(none, static_cast<uint8_t>(random() % 2));
        case 8:
            return wire::buildTypeOnly(pick<uint8_t>(random, {wire::kConnectionHeartbeatMsg, wire::kConnectionHeartbeatMsgAck,
                                                              wire::kReadyMsgAck}));
        case 9: return wire::buildFtpLogin("u", "p");
        case 10: return wire::buildListDir(static_cast<uint32_t>(random() % 3), pickPath(random));
        case 11:
            return wire::buildPathRequest(pick<uint8_t>(random, {wire::kFtpChangeDirMsg, wire::kFtpMakeDirMsg, wire::kFtpRemoveDirMsg,
                                                                 wire::kFtpFileSizeMsg, wire::kFtpDeleteFileMsg}),
                                          pickPath(random));
        case 12: {
            const std::string text = pick<std::string>(random, {"select * from t", "EXEC p", "drop t", " x"});
            return wire::buildSqlQuery(static_cast<uint32_t>(random() % 3), static_cast<uint8_t>(random() % 7),
                                       static_cast<uint8_t>(random()), reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint16_t>(text.size()));
        }
        default:
            return wire::buildSqlStatus(static_cast<uint32_t>(random() % 3), static_cast<int32_t>(random() % 6) - 4,
                                        static_cast<uint8_t>(random() % 7));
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
    const Endpoint sources[] = {pair->peer, {kServer, 4096}, {kStranger, 4000}, pair->peer};
    for (const Step& step : readSteps(data, size)) {
        // The receive buffer is 1024 zero-filled bytes, as on the real socket; alice's memory
        // block is one byte longer than the datagram.
        uint8_t buffer[wire::kMaxDatagram + 1] = {};
        std::copy(step.datagram.begin(), step.datagram.end(), buffer);
        bob.conns.dispatch(Pair::kBobSlot, buffer, step.datagram.size(), sources[step.control & kSourceBits]);
        if (step.control & kAliceSends) {
            alice.conns.udpData(pair->aliceSlot, buffer, static_cast<int64_t>(step.datagram.size()) + 1,
                                (step.control & kAliceReliable) != 0);
        }
        if (step.control & kBobCancels) bob.conns.udpCancel(Pair::kBobSlot);
        if (step.control & kBobRefuses) bob.conns.udpFileAccept(Pair::kBobSlot, false, nullptr);
        if (step.control & kTick) {
            pair->tick(step.control & kLongTick ? 5000 : 60);
        } else {
            pair->settle();
        }
    }
    pair.reset();  // a transfer still open ends (and renames nothing) before the check
    checkOutside(scratch());
    return 0;
}
