// Connection commands carried as the payload of a command DirectMsg (kind 1):
// ConnectReqMsg 21, AcceptMsg 22, AcceptMsgAck 23 and ReverseStartMsg 60.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/endpoint.h"
#include "peerclient/wire/signalling.h"

namespace tarnlink::wire {

enum CommandType : uint8_t {
    kConnectReqMsg = 21,
    kAcceptMsg = 22,
    kAcceptMsgAck = 23,
    kDataHoleCopy = 24,
    kReverseStartMsg = 60,
};

constexpr uint32_t kConnectMarker = 257;

struct ConnectReq {
    UserRecord requester;
    int32_t requesterIdx;
    Endpoint publicData;
    uint32_t marker;
};
struct Accept {
    UserRecord responder;
    int32_t requesterIdx;
    int32_t responderIdx;
    int32_t result;  // 0 refused, 1 accepted, 2 pending
    uint8_t reason;  // 1 no free connection, 2 wrong marker, 0 otherwise
    Endpoint publicData;
    uint16_t localPort;
};
struct AcceptAck {
    UserRecord requester;
    int32_t responderIdx;
    int32_t requesterIdx;
    uint16_t localPort;
    uint8_t reverse;
};

Datagram buildConnectReq(const UserRecord& own, int32_t requesterIdx, Endpoint publicData);
Datagram buildAccept(const Accept& accept);
Datagram buildAcceptAck(const AcceptAck& ack);
Datagram buildReverseStart(int32_t idx);

// Readers take the payload (starting at the command byte).
std::optional<ConnectReq> readConnectReq(const std::string& payload);
std::optional<Accept> readAccept(const std::string& payload);
std::optional<AcceptAck> readAcceptAck(const std::string& payload);
std::optional<int32_t> readReverseStart(const std::string& payload);

}  // namespace tarnlink::wire
