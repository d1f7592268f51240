/*
 * Builds and parses the connection-setup datagrams. Each starts with a type byte and an 88-byte
 * user record at offset 1, followed by little-endian fields at fixed offsets from 89. Readers take
 * the payload as a std::string, check its minimum size and type byte through bytesOf, then decode
 * field by field. Bytes past the minimum size are ignored.
 */
#include "peerclient/wire/commands.h"

#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::wire {

Datagram buildConnectReq(const UserRecord& own, int32_t requesterIdx, Endpoint publicData) {
    // Layout: requester index at 89, public IP at 93, port at 97 and marker at 99, for 103 bytes
    // in total.
    Datagram d(103, 0);
    d[0] = kConnectReqMsg;
    writeRecord(d.data() + 1, own);
    putI32(d.data() + 89, requesterIdx);
    putIp(d.data() + 93, publicData.ip);
    putU16(d.data() + 97, publicData.port);
    putU32(d.data() + 99, kConnectMarker);
    return d;
}

Datagram buildAccept(const Accept& a) {
    Datagram d(110, 0);
    d[0] = kAcceptMsg;
    writeRecord(d.data() + 1, a.responder);
    putI32(d.data() + 89, a.requesterIdx);
    putI32(d.data() + 97, a.result);
    d[101] = a.reason;
    // A refusal leaves the responder index, public address and local port zero, so only the
    // requester index, result and reason carry information.
    if (a.result == 1) {  // the address fields are set only for an acceptance
        putI32(d.data() + 93, a.responderIdx);
        putIp(d.data() + 102, a.publicData.ip);
        putU16(d.data() + 106, a.publicData.port);
        putU16(d.data() + 108, a.localPort);
    }
    return d;
}

Datagram buildAcceptAck(const AcceptAck& a) {
    Datagram d(100, 0);
    d[0] = kAcceptMsgAck;
    writeRecord(d.data() + 1, a.requester);
    putI32(d.data() + 89, a.responderIdx);
    putI32(d.data() + 93, a.requesterIdx);
    putU16(d.data() + 97, a.localPort);
    d[99] = a.reverse;
    return d;
}

Datagram buildReverseStart(int32_t idx) {
    Datagram d(5, 0);
    d[0] = kReverseStartMsg;
    putI32(d.data() + 1, idx);
    return d;
}

static const uint8_t* bytesOf(const std::string& s, size_t size, uint8_t type) {
    // The size check comes first, so s[0] is never read on an empty or short string.
    if (s.size() < size || static_cast<uint8_t>(s[0]) != type) return nullptr;
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::optional<ConnectReq> readConnectReq(const std::string& payload) {
    const uint8_t* p = bytesOf(payload, 103, kConnectReqMsg);
    if (!p) return std::nullopt;
    return ConnectReq{readRecord(p + 1), getI32(p + 89), {getIp(p + 93), getU16(p + 97)}, getU32(p + 99)};
}

std::optional<Accept> readAccept(const std::string& payload) {
    const uint8_t* p = bytesOf(payload, 110, kAcceptMsg);
    if (!p) return std::nullopt;
    // All fields are decoded whatever the result, so a refused Accept reads back zeros from its
    // unset fields.
    return Accept{readRecord(p + 1), getI32(p + 89), getI32(p + 93),          getI32(p + 97),
                  p[101],            {getIp(p + 102), getU16(p + 106)}, getU16(p + 108)};
}

std::optional<AcceptAck> readAcceptAck(const std::string& payload) {
    const uint8_t* p = bytesOf(payload, 100, kAcceptMsgAck);
    if (!p) return std::nullopt;
    return AcceptAck{readRecord(p + 1), getI32(p + 89), getI32(p + 93), getU16(p + 97), p[99]};
}

// Only the 5 leading bytes are read: the type, then a signed little-endian index.
std::optional<int32_t> readReverseStart(const std::string& payload) {
    const uint8_t* p = bytesOf(payload, 5, kReverseStartMsg);
    if (!p) return std::nullopt;
    return getI32(p + 1);
}

}  // namespace tarnlink::wire
