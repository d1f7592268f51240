// Signalling datagrams (types 0-17) between the client, the rendezvous server and peers:
// builders for what the client sends and size-checked readers for what it receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/endpoint.h"

namespace tarnlink::wire {

using Datagram = std::vector<uint8_t>;

constexpr size_t kMaxDatagram = 1024;
constexpr uint32_t kMaxPayload = 928;
constexpr uint16_t kServerPort = 4096;
constexpr uint8_t kMessageSlots = 10;

enum MsgType : uint8_t {
    kReLoginMsg = 0,
    kLoginMsg = 1,
    kLoginMsgAck = 2,
    kUserListMsg = 3,
    kUserListEndMsg = 4,
    kDirectMsg = 5,
    kHoleMsg = 6,
    kDirectMsgAck = 7,
    kHoleMsgAck = 8,
    kLogoutMsg = 9,
    kHeartbeatMsg = 10,
    kPublicAddrReqMsg = 11,
    kPublicAddrMsg = 12,
    kUserOnlineMsg = 13,
    kUserOfflineMsg = 14,
    kSelfOfflineMsg = 15,
    kHeartbeatMsgAck = 16,
    kReverseHoleMsg = 17,
};

enum MsgKind : uint8_t { kText = 0, kCommand = 1, kData = 2 };

// Smallest datagram a receiver accepts for a type (the layout's size).
size_t minimumSize(uint8_t type);

Datagram buildLogin(const UserRecord& own, const char* login1, const char* login2);
// Types whose body is only the record: UserListMsg, LogoutMsg, HeartbeatMsg.
Datagram buildRecordMsg(MsgType type, const UserRecord& own);
// payload may be null only when length is 0; length must be at most kMaxPayload.
Datagram buildDirect(const UserRecord& own, uint8_t slot, uint8_t kind, const uint8_t* payload, uint32_t length);
Datagram buildHole(const UserRecord& own, uint8_t slot, bool reverse, const char* target);
Datagram buildDirectAck(const UserRecord& own, uint8_t slot);
Datagram buildHoleAck(const UserRecord& own, uint8_t slot);
Datagram buildReverseHole(const UserRecord& own, uint8_t slot, const char* name);
Datagram buildPublicAddrReq();

struct LoginAck {
    UserRecord record;
    int32_t result;
};
struct DirectMessage {
    UserRecord sender;
    uint8_t slot;
    uint8_t kind;
    std::string payload;  // bounded by the datagram and 928 bytes
};
struct HoleMessage {
    UserRecord sender;
    uint8_t slot;
    bool reverse;
    std::string target;
};
struct SlotAnswer {  // DirectMsgAck and HoleMsgAck
    UserRecord sender;
    uint8_t slot;
};
struct ReverseHole {
    UserRecord sender;
    uint8_t slot;
    std::string name;
};

// Each reader returns nothing when the datagram is shorter than its type's layout.
std::optional<UserRecord> readRecordMsg(const uint8_t* data, size_t size);
std::optional<LoginAck> readLoginAck(const uint8_t* data, size_t size);
std::optional<DirectMessage> readDirect(const uint8_t* data, size_t size);
std::optional<HoleMessage> readHole(const uint8_t* data, size_t size);
std::optional<SlotAnswer> readSlotAnswer(const uint8_t* data, size_t size);
std::optional<ReverseHole> readReverseHole(const uint8_t* data, size_t size);
std::optional<int32_t> readSelfOffline(const uint8_t* data, size_t size);
std::optional<Endpoint> readPublicAddr(const uint8_t* data, size_t size);

}  // namespace tarnlink::wire
