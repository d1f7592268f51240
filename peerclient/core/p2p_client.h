// The Tarnlink client: signalling socket, own record, user list, message slots, server
// timers and the threads of each login. Several may live in one process (tests).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peerclient/core/answer_budget.h"
#include "peerclient/core/connection_table.h"
#include "peerclient/core/event_sink.h"
#include "peerclient/core/message_slots.h"
#include "peerclient/core/server_timers.h"
#include "peerclient/core/session.h"
#include "peerclient/core/user_list.h"
#include "peerclient/sys/address_provider.h"
#include "peerclient/sys/clock.h"
#include "peerclient/sys/datagram.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/wire/signalling.h"

namespace tarnlink {

// Threads: each login starts the receive, housekeeping and sender threads.
// Manual: no threads; the owner calls pumpSignalling, housekeepingTick and senderPass.
enum class ThreadMode { kThreads, kManual };

struct ClientEnvironment {
    Clock* clock;
    DatagramTransport* transport;
    AddressProvider* addresses;
    EventSink* events;
    ThreadMode mode = ThreadMode::kThreads;
};

class P2PClient {
public:
    static constexpr uint32_t kHeartbeatPeriod = 10000;
    static constexpr std::chrono::milliseconds kHousekeepingTick{15};
    static constexpr std::chrono::milliseconds kSenderTick{1};
    // Receive buffer asked of the kernel for the signalling socket (it grants at most
    // net.core.rmem_max): a large group's list arrives as a burst of one datagram per user.
    static constexpr int kSignallingBuffer = 4 << 20;
    // How long a stop waits for the login's threads.
    static constexpr std::chrono::milliseconds kStopWait{100};

    explicit P2PClient(const ClientEnvironment& env);
    ~P2PClient();
    P2PClient(const P2PClient&) = delete;
    P2PClient& operator=(const P2PClient&) = delete;

    // Login, user list and presence.
    bool login(const char* serverIp, const char* login1, const char* login2, const char* userName);
    bool logout();
    bool getUserList(bool fromServer);

    // Peer messages.
    bool sendText(const char* user, const char* text, uint32_t length);
    bool sendCmd(const char* user, const void* data, uint32_t length);
    bool sendData(const char* user, const void* data, uint32_t length);
    // A command to the listed user with this record's group id and name.
    bool sendCmdTo(const UserRecord& recipient, const uint8_t* data, uint32_t length);

    // Reverse hole-punch flag.
    bool holeFlag() const { return reverse_.load(); }
    void setHoleFlag(bool on) { reverse_.store(on); }
    // New signalling socket, then the flag toggles; false (flag kept) when no socket can be made.
    bool reverseHoleFlag();

    // Manual mode drive; also what the threads loop over.
    bool pumpSignalling();
    void housekeepingTick();
    void senderPass();
    // Handles one received signalling datagram.
    void dispatchSignalling(const uint8_t* data, size_t size, Endpoint from);

    // The table must outlive the client, or be detached (nullptr) before it goes.
    void setConnectionTable(ConnectionTable* table) { connections_ = table; }
    void log(const char* line);
    // Raises events outside the library's locks. Each reaches the sink only while this thread
    // is not muted by a stop and no login has ended since the call.
    void emit(std::function<void(EventSink&)> event);

    // The listed user with this group id and name.
    std::optional<UserRecord> findUser(int32_t groupId, const char* name);
    // The rendezvous server's address, when the login named a valid one.
    std::optional<Endpoint> serverEndpoint() const;

    uint16_t signallingPort() const;
    UserRecord ownRecord() const;
    bool loggedIn() const { return loggedIn_.load(); }
    std::vector<UserRecord> users();
    int liveThreads() const { return liveThreads_.load(); }
    // Whether a thread of this client (a login's, or one a stop handed back) has not ended.
    bool threadsLeft();
    // Stops the login and waits, without limit, for every thread of this client.
    void joinThreads();

private:
    template <typename... Args>
    void logf(const char* format, Args... args);

    bool setUpNetwork();
    std::shared_ptr<DatagramSocket> socket() const;
    void sendTo(Endpoint to, const wire::Datagram& datagram);
    void sendToServer(const wire::Datagram& datagram);
    bool fromServer(Endpoint from) const;

    bool startSession();
    void stopSession();
    // Joins the handed-back threads that are done, or all of them.
    void joinReaped(bool all);
    void receiveLoop(Session& session);

    void logoutInternal(bool notify);
    void resendLogin();
    void sendHeartbeat(uint32_t now);
    void fireServerTimers(uint32_t now);
    void raiseLocalList();
    void onReLogin();
    void onLoginAck(const uint8_t* data, size_t size);
    void onUserList(const uint8_t* data, size_t size);
    void onUserListEnd();
    void onUserOnline(const uint8_t* data, size_t size);
    void onUserOffline(const uint8_t* data, size_t size);
    void onSelfOffline(const uint8_t* data, size_t size);
    void closeConnectionsOf(const std::string& name, const char* logFormat);

    bool sendMessage(uint8_t kind, const char* user, const void* data, uint32_t length);
    bool sendToRecord(uint8_t kind, const UserRecord& recipient, const uint8_t* data, uint32_t length);
    bool sendDirectFromSlot(int slot, const UserRecord* recipient, uint8_t kind, const uint8_t* data,
                            uint32_t length);
    bool startHoleFromSlot(int slot, UserRecord* listed, uint8_t kind, const uint8_t* data, uint32_t length);
    void retryMessageSlots(uint32_t now);
    void onDirect(const uint8_t* data, size_t size, Endpoint from);
    void onDirectAck(const uint8_t* data, size_t size, Endpoint from);
    void onHole(const uint8_t* data, size_t size, Endpoint from);
    void onHoleAck(const uint8_t* data, size_t size, Endpoint from);
    void onReverseHole(const uint8_t* data, size_t size);
    // Logs a datagram whose source is none of the addresses its record gives; nothing
    // authenticates either, so the behaviour stays as it is.
    void noteUnclaimedSource(const char* type, const UserRecord& claimed, Endpoint from);

    Clock& clock_;
    DatagramTransport& transport_;
    AddressProvider& addresses_;
    EventSink& events_;
    const ThreadMode mode_;
    ConnectionTable* connections_ = nullptr;

    RankedMutex userListMutex_{LockRank::kUserList};
    UserList users_;
    AnswerBudget answerBudget_;  // under the user-list lock
    RankedMutex slotMutex_{LockRank::kMessageSlots};
    MessageSlots slots_;
    ServerTimers timers_;

    mutable RankedMutex ownMutex_{LockRank::kLeaf};
    UserRecord own_{};
    char login1_[20] = {};
    char login2_[20] = {};
    int32_t localCount_ = 0;

    mutable RankedMutex socketMutex_{LockRank::kLeaf};
    std::shared_ptr<DatagramSocket> socket_;

    RankedMutex sessionMutex_{LockRank::kLeaf};
    std::shared_ptr<Session> session_;
    std::vector<Session::Worker> reaped_;

    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> listRequest_{false};
    std::atomic<bool> reverse_{false};
    std::atomic<bool> serverValid_{false};
    std::atomic<uint32_t> serverIp_{0};
    std::atomic<uint32_t> lastHeartbeat_{0};
    std::atomic<int> liveThreads_{0};
    // Counted up whenever a login's threads are stopped.
    std::atomic<uint32_t> endedLogins_{0};
};

template <typename... Args>
void P2PClient::logf(const char* format, Args... args) {
    char line[512];
    snprintf(line, sizeof line, format, args...);
    log(line);
}

}  // namespace tarnlink
