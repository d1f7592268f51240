/*
 * Checks the wire layer byte for byte. Each builder's output must equal a hex table row, names are
 * cut to 19 bytes without splitting a double-byte character, and a record's address count is
 * clamped to 0..5. Every reader must accept exactly its minimum size and refuse one byte less, and
 * the connection commands must read back what was built. alice() and kAlice give a sample record
 * and its expected hex, and hexBytes turns the expected strings into the Datagram that is
 * compared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "peerclient/tests/hex.h"
#include "peerclient/tests/sample_user.h"
#include "peerclient/wire/commands.h"
#include "peerclient/wire/signalling.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::wire {
namespace {

using test::alice;
using test::hexBytes;
using test::kAlice;

// One table row: the label printed on failure, the datagram built, and the hex it must equal.
struct Golden {
    const char* name;
    Datagram built;
    std::string expected;
};

TEST(WireGolden, EveryMessageMatchesTheTable) {
    const UserRecord r = alice();
    std::vector<uint8_t> p928(928);
    // Byte i is (i*7+1) mod 256, so p928[1] is 8 and p928[40] is 281-256 = 25. The non-repeating
    // run shows up any misplaced byte.
    for (size_t i = 0; i < p928.size(); ++i) p928[i] = static_cast<uint8_t>(i * 7 + 1);
    std::string p928hex;
    for (uint8_t b : p928) {
        char h[3];
        snprintf(h, sizeof h, "%02x", b);
        p928hex += h;
    }
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    // AcceptAck is filled as requester, responderIdx 12, requesterIdx 3, localPort 0x2345, reverse
    // 1. It is written as "0c000000 03000000 4523 01".
    AcceptAck ack{r, 12, 3, 0x2345, 1};
    Accept acc{r, 3, 12, 1, 0, {ipv4(8, 8, 4, 4), 4096}, 0x6789};
    // With result 0 and reason 2, buildAccept leaves the responder index and bytes 102..109 zero.
    // That gives "00000000" and the eight zero bytes of "Z8" in the expected row.
    Accept refused{r, 3, 12, 0, 2, {ipv4(8, 8, 4, 4), 4096}, 0x6789};
    // For example, the n=928 length field "a0030000" is 0x3a0 = 928 little-endian, and port 4096
    // is written "0010".
    const Golden cases[] = {
        {"LoginMsg", buildLogin(r, "s1", "second"), "01" + kAlice + " 7331 Z18 7365636f6e64 Z14"},
        {"UserListMsg", buildRecordMsg(kUserListMsg, r), "03" + kAlice},
        {"LogoutMsg", buildRecordMsg(kLogoutMsg, r), "09" + kAlice},
        {"HeartbeatMsg", buildRecordMsg(kHeartbeatMsg, r), "0a" + kAlice},
        {"DirectMsg n=0", buildDirect(r, 9, kText, nullptr, 0), "05" + kAlice + " 09 00 00000000 00"},
        {"DirectMsg n=5", buildDirect(r, 3, kData, hello, 5), "05" + kAlice + " 03 02 05000000 68656c6c6f 00"},
        {"DirectMsg n=928", buildDirect(r, 0, kCommand, p928.data(), 928),
         "05" + kAlice + " 00 01 a0030000 " + p928hex + " 00"},
        {"HoleMsg", buildHole(r, 4, true, "bob"), "06" + kAlice + " 04 01 626f62 Z17"},
        {"DirectMsgAck", buildDirectAck(r, 8), "07" + kAlice + " 08"},
        {"HoleMsgAck", buildHoleAck(r, 2), "08" + kAlice + " 02 00"},
        {"PublicAddrReqMsg", buildPublicAddrReq(), "0b"},
        {"ReverseHoleMsg", buildReverseHole(r, 6, "carol"), "11" + kAlice + " 06 6361726f6c Z15"},
        {"ConnectReqMsg", buildConnectReq(r, 5, {ipv4(8, 8, 4, 4), 4096}), "15" + kAlice + " 05000000 08080404 0010 01010000"},
        {"AcceptMsg", buildAccept(acc), "16" + kAlice + " 03000000 0c000000 01000000 00 08080404 0010 8967"},
        {"AcceptMsg refused", buildAccept(refused), "16" + kAlice + " 03000000 00000000 00000000 02 Z8"},
        {"AcceptMsgAck", buildAcceptAck(ack), "17" + kAlice + " 0c000000 03000000 4523 01"},
        {"ReverseStartMsg", buildReverseStart(-2), "3c feffffff"},
    };
    for (const Golden& g : cases) {
        EXPECT_EQ(g.built, hexBytes(g.expected)) << g.name;
    }
    // 1 type byte + 88 record + 1 index + 1 kind + 4 length + 928 payload + 1 trailing zero =
    // 1024.
    EXPECT_EQ(buildDirect(r, 0, kCommand, p928.data(), 928).size(), 1024u);
    EXPECT_EQ(buildLogin(r, "", "").size(), 129u);
}

// A 26-letter name keeps 19 letters. The 22-character login string is cut the same way: index 18
// of "0123456789012345678901" is '8' at byte 89+18, then a zero at 89+19. Byte 109 shows the next
// field is zero as well.
TEST(WireGolden, LoginStringsAndNamesAreCutTo19Characters) {
    UserRecord r{};
    setName(r.name, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(nameOf(r.name), "abcdefghijklmnopqrs");
    Datagram d = buildLogin(r, "0123456789012345678901", nullptr);
    EXPECT_EQ(d[89 + 18], '8');
    EXPECT_EQ(d[89 + 19], 0);
    EXPECT_EQ(d[109], 0);
}

// A 20-byte field with no terminator is cut to 19 bytes. If that would split a double-byte
// character, its lead byte goes too, so ten 中 give nine. 淺 has '\\' as its trail byte, so pairs
// are found by position, not by the trail byte's value. Twenty 0xFF bytes keep 19, so 0xFF is not
// taken as a lead byte.
TEST(WireRecord, ANameFillingTheFieldIsCutAtAWholeCharacter) {
    const std::string zhong = "\xD6\xD0", qian = "\x9C\x5C";  // 中, 淺 (trail byte "\\")
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string field;  // the 20 bytes as sent (shorter: zero-filled)
        std::string name;
    } cases[] = {
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrs"},
        {repeat(zhong, 10), repeat(zhong, 9)},
        {repeat(qian, 10), repeat(qian, 9)},
        {repeat(zhong, 9) + "ab", repeat(zhong, 9) + "a"},
        {"a" + repeat(zhong, 9) + "b", "a" + repeat(zhong, 9)},
        {std::string(20, '\xFF'), std::string(19, '\xFF')},
        // Terminated within the field: taken as sent.
        {std::string(18, 'a') + "\xD6", std::string(18, 'a') + "\xD6"},
        {repeat(zhong, 4), repeat(zhong, 4)},
    };
    for (const Case& c : cases) {
        // A zero-filled 88-byte record, so shorter fields are terminated and every other field is
        // zero.
        uint8_t raw[88] = {};
        std::memcpy(raw, c.field.data(), c.field.size());
        EXPECT_EQ(nameOf(readRecord(raw).name), c.name) << c.field;
        // Both readers must cut the name identically.
        EXPECT_EQ(readName(raw), c.name) << c.field;
    }
}

struct CountCase {
    int32_t wireCount;
    int32_t expectedCount;
    uint32_t expectedIp;
    uint16_t expectedPort;
};

TEST(WireRecord, CountIsClampedAndTheLastValidEntryIsThePublicAddress) {
    const CountCase cases[] = {
        {-1, 0, 0, 0},
        {0, 0, 0, 0},
        {1, 1, ipv4(10, 0, 0, 1), 1},
        {5, 5, ipv4(10, 0, 0, 5), 5},
        {7, 5, ipv4(10, 0, 0, 5), 5},
    };
    for (const CountCase& c : cases) {
        uint8_t raw[88];
        // 0xAB everywhere means the name has no terminator. Read as double-byte pairs, the 19-byte
        // cut would split the tenth pair, so 18 bytes remain.
        std::memset(raw, 0xAB, sizeof raw);  // name without terminator, data everywhere
        // The count sits at offset 28. Entries are 8 bytes from offset 32, each with a
        // little-endian port at +0 and the IP at +4. Bytes +2 and +3 stay 0xAB.
        std::memcpy(raw + 28, &c.wireCount, 4);
        for (int i = 0; i < 5; ++i) {
            raw[32 + 8 * i] = static_cast<uint8_t>(i + 1);
            raw[33 + 8 * i] = 0;
            uint32_t ip = ipv4(10, 0, 0, static_cast<uint8_t>(i + 1));
            std::memcpy(raw + 36 + 8 * i, &ip, 4);
        }
        const UserRecord r = readRecord(raw);
        EXPECT_EQ(r.addr_count, c.expectedCount) << c.wireCount;
        EXPECT_EQ(nameOf(r.name).size(), 18u) << "0xAB bytes are double-byte characters";
        // Entries past the clamped count read as IP zero, even though the raw buffer holds
        // 10.0.0.x there.
        for (int i = c.expectedCount; i < 5; ++i) EXPECT_EQ(r.addr[i].ip, 0u) << "entry beyond the count is ignored";
        EXPECT_EQ(r.data_port.ip, 0u);
        const UserEntry e = entryOf(r);
        EXPECT_EQ(e.ip, c.expectedIp) << c.wireCount;
        EXPECT_EQ(e.port, c.expectedPort) << c.wireCount;
        // The entry's name is terminated at its last byte, index 19.
        EXPECT_EQ(e.name[19], 0);
    }
}

// 4096 is 0x1000, so the low byte 0x00 comes first at offset 32 and 0x10 follows at 33.
TEST(WireRecord, Port4096IsWrittenLowByteFirst) {
    UserRecord r{};
    r.addr_count = 1;
    r.addr[0].port = 4096;
    uint8_t out[88];
    writeRecord(out, r);
    EXPECT_EQ(out[32], 0x00);
    EXPECT_EQ(out[33], 0x10);
}

// For each type, a zeroed buffer of minimumSize bytes with the right type byte is accepted, and
// one byte shorter is refused. UserListMsg, UserOnlineMsg and UserOfflineMsg go through
// readRecordMsg.
TEST(WireRead, ShortDatagramsAreRefusedPerType) {
    const uint8_t types[] = {kLoginMsgAck, kUserListMsg, kDirectMsg, kHoleMsg, kDirectMsgAck,
                             kHoleMsgAck,  kUserOnlineMsg, kUserOfflineMsg, kSelfOfflineMsg, kReverseHoleMsg,
                             kPublicAddrMsg};
    for (uint8_t type : types) {
        std::vector<uint8_t> d(minimumSize(type), 0);
        d[0] = type;
        auto readAny = [&](size_t size) -> bool {
            switch (type) {
                case kLoginMsgAck: return readLoginAck(d.data(), size).has_value();
                case kDirectMsg: return readDirect(d.data(), size).has_value();
                case kHoleMsg: return readHole(d.data(), size).has_value();
                case kDirectMsgAck: case kHoleMsgAck: return readSlotAnswer(d.data(), size).has_value();
                case kSelfOfflineMsg: return readSelfOffline(d.data(), size).has_value();
                case kReverseHoleMsg: return readReverseHole(d.data(), size).has_value();
                case kPublicAddrMsg: return readPublicAddr(d.data(), size).has_value();
                default: return readRecordMsg(d.data(), size).has_value();
            }
        };
        EXPECT_TRUE(readAny(d.size())) << int(type);
        EXPECT_FALSE(readAny(d.size() - 1)) << int(type);
    }
}

// The length field starts at offset 91, after the 89-byte prefix, index and kind. Setting its two
// low bytes to 0xff states 65535, so the payload is bounded instead by the datagram end or by 928.
TEST(WireRead, DirectPayloadIsBoundedByTheDatagramAnd928) {
    const uint8_t text[] = {'h', 'i', '!'};
    Datagram d = buildDirect(UserRecord{}, 1, kText, text, 3);
    // stated length far past the datagram
    d[91] = 0xff;
    d[92] = 0xff;
    auto m = readDirect(d.data(), d.size());
    ASSERT_TRUE(m);
    // The datagram ends one byte after "hi!", so the trailing zero becomes part of the payload.
    EXPECT_EQ(m->payload, std::string("hi!") + '\0');  // up to the end of the datagram
    // Cut at 96 bytes, only offset 95, the first payload byte, remains.
    auto cut = readDirect(d.data(), 96);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->payload, "h");
    std::vector<uint8_t> big(2000, 'x');
    big[0] = kDirectMsg;
    big[91] = 0xff;
    big[92] = 0xff;
    EXPECT_EQ(readDirect(big.data(), big.size())->payload.size(), 928u);
}

// The checks are a full round trip, a ConnectReq one byte short (102 of 103) refused, and an
// AcceptAck refused by readAccept because its type byte and size do not match.
TEST(WireRead, CommandsRoundTripTheirFields) {
    const UserRecord r = alice();
    auto asText = [](const Datagram& d) { return std::string(d.begin(), d.end()); };
    auto req = readConnectReq(asText(buildConnectReq(r, 42, {ipv4(1, 1, 1, 1), 7})));
    ASSERT_TRUE(req);
    EXPECT_EQ(req->requesterIdx, 42);
    EXPECT_EQ(req->marker, kConnectMarker);
    EXPECT_EQ(req->publicData, (Endpoint{ipv4(1, 1, 1, 1), 7}));
    EXPECT_FALSE(readConnectReq(asText(buildConnectReq(r, 42, {})).substr(0, 102)));
    EXPECT_FALSE(readAccept(asText(buildAcceptAck({r, 1, 2, 3, 0}))));
    auto start = readReverseStart(asText(buildReverseStart(17)));
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, 17);
}

}  // namespace
}  // namespace tarnlink::wire
