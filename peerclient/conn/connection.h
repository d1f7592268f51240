// One allocation of a UDP connection slot: its socket and receive thread, handshake
// and request-timer state, the block engine's window and the transfer's files. Reference
// counted, so a slot freed while its receive thread still runs never frees memory in use.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peerclient/conn/receive_buffer.h"
#include "peerclient/conn/transfer_files.h"
#include "peerclient/export/tarnlink.h"
#include "peerclient/fs/published_folder.h"
#include "peerclient/sys/datagram.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/wire/connection_messages.h"

namespace tarnlink {

enum ConnectionState : uint8_t {
    kFree = 0,
    kAwaitPublicAddr = 1,
    kConnectSent = 2,
    kAcceptSent = 3,
    kAccepted = 4,
    kPunching = 5,
    kIdle = 7,
    kFileRequest = 8,
    kAwaitFirstBlock = 9,
    kTransfer = 10,
    kAwaitCompleteAck = 11,
    kSqlQuerySent = 12,
    kAwaitSqlResult = 13,
    kServingSql = 14,
};

enum RequestKind : uint32_t {
    kReqPublicAddr = 0,
    kReqAccept = 1,
    kReqAcceptAck = 2,
    kReqDataHoleAck = 3,
    kReqReady = 4,
    kReqReadyAck = 5,
    kReqFileAccept = 6,
    kReqFileAcceptAck = 7,
    kReqDisconnectAck = 8,
    kReqCancelAck = 9,
    kReqCompleteAck = 10,
    kReqFtpLogin = 11,
    kReqFtpListDir = 12,
    kReqFtpChangeDir = 13,
    kReqFtpMakeDir = 14,
    kReqFtpRemoveDir = 15,
    kReqFtpFileSize = 16,
    kReqFtpDeleteFile = 17,
    kReqSqlStatus = 19,
    kReqSqlStatusAck = 20,
    // Not on the wire: how long an initiator waits for a pending answer to become final.
    kReqPendingGuard = 100,
    // Not on the wire: how long an accepted receiver waits for the first block.
    kReqFirstBlock = 101,
};

enum DataKind : uint8_t { kMemoryData = 0, kFileData = 1, kSqlQuery = 2, kSqlResult = 3 };

struct WindowEntry {
    bool outstanding = false;
    bool acknowledged = false;  // sender: acknowledged; receiver: arrived above the base
    bool resent = false;
    int32_t block = -1;
    uint32_t sendTick = 0;
    int32_t timeoutSnapshot = 0;
    uint8_t retries = 0;
    uint16_t length = 0;
    std::array<uint8_t, wire::kMaxDatagram> packet{};
};

struct Connection {
    Connection(int32_t i, std::shared_ptr<DatagramSocket> s) : index(i), socket(std::move(s)) {}

    const int32_t index;
    const std::shared_ptr<DatagramSocket> socket;
    std::atomic<bool> stop{false};
    std::atomic<bool> threadDone{false};
    std::atomic<bool> muted{false};  // the receive thread outlived a stop's wait
    std::thread thread;  // moved to the table's reap list when the slot is freed

    // Everything below is guarded by mutex.
    RankedMutex mutex{LockRank::kConnectionState};
    bool freed = false;
    uint8_t state = kAwaitPublicAddr;

    // Handshake.
    bool initiator = false;
    bool sameLan = false;
    bool holeCopySent = false;
    int32_t peerIndex = -1;
    UserRecord peer{};
    Endpoint peerData;
    Endpoint ownPublic;
    uint16_t localPort = 0;
    uint16_t peerLocalPort = 0;

    // Request timer and liveness.
    uint8_t tries = 0;
    uint32_t requestStart = 0;
    uint32_t requestInterval = 0;
    uint32_t requestKind = 0;
    int32_t requestArgument = 0;
    uint32_t receiveTick = 0;
    uint32_t heartbeatRef = 0;

    // Transfer (engine).
    bool sending = false;
    bool fileFlag = false;
    bool reliable = false;
    bool fileAccepted = false;
    bool offerReceived = false;
    uint8_t dataKind = kMemoryData;
    uint8_t fileMode = 0;
    uint32_t size = 0;
    uint32_t offeredSize = 0;
    uint16_t transferId = 0;
    int32_t total = 0;
    int32_t base = 0;
    int32_t nextNew = 0;
    int32_t timeout = 0;
    int32_t window = wire::kWindowSlots;
    int32_t peerWindow = wire::kWindowSlots;
    int32_t threshold = 20480;
    int32_t rate = 1024;
    uint8_t duplicates = 0;
    int32_t retransmissions = 0;
    int32_t lastPercent = -1;
    uint8_t ackDelay = 0;
    uint32_t ackTimer = 0;
    bool ackPending = false;
    int32_t pendingBlock = 0;
    int32_t sinceAck = 0;
    uint32_t lastBlockLength = 0;
    // Receiving side while state 10 lasts: a sender that has given up (its completion
    // messages all lost, or a read error it could not report) says nothing more, so the
    // transfer ends when none of its datagrams has come for a while.
    bool receiving = false;
    uint32_t lastBlockTick = 0;  // the last datagram of the transfer being received
    // Receiving an unreliable stream: which blocks came (base counts them).
    std::vector<bool> streamBlocks;
    int32_t rateBase = 0;
    int32_t blocksPerSample = 0;
    int32_t sampleTicks = 0;
    std::vector<uint8_t> sendBuffer;
    ReceiveBuffer receiveBuffer;
    uint64_t budgetHeld = 0;             // of the receive budget, for the announced size
    std::array<WindowEntry, wire::kWindowSlots> entries;

    // Folder service: the published folder (service side) or the login and last request
    // (client side). Folders are Windows-style texts relative to the root, ending in "\\".
    bool isService = false;
    bool serviceLogin = false;
    std::optional<fs::PublishedFolder> serviceFolder;
    std::string currentFolder;
    std::string listingCache;
    std::string lastRequestText;

    // SQL relay: the query sent (querier) or served (service side).
    uint32_t queryId = 0;
    uint8_t queryMode = 0;
    uint8_t queryFlag = 0;
    uint32_t queryLength = 0;
    std::vector<uint8_t> queryCopy;  // a short query kept for resending
    bool servingQuery = false;       // service side: queryId is accepted and not yet finished

    // Receiving side: the last transfer whose completion this side acknowledged, so that a
    // completion repeated after a lost acknowledgement is answered again whatever came since.
    bool completionAnswered = false;
    uint16_t answeredTransferId = 0;
    // The newest transfer number the peer is known to hold (its block 0 taken here, or a
    // transfer of ours it acknowledged): a block 0 not newer than it is a late repeat. And
    // how far the transfer received under that number got (-1: none to acknowledge).
    bool peerIdKnown = false;
    uint16_t peerId = 0;
    int32_t peerIdNext = -1;

    // The requests without a number (file requests, cancels, short queries) heard within the
    // last resend interval, oldest first: the same bytes again are a copy the network made.
    struct HeardRequest {
        uint32_t tick;
        std::vector<uint8_t> bytes;
    };
    std::deque<HeardRequest> recentRequests;

    // Files.
    std::string localPath;   // native
    std::string remoteName;  // as sent to the peer (CP936)
    SourceFile source;
    TargetFile target;
};

}  // namespace tarnlink
