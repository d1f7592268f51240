// Connection datagrams (types 24-40) against layouts written out by hand, and the
// readers' refusal of datagrams that would reach past their buffers.
#include <gtest/gtest.h>

#include "peerclient/tests/hex.h"
#include "peerclient/tests/sample_user.h"
#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/connection_messages.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::wire {
namespace {

using test::alice;
using test::hexBytes;
using test::kAlice;

// Fills the whole datagram with 0xab and then writes the header over its front, so the n payload
// bytes after the kBlockHeader-byte header are all 0xab; the DataBlockMsg golden case ends in one
// such ab byte.
Datagram block(const BlockHeader& h, size_t n) {
    Datagram d(kBlockHeader + n, 0xab);
    writeBlockHeader(d.data(), h);
    return d;
}

// Each case compares a built datagram byte for byte with spaced hex, where kAlice is the encoding
// of the alice() record and a Z run pads the rest of a fixed field with zero bytes; for example,
// the hole target "bob" takes 3 bytes and Z17 fills out a 20-byte field.
TEST(ConnectionGolden, EveryMessageMatchesItsLayout) {
    const UserRecord r = alice();
    DataAck none;
    none.caused = 5;
    none.next = 3;
    none.id = 0x0102;
    // The copy keeps next and id, so the two ack layouts differ only in caused, the count byte,
    // the listed blocks and the length of the zero tail.
    DataAck two = none;
    two.caused = 6;
    two.count = 2;
    two.blocks[0] = 4;
    two.blocks[1] = 6;
    // Index 2 of total 3 with n 1 is the last block; after two full blocks of 1005 bytes that
    // makes 2 * 1005 + 1 = 2011 bytes, hence the case's name.
    BlockHeader h;
    h.kind = 1;
    h.delay = 50;
    h.id = 7;
    h.index = 2;
    h.total = 3;
    h.n = 1;
    const struct {
        const char* name;
        Datagram built;
        std::string expected;
    } cases[] = {
        {"DataHoleMsg", buildDataHole(r, "bob"), "18" + kAlice + " 626f62 Z17"},
        {"DataHoleMsgAck", buildRecordOnly(kDataHoleMsgAck, r), "19" + kAlice},
        {"ReadyMsg", buildReady(r, 1), "1a" + kAlice + " 01"},
        {"ReadyMsgAck", buildRecordOnly(kReadyMsgAck, r), "1b" + kAlice},
        {"ConnectionHeartbeatMsg", buildTypeOnly(kConnectionHeartbeatMsg), "1c"},
        {"ConnectionHeartbeatMsgAck", buildTypeOnly(kConnectionHeartbeatMsgAck), "1d"},
        {"FileReqMsg", buildFileReq(r, 0, 10, "a.txt"), "1e" + kAlice + " 00000000 0a000000 612e747874 Z507"},
        {"FileAcceptMsg host answer", buildFileAccept(nullptr, 0, 1), "1f Z88 00000000 01000000"},
        {"FileAcceptMsg pending", buildFileAccept(&r, 0, 2), "1f" + kAlice + " 00000000 02000000"},
        {"FileAcceptMsgAck", buildFileAcceptAck(r, 2, 1), "20" + kAlice + " 02000000 01000000"},
        {"DisconnectMsg", buildDisconnect(r, 1), "21" + kAlice + " 01"},
        {"DisconnectMsgAck", buildRecordOnly(kDisconnectMsgAck, r), "22" + kAlice},
        {"CancelMsg", buildRecordOnly(kCancelMsg, r), "23" + kAlice},
        {"CancelMsgAck", buildRecordOnly(kCancelMsgAck, r), "24" + kAlice},
        {"DataBlockMsg last of 2011 bytes", block(h, 1), "25 01 05 32 0700 01 02000000 03000000 01000000 ab"},
        {"DataAckMsg count 0", buildDataAck(none), "26 05000000 03000000 0201 1e 00 Z120"},
        {"DataAckMsg two listed", buildDataAck(two), "26 06000000 03000000 0201 1e 02 04000000 06000000 Z112"},
        {"DataCompleteMsg", buildComplete(kDataCompleteMsg, 0x1234), "27 3412"},
        {"DataCompleteMsgAck", buildComplete(kDataCompleteMsgAck, 0x1234), "28 3412"},
        {"PublicAddrReqMsg", buildTypeOnly(kPublicAddrReqMsg), "0b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, hexBytes(c.expected)) << c.name;
}

// A block header takes 19 bytes: a full block carries 1005 payload bytes in 1024, and the last
// block of a 1006-byte transfer carries 1 byte in 20. The reader must accept both sizes.
TEST(ConnectionGolden, BlockSizesAtTheEdges) {
    BlockHeader full;
    full.index = 0;
    full.total = 2;
    full.n = 1005;
    EXPECT_EQ(block(full, 1005).size(), 1024u);
    BlockHeader last = full;
    last.index = 1;
    last.n = 1;
    EXPECT_EQ(block(last, 1).size(), 20u);
    EXPECT_TRUE(readBlockHeader(block(full, 1005).data(), 1024));
    EXPECT_TRUE(readBlockHeader(block(last, 1).data(), 20));
}

TEST(ConnectionReaders, RefuseWhatWouldReachPastTheBuffers) {
    BlockHeader ok;
    ok.index = 1;
    ok.total = 2;
    ok.n = 10;
    auto withHeader = [](BlockHeader h, size_t n) { return block(h, n); };
    // Each header below changes one field of the accepted one (index 1 of total 2, n 10 in a
    // 29-byte datagram), so each refusal has a single cause: n above 1005, n 11 against 10 payload
    // bytes, index equal to total, index -1, total 0, or a 10-byte block at index 0 where only the
    // last may be short.
    BlockHeader tooLong = ok;
    tooLong.n = 1006;
    BlockHeader pastEnd = ok;
    pastEnd.n = 11;
    BlockHeader indexAtTotal = ok;
    indexAtTotal.index = 2;
    BlockHeader negative = ok;
    negative.index = -1;
    BlockHeader noTotal = ok;
    noTotal.total = 0;
    BlockHeader shortMiddle = ok;
    shortMiddle.index = 0;
    const struct {
        const char* name;
        Datagram d;
    } refused[] = {
        {"n above 1005", withHeader(tooLong, 1006)},
        {"n past the datagram", withHeader(pastEnd, 10)},
        {"index at the total", withHeader(indexAtTotal, 10)},
        {"negative index", withHeader(negative, 10)},
        {"total 0", withHeader(noTotal, 10)},
        {"short block before the last", withHeader(shortMiddle, 10)},
        {"truncated header", Datagram(18, kDataBlockMsg)},
    };
    // The unchanged header is accepted first, so each refusal below comes from its one changed
    // field and not from the block helper.
    EXPECT_TRUE(readBlockHeader(withHeader(ok, 10).data(), kBlockHeader + 10));
    // The truncated case is 18 bytes, one short of the 19-byte header, so the reader must check
    // the length before it reads any field.
    for (const auto& c : refused) EXPECT_FALSE(readBlockHeader(c.d.data(), c.d.size())) << c.name;

    // The ack is 133 bytes: type, caused and next (4 each), id (2), the 0x1e capacity byte (30),
    // the count at offset 12 and thirty 4-byte slots; a count of 31 or a length of 132 is refused.
    DataAck a;
    a.count = 30;
    Datagram ack = buildDataAck(a);
    EXPECT_TRUE(readDataAck(ack.data(), ack.size()));
    ack[12] = 31;
    EXPECT_FALSE(readDataAck(ack.data(), ack.size())) << "count above 30";
    EXPECT_FALSE(readDataAck(ack.data(), 132)) << "always 133 bytes";

    // Texts without a terminator are cut at their field.
    Datagram req = buildFileReq(alice(), 0, 1, "");
    // Byte 97 follows the type byte, the 88-byte record and two 4-byte numbers, so the fill covers
    // the whole name field with no terminator; the reader stops at the field's end and returns 512
    // characters.
    std::fill(req.begin() + 97, req.end(), 'n');
    EXPECT_EQ(readFileReq(req.data(), req.size())->name, std::string(512, 'n'));
    Datagram hole = buildDataHole(alice(), "");
    // The hole target starts at 89 (type byte plus record); filled with no terminator, it reads
    // back as 19 characters.
    std::fill(hole.begin() + 89, hole.end(), 'b');
    EXPECT_EQ(*readDataHoleTarget(hole.data(), hole.size()), std::string(19, 'b'));

    // Types outside 24-40 get minimum size 0. This includes 11, which is built above as
    // PublicAddrReqMsg but is not a connection type.
    for (int type : {0, 11, 13, 20, 21, 23, 55, 56, 60, 200}) {
        EXPECT_EQ(connectionMinimumSize(static_cast<uint8_t>(type)), 0u) << type << " is not a connection type";
    }
}

}  // namespace
}  // namespace tarnlink::wire
