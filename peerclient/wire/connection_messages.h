// Datagrams between the two sockets of a UDP connection (types 24-40): handshake,
// upkeep, file requests and the blocks and acknowledgements of the transfer engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/signalling.h"

namespace tarnlink::wire {

enum ConnectionMsgType : uint8_t {
    kDataHoleMsg = 24,
    kDataHoleMsgAck = 25,
    kReadyMsg = 26,
    kReadyMsgAck = 27,
    kConnectionHeartbeatMsg = 28,
    kConnectionHeartbeatMsgAck = 29,
    kFileReqMsg = 30,
    kFileAcceptMsg = 31,
    kFileAcceptMsgAck = 32,
    kDisconnectMsg = 33,
    kDisconnectMsgAck = 34,
    kCancelMsg = 35,
    kCancelMsgAck = 36,
    kDataBlockMsg = 37,
    kDataAckMsg = 38,
    kDataCompleteMsg = 39,
    kDataCompleteMsgAck = 40,
};

constexpr size_t kBlockData = 1005;
constexpr size_t kBlockHeader = 19;
constexpr size_t kDataAckSize = 133;
constexpr size_t kFileNameField = 512;
constexpr int kWindowSlots = 30;
constexpr uint8_t kAckEvery = 5;

// The whole layout size a received datagram of this type must reach; 0 for types a
// connection socket never takes.
size_t connectionMinimumSize(uint8_t type);

// Types 25, 27, 34, 35, 36: the record alone.
Datagram buildRecordOnly(uint8_t type, const UserRecord& own);
// Types 11, 28, 29: the type byte alone.
Datagram buildTypeOnly(uint8_t type);
Datagram buildDataHole(const UserRecord& own, const char* target);
Datagram buildReady(const UserRecord& own, uint8_t sameLan);
Datagram buildFileReq(const UserRecord& own, uint32_t mode, uint32_t size, const std::string& name);
// A null record goes out as 88 zero bytes (the host's answer and its resends).
Datagram buildFileAccept(const UserRecord* own, uint32_t mode, uint32_t answer);
Datagram buildFileAcceptAck(const UserRecord& own, uint32_t mode, uint32_t answer);
Datagram buildDisconnect(const UserRecord& own, uint8_t answerWanted);
// Types 39 and 40.
Datagram buildComplete(uint8_t type, uint16_t id);

struct BlockHeader {
    uint8_t kind = 0;
    uint8_t every = kAckEvery;
    uint8_t delay = 0;
    uint16_t id = 0;
    uint8_t reliable = 1;
    int32_t index = 0;
    int32_t total = 0;
    uint32_t n = 0;
};
// Writes the 19 header bytes (type 37 first); the data follows at out + 19.
void writeBlockHeader(uint8_t* out, const BlockHeader& h);
// Nothing when n exceeds 1005 or the datagram, or the index or total is out of range.
std::optional<BlockHeader> readBlockHeader(const uint8_t* data, size_t size);

struct DataAck {
    int32_t caused = 0;
    int32_t next = 0;
    uint16_t id = 0;
    uint8_t window = kWindowSlots;
    uint8_t count = 0;
    std::array<int32_t, kWindowSlots> blocks{};
};
Datagram buildDataAck(const DataAck& ack);
// Nothing when the datagram is short or count exceeds 30.
std::optional<DataAck> readDataAck(const uint8_t* data, size_t size);

struct FileReq {
    UserRecord sender;
    uint32_t mode;
    uint32_t size;
    std::string name;  // cut at the first NUL or the field's end
};
struct FileAnswer {
    uint32_t mode;
    uint32_t answer;
};
std::optional<FileReq> readFileReq(const uint8_t* data, size_t size);
// FileAcceptMsg and FileAcceptMsgAck share the layout.
std::optional<FileAnswer> readFileAnswer(const uint8_t* data, size_t size);
std::optional<std::string> readDataHoleTarget(const uint8_t* data, size_t size);
std::optional<uint8_t> readDisconnectFlag(const uint8_t* data, size_t size);
std::optional<uint16_t> readCompleteId(const uint8_t* data, size_t size);

}  // namespace tarnlink::wire
