/*
 * Owns the signalling socket, the own record, and the threads of each login, and routes every
 * received datagram. setUpNetwork makes a socket and fills the own record's local addresses with
 * its port. socket() hands out shared references, so replacing the socket never frees one a thread
 * still uses. startSession starts the receive, housekeeping and sender threads in thread mode.
 * stopSession counts the login as ended, stops its threads and waits kStopWait; threads still
 * running then go to reaped_ to be joined later. Events go through emit, which ties each one to
 * the count of ended logins at the moment it is raised.
 */
#include "peerclient/core/p2p_client.h"

#include <array>
#include <cstdio>
#include <system_error>

#include "peerclient/core/event_gate.h"
#include "peerclient/core/log_lines.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink {

P2PClient::P2PClient(const ClientEnvironment& env)
    : clock_(*env.clock),
      transport_(*env.transport),
      addresses_(*env.addresses),
      events_(*env.events),
      mode_(env.mode) {
    // A failure here leaves no socket; login tries again.
    setUpNetwork();
}

P2PClient::~P2PClient() {
    // Sends a logout message only when logged in.
    logoutInternal(true);
    // Nothing may outlive the client: threads still inside a host callback are waited for.
    joinThreads();
}

bool P2PClient::setUpNetwork() {
    std::shared_ptr<DatagramSocket> created = transport_.open(0, 0);
    if (!created) {
        std::fputs("Error: Bind Socket Failed!\n", stdout);
        std::fflush(stdout);
        return false;
    }
    created->setBuffers(kSignallingBuffer);
    const uint16_t port = created->localPort();
    std::vector<uint32_t> ips = addresses_.localIPv4s();
    // Local addresses beyond wire::kMaxLocalAddrs are dropped, keeping the first ones.
    if (ips.size() > static_cast<size_t>(wire::kMaxLocalAddrs)) ips.resize(wire::kMaxLocalAddrs);
    {
        std::lock_guard lock(ownMutex_);
        // Every entry is cleared first, so a shorter address list leaves no old entries. Each new
        // entry gets the new socket's port.
        for (AddrEntry& e : own_.addr) e = AddrEntry{};
        for (size_t i = 0; i < ips.size(); ++i) own_.addr[i] = {port, {0, 0}, ips[i]};
        own_.addr_count = static_cast<int32_t>(ips.size());
        // Kept so that login can reset the record's count to the local addresses.
        localCount_ = own_.addr_count;
    }
    std::shared_ptr<DatagramSocket> old;
    {
        std::lock_guard lock(socketMutex_);
        old = std::move(socket_);
        socket_ = std::move(created);
    }
    // A receive thread blocked on the old socket moves to the new one.
    if (old) old->wake();
    return true;
}

std::shared_ptr<DatagramSocket> P2PClient::socket() const {
    std::lock_guard lock(socketMutex_);
    // The caller gets its own reference, which stays valid even if setUpNetwork replaces the
    // socket meanwhile.
    return socket_;
}

uint16_t P2PClient::signallingPort() const {
    auto s = socket();
    return s ? s->localPort() : 0;
}

UserRecord P2PClient::ownRecord() const {
    std::lock_guard lock(ownMutex_);
    return own_;
}

std::vector<UserRecord> P2PClient::users() {
    std::lock_guard lock(userListMutex_);
    std::vector<UserRecord> out;
    out.reserve(users_.count());
    users_.forEach([&out](const UserRecord& r) { out.push_back(r); });
    return out;
}

std::optional<UserRecord> P2PClient::findUser(int32_t groupId, const char* name) {
    std::lock_guard lock(userListMutex_);
    const UserRecord* listed = users_.find(groupId, name);
    if (!listed) return std::nullopt;
    return *listed;
}

std::optional<Endpoint> P2PClient::serverEndpoint() const {
    if (!serverValid_.load()) return std::nullopt;
    return Endpoint{serverIp_.load(), wire::kServerPort};
}

void P2PClient::sendTo(Endpoint to, const wire::Datagram& datagram) {
    if (auto s = socket()) s->sendTo(to, datagram.data(), datagram.size());
}

void P2PClient::sendToServer(const wire::Datagram& datagram) {
    // An address that did not parse reaches no server (never 0.0.0.0, which is this host).
    if (!serverValid_.load()) return;
    sendTo({serverIp_.load(), wire::kServerPort}, datagram);
}

// Only the ip is compared, not the port.
bool P2PClient::fromServer(Endpoint from) const { return serverValid_.load() && from.ip == serverIp_.load(); }

void P2PClient::log(const char* line) {
    // The caller's line may be a stack buffer (as in logf), so the event carries its own copy.
    std::string copy(line);
    emit([copy](EventSink& e) { e.debug(copy.c_str()); });
}

void P2PClient::emit(std::function<void(EventSink&)> event) {
    EventSink* sink = &events_;
    const std::atomic<uint32_t>* ended = &endedLogins_;
    // Taken now, so an event raised by a login that has since ended is held back by the gate.
    const uint32_t raisedAfter = ended->load(std::memory_order_acquire);
    runOutsideLocks([sink, ended, raisedAfter, event = std::move(event)] {
        EventGate gate(*sink, *ended, raisedAfter);
        event(gate);
    });
}

bool P2PClient::reverseHoleFlag() {
    log(log::kReverseSwitch);
    if (!setUpNetwork()) return false;
    // The flag changes only after a new socket exists; on failure it is kept.
    reverse_.store(!reverse_.load());
    return true;
}

bool P2PClient::startSession() {
    auto session = std::make_shared<Session>();
    // Set to now so that the first heartbeat waits a full kHeartbeatPeriod.
    lastHeartbeat_.store(clock_.nowMs());
    if (mode_ == ThreadMode::kThreads) {
        // Each thread counts itself in liveThreads_ for as long as its loop runs.
        auto counted = [this](std::function<void()> loop) {
            return [this, loop = std::move(loop)] {
                liveThreads_.fetch_add(1);
                loop();
                liveThreads_.fetch_sub(1);
            };
        };
        // Creating a thread can throw std::system_error.
        try {
            session->spawn(counted([this, session] { receiveLoop(*session); }));
            session->spawn(counted([this, session] {
                while (!session->waitStop(kHousekeepingTick)) housekeepingTick();
            }));
            session->spawn(counted([this, session] {
                while (!session->waitStop(kSenderTick)) senderPass();
            }));
        } catch (const std::system_error&) {
            // No half-started login: the threads already running are stopped again.
            session->requestStop();
            if (auto s = socket()) s->wake();
            std::vector<Session::Worker> left = session->join(kStopWait);
            std::lock_guard lock(sessionMutex_);
            for (Session::Worker& w : left) reaped_.push_back(std::move(w));
            return false;
        }
    }
    // In manual mode the session is still stored, so stopSession counts the login as ended.
    std::lock_guard lock(sessionMutex_);
    session_ = std::move(session);
    return true;
}

void P2PClient::stopSession() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(sessionMutex_);
        session = std::move(session_);
    }
    if (!session) return;
    // Whatever the stopped login raised and has not yet handed over stays with it.
    endedLogins_.fetch_add(1, std::memory_order_acq_rel);
    session->requestStop();
    if (auto s = socket()) s->wake();
    // Joined outside every lock: a thread being joined may itself be calling an export. A
    // thread that a host callback holds longer (it may wait for the very thread stopping it)
    // is joined later, once done.
    std::vector<Session::Worker> left = session->join(kStopWait);
    if (left.empty()) return;
    std::lock_guard lock(sessionMutex_);
    for (Session::Worker& w : left) reaped_.push_back(std::move(w));
}

void P2PClient::joinReaped(bool all) {
    std::vector<std::thread> joinable;
    {
        std::lock_guard lock(sessionMutex_);
        for (auto it = reaped_.begin(); it != reaped_.end();) {
            // A thread never joins itself, since std::thread::join on the calling thread throws.
            // With all false, only finished threads are taken; with all true, the join waits
            // without limit.
            if (it->thread.get_id() != std::this_thread::get_id() && (all || it->done->load())) {
                joinable.push_back(std::move(it->thread));
                it = reaped_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after the lock is released, as in stopSession.
    for (std::thread& t : joinable) t.join();
}

bool P2PClient::threadsLeft() {
    joinReaped(false);
    std::lock_guard lock(sessionMutex_);
    // A manual-mode session has no threads, so only handed-back threads count then.
    return (session_ && mode_ == ThreadMode::kThreads) || !reaped_.empty();
}

void P2PClient::joinThreads() {
    stopSession();
    joinReaped(true);
}

void P2PClient::receiveLoop(Session& session) {
    std::array<uint8_t, wire::kMaxDatagram> buffer;
    while (!session.stopping()) {
        // Fetched on each pass, so after setUpNetwork wakes the loop it reads from the new socket.
        std::shared_ptr<DatagramSocket> s = socket();
        if (!s) {
            session.waitStop(kHousekeepingTick);
            continue;
        }
        buffer.fill(0);
        const Received r = s->receive(buffer.data(), buffer.size(), -1);
        // A wake from stopSession ends the loop without handling what it returned.
        if (session.stopping()) break;
        if (r.status == Received::kDatagram) {
            dispatchSignalling(buffer.data(), r.size, r.from);
        } else if (r.status == Received::kError) {
            // A receive error waits one sender tick before retrying instead of spinning; a stop
            // ends the wait early.
            session.waitStop(kSenderTick);
        }
    }
}

bool P2PClient::pumpSignalling() {
    std::shared_ptr<DatagramSocket> s = socket();
    if (!s) return false;
    std::array<uint8_t, wire::kMaxDatagram> buffer{};
    // Timeout 0 handles at most one waiting datagram. The owner calls again until this returns
    // false.
    const Received r = s->receive(buffer.data(), buffer.size(), 0);
    if (r.status != Received::kDatagram) return false;
    dispatchSignalling(buffer.data(), r.size, r.from);
    return true;
}

void P2PClient::housekeepingTick() {
    const uint32_t now = clock_.nowMs();
    // A heartbeat goes out only while logged in, and only once kHeartbeatPeriod (10000 ms) has
    // passed since the last one or since the session started.
    if (loggedIn_.load() && overdue(now, lastHeartbeat_.load(), kHeartbeatPeriod)) sendHeartbeat(now);
    fireServerTimers(now);
    retryMessageSlots(now);
    if (connections_) connections_->supervise(now);
}

void P2PClient::senderPass() {
    if (connections_) connections_->senderPass(clock_.nowMs());
}

void P2PClient::dispatchSignalling(const uint8_t* data, size_t size, Endpoint from) {
    if (!data || size == 0) return;
    const uint8_t type = data[0];
    // The first byte is the type. A datagram shorter than that type's minimum reaches no handler.
    if (size < wire::minimumSize(type)) return;
    switch (type) {
        // Server-only types are taken only from the server's address.
        case wire::kReLoginMsg:
            if (fromServer(from)) onReLogin();
            break;
        case wire::kLoginMsgAck:
            if (fromServer(from)) onLoginAck(data, size);
            break;
        case wire::kUserListMsg:
            if (fromServer(from)) onUserList(data, size);
            break;
        case wire::kUserListEndMsg:
            if (fromServer(from)) onUserListEnd();
            break;
        case wire::kUserOnlineMsg:
            if (fromServer(from)) onUserOnline(data, size);
            break;
        case wire::kUserOfflineMsg:
            if (fromServer(from)) onUserOffline(data, size);
            break;
        case wire::kSelfOfflineMsg:
            if (fromServer(from)) onSelfOffline(data, size);
            break;
        case wire::kHeartbeatMsgAck:
            if (fromServer(from)) timers_.disarm(ServerTimers::kHeartbeatAnswer, clock_.nowMs());
            break;
        case wire::kReverseHoleMsg:
            if (fromServer(from)) onReverseHole(data, size);
            break;
        // Peer messages are accepted from any address; their handlers check the sender's group,
        // name and slot.
        case wire::kDirectMsg: onDirect(data, size, from); break;
        case wire::kHoleMsg: onHole(data, size, from); break;
        case wire::kDirectMsgAck: onDirectAck(data, size, from); break;
        case wire::kHoleMsgAck: onHoleAck(data, size, from); break;
        default: break;
    }
}

}  // namespace tarnlink
