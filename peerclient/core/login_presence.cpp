// Login, logout, the user list and the server's presence notices.
#include <arpa/inet.h>

#include <cstring>

#include "peerclient/core/log_lines.h"
#include "peerclient/core/p2p_client.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink {
namespace {

// Each server request (login, user list) starts with this many tries, one per 500 ms interval. A
// firing with more than one try left resends the request, and the firing with one try left raises
// the failure.
constexpr uint32_t kRequestInterval = 500;
constexpr uint8_t kRequestTries = 10;
// The heartbeat answer timer starts with 55 tries of 1000 ms. Only the heartbeat acknowledgement
// disarms it.
constexpr uint32_t kHeartbeatAnswerInterval = 1000;
constexpr uint8_t kHeartbeatAnswerTries = 55;

// Needs room for the terminating zero, so a text of kNameField bytes or more is refused.
bool fitsNameField(const char* text) { return strnlen(text, wire::kNameField) < wire::kNameField; }

}  // namespace

// Returns true once the login request has gone out, not when the server accepts it. The outcome
// arrives later as a login event, either from onLoginAck or as login(-1) from the timer after the
// last try.
bool P2PClient::login(const char* serverIp, const char* login1, const char* login2, const char* userName) {
    if (!serverIp || !userName) return false;
    // Null login strings become empty so that the length check and setName always get a string.
    if (!login1) login1 = "";
    if (!login2) login2 = "";
    // Longer login strings would not fit their 20-byte fields: refused like the name.
    if (!fitsNameField(userName) || !fitsNameField(login1) || !fitsNameField(login2)) return false;
    // A second login needs a logout first.
    if (loggedIn_.load()) return false;
    // The socket is missing when the constructor's setUpNetwork failed, so it is made again here.
    if (!socket() && !setUpNetwork()) return false;

    // An earlier refused or unanswered login still runs its threads: end them first.
    stopSession();
    // Joins only the handed-back threads that have finished. Threads still inside a host callback
    // stay in reaped_.
    joinReaped(false);

    const uint32_t now = clock_.nowMs();
    // Stale retries of the previous login must not resend its requests or messages into this one.
    timers_.disarmAll(now);
    {
        std::lock_guard lock(slotMutex_);
        slots_.freeAll(now);
    }
    if (connections_) connections_->resetForLogin();
    listRequest_.store(false);

    in_addr parsed{};
    const bool valid = inet_pton(AF_INET, serverIp, &parsed) == 1;
    // When the text does not parse, serverValid_ is false and sendToServer drops every request.
    // The call still returns true and the login timer ends in login(-1).
    serverIp_.store(valid ? parsed.s_addr : 0);
    serverValid_.store(valid);

    wire::Datagram request;
    {
        std::lock_guard lock(ownMutex_);
        // own_ may still hold the record an earlier acknowledgement gave. Resetting the count to
        // the addresses setUpNetwork found drops any later entries.
        own_.addr_count = localCount_;
        own_.group_id = 0;
        wire::setName(own_.name, userName);
        wire::setName(login1_, login1);
        wire::setName(login2_, login2);
        request = wire::buildLogin(own_, login1_, login2_);
    }
    // On failure nothing has been sent, no timer is armed and loggedIn_ stays false.
    if (!startSession()) return false;
    // Armed before sending so that a fast answer finds the login pending.
    timers_.arm(ServerTimers::kLogin, now, kRequestInterval, kRequestTries);
    sendToServer(request);
    return true;
}

// Returns true even when no login was active.
bool P2PClient::logout() {
    logoutInternal(true);
    joinReaped(false);
    return true;
}

// notify is false when the server itself ended the login, so no logout message is sent. Even with
// notify, the message goes out only while logged in. loggedIn_ is cleared last, after the threads
// are stopped.
void P2PClient::logoutInternal(bool notify) {
    if (loggedIn_.load() && notify) sendToServer(wire::buildRecordMsg(wire::kLogoutMsg, ownRecord()));
    const uint32_t now = clock_.nowMs();
    timers_.disarmAll(now);
    {
        std::lock_guard lock(slotMutex_);
        slots_.freeAll(now);
    }
    if (connections_) connections_->closeAllForLogout(notify);
    stopSession();
    loggedIn_.store(false);
}

// Rebuilt under the own-record lock from the name and login strings that login stored.
void P2PClient::resendLogin() {
    wire::Datagram request;
    {
        std::lock_guard lock(ownMutex_);
        request = wire::buildLogin(own_, login1_, login2_);
    }
    sendToServer(request);
}

void P2PClient::sendHeartbeat(uint32_t now) {
    sendToServer(wire::buildRecordMsg(wire::kHeartbeatMsg, ownRecord()));
    lastHeartbeat_.store(now);
    // armIfDisarmed keeps a running countdown, so later heartbeats do not restart it. Only the
    // server's heartbeat acknowledgement ends it.
    timers_.armIfDisarmed(ServerTimers::kHeartbeatAnswer, now, kHeartbeatAnswerInterval, kHeartbeatAnswerTries);
}

void P2PClient::fireServerTimers(uint32_t now) {
    const ServerTimers::Firings fired = timers_.fireDue(now);
    for (int i = 0; i < fired.count; ++i) {
        const ServerTimers::Firing& f = fired.items[i];
        switch (f.timer) {
            case ServerTimers::kHeartbeatAnswer:
                // This only raises the event; the login is left as it is.
                if (f.triesBefore <= 1) emit([](EventSink& e) { e.selfOffline(0, 0, 0); });
                break;
            case ServerTimers::kLogin:
                if (f.triesBefore > 1) {
                    resendLogin();
                } else {
                    emit([](EventSink& e) { e.login(-1); });
                }
                break;
            case ServerTimers::kUserList:
                if (f.triesBefore > 1) {
                    sendToServer(wire::buildRecordMsg(wire::kUserListMsg, ownRecord()));
                } else {
                    // A failed request must not leave online notices ignored.
                    listRequest_.store(false);
                    emit([](EventSink& e) { e.listUser(-1, nullptr); });
                }
                break;
            default: break;
        }
    }
}

// With fromServer false the cached list is raised at once and nothing is sent. Otherwise the list
// is emptied and refilled by the server's entries until the end notice.
bool P2PClient::getUserList(bool fromServer) {
    if (!loggedIn_.load()) return false;
    if (!fromServer) {
        raiseLocalList();
        return true;
    }
    {
        std::lock_guard lock(userListMutex_);
        listRequest_.store(true);
        users_.clear();
    }
    timers_.arm(ServerTimers::kUserList, clock_.nowMs(), kRequestInterval, kRequestTries);
    sendToServer(wire::buildRecordMsg(wire::kUserListMsg, ownRecord()));
    return true;
}

// The entries are copied under the lock and raised outside it. An empty list is raised as count 0
// with a null pointer.
void P2PClient::raiseLocalList() {
    std::vector<UserEntry> entries;
    {
        std::lock_guard lock(userListMutex_);
        entries.reserve(users_.count());
        users_.forEach([&entries](const UserRecord& r) { entries.push_back(wire::entryOf(r)); });
    }
    emit([entries = std::move(entries)](EventSink& e) {
        e.listUser(static_cast<int32_t>(entries.size()), entries.empty() ? nullptr : entries.data());
    });
}

void P2PClient::onReLogin() {
    // exchange lets only the first notice act. Repeats, or notices while logged out, do nothing.
    if (!loggedIn_.exchange(false)) return;
    logoutInternal(false);
    emit([](EventSink& e) { e.reLogin(); });
}

void P2PClient::onSelfOffline(const uint8_t* data, size_t size) {
    const auto code = wire::readSelfOffline(data, size);
    // A notice that does not parse is ignored. A valid one ends the login without a logout message
    // and raises selfOffline(1, code, 0).
    if (!code) return;
    loggedIn_.store(false);
    logoutInternal(false);
    const int32_t value = *code;
    emit([value](EventSink& e) { e.selfOffline(1, value, 0); });
}

void P2PClient::onLoginAck(const uint8_t* data, size_t size) {
    const auto ack = wire::readLoginAck(data, size);
    // Only an answer to a pending login counts; duplicates and late answers are dropped.
    if (!ack || !timers_.disarm(ServerTimers::kLogin, clock_.nowMs())) return;
    // A refused login leaves its threads running; the next login stops them.
    if (ack->result < 0) {
        loggedIn_.store(false);
        const int32_t result = ack->result;
        emit([result](EventSink& e) { e.login(result); });
        return;
    }
    {
        std::lock_guard lock(ownMutex_);
        // The server's record replaces own_, and the address wire::lastAddress picks from it
        // becomes the own direct entry.
        own_ = ack->record;
        const Endpoint pub = wire::lastAddress(own_);
        own_.direct = {pub.port, {0, 0}, pub.ip};
    }
    loggedIn_.store(true);
    emit([](EventSink& e) { e.login(0); });
}

void P2PClient::onUserList(const uint8_t* data, size_t size) {
    const auto record = wire::readRecordMsg(data, size);
    if (!record) return;
    // Each entry restarts the request's retries, so a lost end of list is asked again.
    if (listRequest_.load()) {
        timers_.arm(ServerTimers::kUserList, clock_.nowMs(), kRequestInterval, kRequestTries);
    }
    UserRecord user = *record;
    // A server record's direct field is never taken as a punched address. Only hole answers set
    // it.
    user.direct = AddrEntry{};
    std::lock_guard lock(userListMutex_);
    if (users_.find(user.group_id, user.name)) {
        users_.confirm(user.group_id, user.name);
    } else {
        users_.add(user);
    }
}

// Also runs for an end notice with no request pending; the cached list is then raised again.
void P2PClient::onUserListEnd() {
    timers_.disarm(ServerTimers::kUserList, clock_.nowMs());
    listRequest_.store(false);
    raiseLocalList();
}

void P2PClient::closeConnectionsOf(const std::string& name, const char* logFormat) {
    if (!connections_) return;
    for (int32_t index : connections_->closeForPeer(name, logFormat)) {
        emit([index](EventSink& e) { e.udpDisconnect(index); });
    }
}

void P2PClient::onUserOnline(const uint8_t* data, size_t size) {
    // During a list request, online notices are dropped; the list being received carries the user.
    if (listRequest_.load()) return;
    const auto record = wire::readRecordMsg(data, size);
    if (!record) return;
    {
        std::lock_guard lock(userListMutex_);
        UserRecord* listed = users_.find(record->group_id, record->name);
        if (!listed) {
            UserRecord user = *record;
            user.direct = AddrEntry{};
            users_.add(user);
        } else {
            listed->addr_count = record->addr_count;
            std::memcpy(listed->addr, record->addr, sizeof listed->addr);
            listed->direct = AddrEntry{};
            listed->data_port = AddrEntry{};
            users_.confirm(record->group_id, record->name);
            closeConnectionsOf(wire::nameOf(record->name), log::kUserOnlineDisconnect);
        }
    }
    const UserEntry entry = wire::entryOf(*record);
    emit([entry](EventSink& e) { e.userOnline(&entry); });
}

void P2PClient::onUserOffline(const uint8_t* data, size_t size) {
    const auto record = wire::readRecordMsg(data, size);
    if (!record) return;
    const std::string name = wire::nameOf(record->name);
    // Removal uses this client's group id, not the one in the notice.
    const int32_t group = ownRecord().group_id;
    {
        std::lock_guard lock(userListMutex_);
        users_.remove(group, name.c_str());
    }
    closeConnectionsOf(name, log::kUserOfflineDisconnect);
    // The offline entry carries only the name, with an empty endpoint.
    const UserEntry entry = wire::entryOf(name.c_str(), Endpoint{});
    emit([entry](EventSink& e) { e.userOffline(&entry); });
}

}  // namespace tarnlink
