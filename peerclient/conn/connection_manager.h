// The table of 99 UDP connections behind the connection exports: handshake and NAT
// traversal, request timers, heartbeat and silence close, the block transfer engine, and
// memory and file transfers. Events are raised only after every library lock is released.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peerclient/conn/connection.h"
#include "peerclient/conn/receive_budget.h"
#include "peerclient/core/connection_table.h"
#include "peerclient/core/p2p_client.h"
#include "peerclient/fs/local_files.h"

namespace tarnlink {

struct ConnectionSettings {
    // 32 KiB holds fewer datagrams than a full window on Linux.
    int socketBuffer = 256 * 1024;
    // An initiator told "pending" gives up after this long without a final answer.
    uint32_t pendingGuardMs = 60000;
    // Largest memory transfer a peer may make this side allocate.
    uint32_t maxMemoryTransfer = 256u << 20;
    // What all memory transfers being received may announce together (copies share it).
    std::shared_ptr<ReceiveBudget> receiveBudget = std::make_shared<ReceiveBudget>(uint64_t{512} << 20);
    // Folder for offers accepted without the host's decision; empty: the program's folder.
    std::string downloadFolder;
    fs::PathMapper paths;
    FileFaults faults;
};

class ConnectionManager final : public ConnectionTable {
public:
    static constexpr int32_t kSlots = 99;

    ConnectionManager(P2PClient& client, const ClientEnvironment& env, ConnectionSettings settings = {});
    ~ConnectionManager() override;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Exports.
    int32_t udpConnect(const char* user);
    bool udpAccept(int32_t requesterIdx, const UserRecord* requester, uint32_t ip, uint16_t port, bool accept);
    bool udpDisconnect(int32_t i);
    bool udpData(int32_t i, const void* data, int64_t length, bool reliable);
    bool udpCancel(int32_t i);
    int64_t udpRate(int32_t i);
    bool udpFile(int32_t i, const char* localFile, const char* remoteName);
    bool udpFileAccept(int32_t i, bool accept, const char* savePath);
    bool ftpRegService(int32_t i, const char* root);
    bool ftpLogin(int32_t i, const char* user, const char* password);
    // type: the request's message type (list, change, make, remove, size, delete).
    bool ftpRequest(int32_t i, uint8_t type, const char* path);
    bool ftpPutFile(int32_t i, const char* localFile, const char* remoteFile);
    bool ftpGetFile(int32_t i, const char* remoteFile, const char* localFile);
    bool sqlQuery(int32_t i, uint32_t queryId, int32_t mode, int32_t flag, const char* sql, int32_t length);
    bool sqlResult(int32_t i, uint32_t queryId, bool ok, int32_t value, const void* data, int32_t length);

    // ConnectionTable.
    void resetForLogin() override;
    void closeAllForLogout(bool notify) override;
    std::vector<int32_t> closeForPeer(const std::string& name, const char* logFormat) override;
    void learnPeerDirect(const std::string& name, Endpoint address) override;
    void onCommand(const UserRecord& sender, const std::string& payload, Endpoint from) override;
    void supervise(uint32_t now) override;
    void senderPass(uint32_t now) override;

    // Manual mode: handles every datagram waiting on the connection sockets.
    bool pumpConnections();
    // Handles one datagram as the receive thread of slot i would.
    void dispatch(int32_t i, const uint8_t* data, size_t size, Endpoint from);

    // Observation for tests and tools.
    struct Snapshot {
        bool open = false;
        uint8_t state = 0;
        bool sameLan = false;
        int32_t window = 0;
        int32_t rate = 0;
        int32_t timeout = 0;
        int32_t retransmissions = 0;
        uint8_t requestTries = 0;
        uint32_t requestKind = 0;
        uint16_t localPort = 0;
        Endpoint peerData;
        size_t receivedBytes = 0;  // how far the memory receive buffer has been written
    };
    Snapshot snapshot(int32_t i);
    // Whether a connection is open or a freed one's receive thread has not ended.
    bool threadsLeft();

private:
    using Ptr = std::shared_ptr<Connection>;

    // Table, lifetime and supervision (connection_manager.cpp).
    Ptr get(int32_t i);
    std::vector<Ptr> live();
    Ptr allocate();
    void free(const Ptr& p);
    void freeLater(const Ptr& p);
    void receiveLoop(Ptr p);
    enum class Reap { kDone, kWaitBriefly, kAll };
    // Joins freed slots' receive threads: those done, those done within a brief wait (the
    // rest, held by a host callback, are muted and joined later), or all.
    void reapThreads(Reap which);
    // Runs after this thread releases its library locks, in the order queued.
    void later(std::function<void()> action);
    // Through the client, which hands each event over only while its login lasts.
    void raise(std::function<void(EventSink&)> event);
    template <typename... Args>
    void logf(const char* format, Args... args);
    void arm(Connection& c, uint32_t kind, uint32_t interval, uint8_t tries, uint32_t now);
    void disarm(Connection& c, uint32_t now);
    void sendTo(Connection& c, Endpoint to, const wire::Datagram& d);
    void sendPeer(Connection& c, const wire::Datagram& d) { sendTo(c, c.peerData, d); }
    void sendServer(Connection& c, const wire::Datagram& d);
    void sendCommand(Connection& c, wire::Datagram command);
    // Back to idle: the transfer's fields cleared, its files closed and buffers released.
    void resetTransfer(Connection& c, uint32_t now);
    void releaseReceiveBuffer(Connection& c);
    void handleDatagram(const Ptr& p, const uint8_t* data, size_t size, Endpoint from);
    void superviseOne(const Ptr& p, uint32_t now);
    void onTimeout(const Ptr& p, bool resend, uint32_t now);
    // A file request, cancel or short query that repeats one heard less than 500 ms ago, byte
    // for byte.
    bool copiesRecentRequest(Connection& c, const uint8_t* data, size_t size, uint32_t now);
    void onDisconnectMsg(const Ptr& p, const uint8_t* data, size_t size, Endpoint from);
    void onDisconnectMsgAck(const Ptr& p);
    // The connection ends under the peer or by a failure: freed once this thread is out of
    // its locks, and the host told (a query still waiting hears -1 first).
    void connectionEnded(const Ptr& p);

    // Handshake (handshake.cpp).
    void onConnectReq(const UserRecord& sender, const std::string& payload);
    void onAcceptCmd(const UserRecord& sender, const std::string& payload);
    void onAcceptAckCmd(const UserRecord& sender, const std::string& payload);
    void onReverseStartCmd(const UserRecord& sender, const std::string& payload);
    void onPublicAddr(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void onDataHole(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void onDataHoleAck(const Ptr& p, Endpoint from, uint32_t now);
    void onReady(const Ptr& p, Endpoint from, uint32_t now);
    void onReadyAck(const Ptr& p, uint32_t now);
    void onHeartbeat(const Ptr& p, bool answer, Endpoint from, uint32_t now);
    void established(Connection& c, const char* logFormat, uint32_t now);
    void sendDataHole(Connection& c, bool withCommandCopy);
    void sendConnectReq(Connection& c);
    void sendAcceptCmd(const UserRecord& to, int32_t requesterIdx, int32_t responderIdx, int32_t result,
                       uint8_t reason, Endpoint publicData, uint16_t localPort);
    Ptr findRequest(const std::string& peerName, int32_t peerIndex);

    // Block engine (block_engine.cpp).
    bool startSending(Connection& c, uint8_t state, uint8_t kind, bool file, uint32_t now, uint8_t from = kIdle);
    void sendBlock(const Ptr& p, int slot, int32_t block, uint32_t now);
    void sendAck(Connection& c, int32_t caused, Endpoint to, uint32_t now);
    void progress(Connection& c, int32_t block);
    void onDataBlock(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    // A block 0 that would open a transfer but repeats one the peer has already moved past.
    static bool lateFirstBlock(const Connection& c, uint16_t id);
    // The peer starts something only when its last transfer is over: a stream still being
    // collected from it, short of a block, is dropped.
    void peerMovedOn(Connection& c, uint32_t now);
    void onDataAck(const Ptr& p, const uint8_t* data, size_t size, uint32_t now);
    void onDataComplete(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void onDataCompleteAck(const Ptr& p, const uint8_t* data, size_t size, uint32_t now);
    void endSending(const Ptr& p, uint32_t now);
    // False when the received data could not be completed (the transfer was cancelled; the
    // sender is told when it still waits for the answer).
    bool deliverReceived(const Ptr& p, uint32_t now, bool senderWaits = true);
    void failReceive(const Ptr& p, uint32_t now, bool senderWaits);
    // No datagram of the transfer being received came for the stall limit.
    void receiveStalled(const Ptr& p, uint32_t now);
    void onCancel(const Ptr& p, bool answer, Endpoint from, uint32_t now);
    void cancelledHere(const Ptr& p, uint32_t now);
    void senderOne(const Ptr& p);

    // SQL relay (sql_relay.cpp).
    // True when the query was accepted and the connection now serves it.
    bool onSqlQuery(const Ptr& p, const uint8_t* data, size_t size, Endpoint from);
    void onSqlStatus(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void onSqlTimeout(const Ptr& p, bool resend, uint32_t now);
    // A querier whose answer can no longer come (its exchange or connection ends) is told
    // with -1; nothing when this side waits for no answer.
    void endSqlWait(Connection& c);

    // File transfers (file_transfer.cpp).
    void onFileReq(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void onFileAccept(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void onFileAcceptAck(const Ptr& p, const uint8_t* data, size_t size, uint32_t now);
    bool answerOffer(const Ptr& p, bool accept, const std::string& native, uint32_t now);
    void onServiceFileReq(const Ptr& p, uint32_t mode, uint32_t size, const std::string& name, Endpoint from,
                          uint32_t now);
    void onServiceAnswerAck(const Ptr& p, uint32_t mode, uint32_t answer, uint32_t now);
    void onClientGetAnswer(const Ptr& p, uint32_t answer, Endpoint from, uint32_t now);
    // Receiving side, accepted: state 9 until block 0 arrives or the wait runs out.
    void awaitFirstBlock(const Ptr& p, uint32_t now);

    // Folder service (folder_service.cpp).
    Ptr clientConnection(int32_t i, bool needsLogin, bool needsIdle);
    void onServiceMsg(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now);
    void serveRequest(const Ptr& p, uint8_t type, const uint8_t* data, size_t size, Endpoint from);
    void onServiceAnswer(const Ptr& p, uint8_t type, const uint8_t* data, size_t size, uint32_t now);
    void onServiceTimeout(const Ptr& p, bool resend);
    void sendServiceRequest(Connection& c, uint32_t kind);

    P2PClient& client_;
    Clock& clock_;
    DatagramTransport& transport_;
    EventSink& events_;
    const ThreadMode mode_;
    ConnectionSettings settings_;

    RankedMutex tableMutex_{LockRank::kConnectionTable};
    std::array<Ptr, kSlots> slots_;

    struct Reaped {
        std::thread thread;
        std::shared_ptr<Connection> owner;
    };
    std::mutex reapMutex_;
    std::vector<Reaped> reaped_;
};

template <typename... Args>
void ConnectionManager::logf(const char* format, Args... args) {
    char line[512];
    snprintf(line, sizeof line, format, args...);
    client_.log(line);
}

}  // namespace tarnlink
