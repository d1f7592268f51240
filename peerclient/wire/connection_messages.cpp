/*
 * Builds and parses the fixed-layout datagrams sent on a UDP connection. Each starts with its type
 * byte, and many put the 88-byte sender record at offset 1 with their own fields from offset 89.
 * Builders fill a zeroed buffer of the exact layout size, so any field they skip goes out as
 * zeros. Readers return nothing for a null pointer or a short buffer, and connectionMinimumSize
 * gives the size a receiver should require before it dispatches.
 */
#include "peerclient/wire/connection_messages.h"

#include <algorithm>
#include <cstring>

#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::wire {

// Each size matches what the builder writes: 89 is the type byte plus the record, 90 adds one flag
// byte and 109 adds a 20-byte name. 97 adds two 32-bit fields, 609 adds the 512-byte file name to
// that, and 3 is the type byte plus a 16-bit id.
size_t connectionMinimumSize(uint8_t type) {
    switch (type) {
        case kPublicAddrMsg: return 7;
        case kDataHoleMsg: return 109;
        case kDataHoleMsgAck:
        case kReadyMsgAck:
        case kDisconnectMsgAck:
        case kCancelMsg:
        case kCancelMsgAck: return 89;
        case kReadyMsg:
        case kDisconnectMsg: return 90;
        case kConnectionHeartbeatMsg:
        case kConnectionHeartbeatMsgAck: return 1;
        case kFileReqMsg: return 609;
        case kFileAcceptMsg:
        case kFileAcceptMsgAck: return 97;
        case kDataBlockMsg: return kBlockHeader;
        case kDataAckMsg: return kDataAckSize;
        case kDataCompleteMsg:
        case kDataCompleteMsgAck: return 3;
        default: return 0;
    }
}

Datagram buildRecordOnly(uint8_t type, const UserRecord& own) {
    Datagram d(89, 0);
    d[0] = type;
    writeRecord(d.data() + 1, own);
    return d;
}

Datagram buildTypeOnly(uint8_t type) { return Datagram(1, type); }

// writeName clears bytes 89 to 108 before it copies, so a null target goes out as an empty name.
Datagram buildDataHole(const UserRecord& own, const char* target) {
    Datagram d(109, 0);
    d[0] = kDataHoleMsg;
    writeRecord(d.data() + 1, own);
    writeName(d.data() + 89, target);
    return d;
}

Datagram buildReady(const UserRecord& own, uint8_t sameLan) {
    Datagram d(90, 0);
    d[0] = kReadyMsg;
    writeRecord(d.data() + 1, own);
    d[89] = sameLan;
    return d;
}

Datagram buildFileReq(const UserRecord& own, uint32_t mode, uint32_t size, const std::string& name) {
    Datagram d(609, 0);
    d[0] = kFileReqMsg;
    writeRecord(d.data() + 1, own);
    putU32(d.data() + 89, mode);
    putU32(d.data() + 93, size);
    // At most 511 bytes are copied into the 512-byte field, so the datagram's last byte stays zero
    // and the receiver always finds a terminator. A longer name is cut at that byte count.
    std::memcpy(d.data() + 97, name.data(), std::min(name.size(), kFileNameField - 1));
    return d;
}

Datagram buildFileAccept(const UserRecord* own, uint32_t mode, uint32_t answer) {
    Datagram d(97, 0);
    d[0] = kFileAcceptMsg;
    if (own) writeRecord(d.data() + 1, *own);
    putU32(d.data() + 89, mode);
    putU32(d.data() + 93, answer);
    return d;
}

Datagram buildFileAcceptAck(const UserRecord& own, uint32_t mode, uint32_t answer) {
    // The ack has the same layout as the accept, so it is built the same way and only the type
    // byte is replaced.
    Datagram d = buildFileAccept(&own, mode, answer);
    d[0] = kFileAcceptMsgAck;
    return d;
}

Datagram buildDisconnect(const UserRecord& own, uint8_t answerWanted) {
    Datagram d(90, 0);
    d[0] = kDisconnectMsg;
    writeRecord(d.data() + 1, own);
    d[89] = answerWanted;
    return d;
}

Datagram buildComplete(uint8_t type, uint16_t id) {
    Datagram d(3, 0);
    d[0] = type;
    putU16(d.data() + 1, id);
    return d;
}

void writeBlockHeader(uint8_t* out, const BlockHeader& h) {
    out[0] = kDataBlockMsg;
    out[1] = h.kind;
    out[2] = h.every;
    out[3] = h.delay;
    putU16(out + 4, h.id);
    out[6] = h.reliable;
    putI32(out + 7, h.index);
    putI32(out + 11, h.total);
    putU32(out + 15, h.n);
}

std::optional<BlockHeader> readBlockHeader(const uint8_t* data, size_t size) {
    if (!data || size < kBlockHeader || data[0] != kDataBlockMsg) return std::nullopt;
    BlockHeader h;
    h.kind = data[1];
    h.every = data[2];
    h.delay = data[3];
    h.id = getU16(data + 4);
    h.reliable = data[6];
    h.index = getI32(data + 7);
    h.total = getI32(data + 11);
    h.n = getU32(data + 15);
    // n must fit both one block's data and the bytes actually received. A 1024-byte datagram can
    // carry n up to 1005, while a 500-byte one can carry at most 481.
    if (h.n > kBlockData || kBlockHeader + h.n > size) return std::nullopt;
    // index counts from 0, so with total 3 the valid indexes are 0, 1 and 2, and only index 2 may
    // then carry fewer than 1005 bytes. A total of zero or less is rejected.
    if (h.total <= 0 || h.index < 0 || h.index >= h.total) return std::nullopt;
    // Every block but the last is full.
    if (h.index + 1 < h.total && h.n != kBlockData) return std::nullopt;
    return h;
}

Datagram buildDataAck(const DataAck& a) {
    Datagram d(kDataAckSize, 0);
    d[0] = kDataAckMsg;
    putI32(d.data() + 1, a.caused);
    putI32(d.data() + 5, a.next);
    putU16(d.data() + 9, a.id);
    d[11] = a.window;
    d[12] = a.count;
    // All 30 slots are written whatever count says, so a default DataAck sends zeros in its unused
    // slots. The layout ends at 13 + 4 × 30 = 133 bytes.
    for (int k = 0; k < kWindowSlots; ++k) putI32(d.data() + 13 + 4 * k, a.blocks[k]);
    return d;
}

std::optional<DataAck> readDataAck(const uint8_t* data, size_t size) {
    if (!data || size < kDataAckSize || data[0] != kDataAckMsg) return std::nullopt;
    DataAck a;
    a.caused = getI32(data + 1);
    a.next = getI32(data + 5);
    a.id = getU16(data + 9);
    a.window = data[11];
    a.count = data[12];
    // A count above 30 is rejected, but all 30 slots are decoded regardless of count.
    if (a.count > kWindowSlots) return std::nullopt;
    for (int k = 0; k < kWindowSlots; ++k) a.blocks[k] = getI32(data + 13 + 4 * k);
    return a;
}

std::optional<FileReq> readFileReq(const uint8_t* data, size_t size) {
    if (!data || size < 609 || data[0] != kFileReqMsg) return std::nullopt;
    const char* name = reinterpret_cast<const char*>(data + 97);
    return FileReq{readRecord(data + 1), getU32(data + 89), getU32(data + 93),
                   std::string(name, strnlen(name, kFileNameField))};
}

std::optional<FileAnswer> readFileAnswer(const uint8_t* data, size_t size) {
    // Only the length is checked here. Mode and answer come from offsets 89 and 93, just past the
    // record.
    if (!data || size < 97) return std::nullopt;
    return FileAnswer{getU32(data + 89), getU32(data + 93)};
}

std::optional<std::string> readDataHoleTarget(const uint8_t* data, size_t size) {
    if (!data || size < 109) return std::nullopt;
    return readName(data + 89);
}

std::optional<uint8_t> readDisconnectFlag(const uint8_t* data, size_t size) {
    if (!data || size < 90) return std::nullopt;
    return data[89];
}

std::optional<uint16_t> readCompleteId(const uint8_t* data, size_t size) {
    // The id is the 16-bit value buildComplete writes at offset 1, for both type 39 and type 40.
    if (!data || size < 3) return std::nullopt;
    return getU16(data + 1);
}

}  // namespace tarnlink::wire
