/*
 * Builds the datagrams the client sends to the rendezvous server and to peers, and checks and
 * decodes the ones it receives. Every builder except buildPublicAddrReq goes through withRecord,
 * which zero-fills the buffer and puts the sender's record at offset 1. Most readers pass through
 * fits, which requires a non-null buffer, the type's minimumSize and a matching type byte, before
 * reading fields at fixed offsets.
 */
#include "peerclient/wire/signalling.h"

#include <algorithm>
#include <cstring>

#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::wire {

// 96 is the record, slot, kind and 32-bit length (95 bytes) plus one byte. 111 adds a slot, a
// reverse flag and a 20-byte name to the record, 110 adds a slot and a name, and 7 is an IPv4
// address and a port.
size_t minimumSize(uint8_t type) {
    switch (type) {
        case kReLoginMsg: case kUserListEndMsg: case kHeartbeatMsgAck: case kPublicAddrReqMsg: return 1;
        case kLoginMsg: return 129;
        case kLoginMsgAck: return 93;
        case kUserListMsg: case kLogoutMsg: case kHeartbeatMsg: case kUserOnlineMsg: case kUserOfflineMsg: return 89;
        case kDirectMsg: return 96;
        case kHoleMsg: return 111;
        case kDirectMsgAck: return 90;
        case kHoleMsgAck: return 91;
        case kPublicAddrMsg: return 7;
        case kSelfOfflineMsg: return 5;
        case kReverseHoleMsg: return 110;
        default: return 0;
    }
}

static Datagram withRecord(MsgType type, size_t size, const UserRecord& own) {
    Datagram d(size, 0);
    d[0] = type;
    writeRecord(d.data() + 1, own);
    return d;
}

Datagram buildLogin(const UserRecord& own, const char* login1, const char* login2) {
    Datagram d = withRecord(kLoginMsg, 129, own);
    writeName(d.data() + 89, login1);
    writeName(d.data() + 109, login2);
    return d;
}

Datagram buildRecordMsg(MsgType type, const UserRecord& own) { return withRecord(type, 89, own); }

Datagram buildDirect(const UserRecord& own, uint8_t slot, uint8_t kind, const uint8_t* payload, uint32_t length) {
    // The cap keeps the largest datagram at 96 + 928 = 1024 bytes. The payload starts at offset
    // 95, so the final byte stays zero.
    length = std::min(length, kMaxPayload);
    Datagram d = withRecord(kDirectMsg, 96 + length, own);
    d[89] = slot;
    d[90] = kind;
    putU32(d.data() + 91, length);
    if (length > 0 && payload) std::memcpy(d.data() + 95, payload, length);
    return d;
}

Datagram buildHole(const UserRecord& own, uint8_t slot, bool reverse, const char* target) {
    Datagram d = withRecord(kHoleMsg, 111, own);
    d[89] = slot;
    d[90] = reverse ? 1 : 0;
    writeName(d.data() + 91, target);
    return d;
}

Datagram buildDirectAck(const UserRecord& own, uint8_t slot) {
    Datagram d = withRecord(kDirectMsgAck, 90, own);
    d[89] = slot;
    return d;
}

Datagram buildHoleAck(const UserRecord& own, uint8_t slot) {
    Datagram d = withRecord(kHoleMsgAck, 91, own);
    d[89] = slot;
    return d;
}

Datagram buildReverseHole(const UserRecord& own, uint8_t slot, const char* name) {
    Datagram d = withRecord(kReverseHoleMsg, 110, own);
    d[89] = slot;
    writeName(d.data() + 90, name);
    return d;
}

Datagram buildPublicAddrReq() { return Datagram{kPublicAddrReqMsg}; }

static bool fits(const uint8_t* data, size_t size, MsgType type) {
    return data && size >= minimumSize(type) && data[0] == type;
}

std::optional<UserRecord> readRecordMsg(const uint8_t* data, size_t size) {
    // Only the length is checked, not the type byte, so this one reader serves every record-only
    // type.
    if (!data || size < 89) return std::nullopt;
    return readRecord(data + 1);
}

std::optional<LoginAck> readLoginAck(const uint8_t* data, size_t size) {
    if (!fits(data, size, kLoginMsgAck)) return std::nullopt;
    return LoginAck{readRecord(data + 1), getI32(data + 89)};
}

std::optional<DirectMessage> readDirect(const uint8_t* data, size_t size) {
    if (!fits(data, size, kDirectMsg)) return std::nullopt;
    // fits guarantees size is at least 96, so room is never below 1. A declared length larger than
    // the bytes received is cut rather than rejected: size 200 with a declared 500 yields 105
    // payload bytes.
    const size_t room = std::min<size_t>(size - 95, kMaxPayload);
    const size_t length = std::min<size_t>(getU32(data + 91), room);
    return DirectMessage{readRecord(data + 1), data[89], data[90],
                         std::string(reinterpret_cast<const char*>(data + 95), length)};
}

std::optional<HoleMessage> readHole(const uint8_t* data, size_t size) {
    if (!fits(data, size, kHoleMsg)) return std::nullopt;
    // The reverse flag is true only for the exact value 1.
    return HoleMessage{readRecord(data + 1), data[89], data[90] == 1, readName(data + 91)};
}

std::optional<SlotAnswer> readSlotAnswer(const uint8_t* data, size_t size) {
    // Both answer types keep the slot at offset 89, but each is held to its own minimum: 90 for
    // DirectMsgAck and 91 for HoleMsgAck.
    if (!data || size == 0 || (data[0] != kDirectMsgAck && data[0] != kHoleMsgAck)) return std::nullopt;
    if (size < minimumSize(data[0])) return std::nullopt;
    return SlotAnswer{readRecord(data + 1), data[89]};
}

std::optional<ReverseHole> readReverseHole(const uint8_t* data, size_t size) {
    if (!fits(data, size, kReverseHoleMsg)) return std::nullopt;
    return ReverseHole{readRecord(data + 1), data[89], readName(data + 90)};
}

std::optional<int32_t> readSelfOffline(const uint8_t* data, size_t size) {
    if (!fits(data, size, kSelfOfflineMsg)) return std::nullopt;
    return getI32(data + 1);
}

std::optional<Endpoint> readPublicAddr(const uint8_t* data, size_t size) {
    if (!fits(data, size, kPublicAddrMsg)) return std::nullopt;
    return Endpoint{getIp(data + 1), getU16(data + 5)};
}

}  // namespace tarnlink::wire
