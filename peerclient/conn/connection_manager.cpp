/*
 * Keeps a fixed table of connection slots, each with its own UDP socket, and moves every datagram
 * and timer event of those slots through the connection handlers. allocate opens the socket and,
 * in threaded mode, starts a receive thread; otherwise pumpConnections polls every socket. Either
 * way handleDatagram checks the datagram's size, locks the connection and dispatches it by type,
 * while supervise drives request timers, heartbeats, silence limits and stalled transfers, with
 * onTimeout choosing per request kind between resending and giving up. Freeing marks the
 * Connection under its mutex, stops its socket and parks its thread on a reap list that
 * reapThreads joins later. Host events and client commands are deferred through later and raise so
 * they run without this table's locks held.
 */
#include "peerclient/conn/connection_manager.h"

#include <algorithm>

#include "peerclient/core/locality.h"
#include "peerclient/core/log_lines.h"
#include "peerclient/sys/event_mute.h"
#include "peerclient/wire/service_messages.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink {
namespace {

// A heartbeat goes out once more than this many ms have passed since heartbeatRef, which is set at
// allocation and at each heartbeat sent.
constexpr uint32_t kHeartbeatAfter = 5000;
// An established connection that has heard nothing for 45000 ms or more is ended.
constexpr uint32_t kSilenceLimit = 45000;
// An unreliable stream being received is dropped after more than 500 ms without one of its
// datagrams.
constexpr uint32_t kUnreliableGap = 500;
constexpr uint32_t kRequestCopyWindow = 500;  // the interval at which requests are resent
// At most this many unnumbered requests are remembered per connection; a ninth pushes out the
// oldest even if it is still young.
constexpr size_t kRecentRequests = 8;
// A sender still at work is never this quiet: it resends an unacknowledged block after its
// time-out (about 1 s at most) and its completion every 500 ms. Ten times 500 ms is also how
// long every request of a connection waits for its answer.
constexpr uint32_t kStalledReceive = 10 * 500;
// Counted in supervise passes, not ms: every 33 passes in kTransfer, blocksPerSample takes how far
// base moved.
constexpr int kRateSampleTicks = 33;

// The difference is taken as signed, so the test survives the 32-bit ms clock wrapping: since
// 0xFFFFFFF0 and now 5 give 21 elapsed, and a since ahead of now gives a negative difference, so
// false.
bool older(uint32_t now, uint32_t since, uint32_t limit) { return static_cast<int32_t>(now - since) > static_cast<int32_t>(limit); }

}  // namespace

// The client calls back into this table from its own threads as soon as it is registered.
ConnectionManager::ConnectionManager(P2PClient& client, const ClientEnvironment& env, ConnectionSettings settings)
    : client_(client),
      clock_(*env.clock),
      transport_(*env.transport),
      events_(*env.events),
      mode_(env.mode),
      settings_(std::move(settings)) {
    client_.setConnectionTable(this);
}

ConnectionManager::~ConnectionManager() {
    // The client's threads call into this table: all of them end first, also those a
    // logout stopped waiting for because a host callback held them.
    client_.logout();
    client_.joinThreads();
    client_.setConnectionTable(nullptr);
    for (const Ptr& p : live()) free(p);
    reapThreads(Reap::kAll);
}

// Actions that call out of this table run through runOutsideLocks, so none of them runs with a
// connection mutex held by the caller.
void ConnectionManager::later(std::function<void()> action) { runOutsideLocks(std::move(action)); }

void ConnectionManager::raise(std::function<void(EventSink&)> event) { client_.emit(std::move(event)); }

// Null for an index out of range or an empty slot; the returned pointer keeps the Connection alive
// after it is freed, so callers check freed under its mutex.
ConnectionManager::Ptr ConnectionManager::get(int32_t i) {
    if (i < 0 || i >= kSlots) return nullptr;
    std::lock_guard lock(tableMutex_);
    return slots_[i];
}

// Copies the live slots under the table lock, so callers can lock each connection, or free it,
// without holding tableMutex_.
std::vector<ConnectionManager::Ptr> ConnectionManager::live() {
    std::vector<Ptr> out;
    std::lock_guard lock(tableMutex_);
    for (const Ptr& p : slots_) {
        if (p) out.push_back(p);
    }
    return out;
}

// Takes the lowest empty slot. The slot is published only after the socket and thread exist, so a
// failed socket or thread leaves it empty and returns null.
ConnectionManager::Ptr ConnectionManager::allocate() {
    Ptr p;
    {
        std::lock_guard lock(tableMutex_);
        int32_t index = -1;
        for (int32_t i = 0; i < kSlots && index < 0; ++i) {
            if (!slots_[i]) index = i;
        }
        if (index < 0) return nullptr;
        std::shared_ptr<DatagramSocket> socket = transport_.open(0, 0);
        if (!socket) {
            logf(log::kSlotBindFailed, index);
            return nullptr;
        }
        socket->setBuffers(settings_.socketBuffer);
        p = std::make_shared<Connection>(index, std::move(socket));
        const uint32_t now = clock_.nowMs();
        // All timers start at creation, so silence and request time-outs count from now.
        p->receiveTick = now;
        p->heartbeatRef = now;
        p->requestStart = now;
        p->localPort = p->socket->localPort();
        logf(log::kSlotCreated, index);
        if (mode_ == ThreadMode::kThreads) {
            try {
                // The thread holds its own reference to p, so the Connection outlives the slot for
                // as long as the thread runs.
                p->thread = std::thread([this, p] { receiveLoop(p); });
            } catch (const std::system_error&) {
                logf(log::kSlotThreadFailed, index);
                return nullptr;
            }
        }
        slots_[index] = p;
    }
    // Called after the table lock is released, since joining can wait.
    reapThreads(Reap::kDone);
    return p;
}

// Freeing is idempotent: a second call clears nothing more and returns on freed. The slot is
// cleared only if it still holds this very Connection.
void ConnectionManager::free(const Ptr& p) {
    {
        std::lock_guard lock(tableMutex_);
        if (slots_[p->index] == p) slots_[p->index] = nullptr;
    }
    {
        std::lock_guard lock(p->mutex);
        if (p->freed) return;
        p->freed = true;
        p->state = kFree;
        p->tries = 0;
        p->source.close();
        p->target.abandon();
        p->sendBuffer = {};
        releaseReceiveBuffer(*p);
    }
    // The stop flag comes before the wake, so a receive woken here sees stop and does not handle
    // the datagram.
    p->stop.store(true);
    p->socket->wake();
    // Joining is left to reapThreads, which never joins the calling thread itself; the entry keeps
    // p so threadDone stays readable.
    if (p->thread.joinable()) {
        std::lock_guard lock(reapMutex_);
        reaped_.push_back({std::move(p->thread), p});
    }
    logf(log::kSlotClosed, p->index);
}

// Deferred because callers hold p->mutex, and free takes the table lock and then that mutex
// itself.
void ConnectionManager::freeLater(const Ptr& p) {
    later([this, p] { free(p); });
}

// kDone joins only threads that reported done, kAll joins every other thread and may block, and
// kWaitBriefly polls each ms for up to kStopWait before joining the finished ones and muting the
// rest.
void ConnectionManager::reapThreads(Reap which) {
    if (which == Reap::kWaitBriefly) {
        const auto deadline = std::chrono::steady_clock::now() + P2PClient::kStopWait;
        auto allDone = [this] {
            std::lock_guard lock(reapMutex_);
            for (const Reaped& r : reaped_) {
                if (!r.owner->threadDone.load() && r.thread.get_id() != std::this_thread::get_id()) return false;
            }
            return true;
        };
        while (!allDone() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<Reaped> joinable;
    {
        std::lock_guard lock(reapMutex_);
        for (auto it = reaped_.begin(); it != reaped_.end();) {
            const bool self = it->thread.get_id() == std::this_thread::get_id();
            if (!self && (which == Reap::kAll || it->owner->threadDone.load())) {
                joinable.push_back(std::move(*it));
                it = reaped_.erase(it);
            } else {
                // A thread still running after the wait has its events muted through the flag
                // receiveLoop registered.
                if (!self && which == Reap::kWaitBriefly) it->owner->muted.store(true);
                ++it;
            }
        }
    }
    // Joins happen after reapMutex_ is released, so a slow thread does not block free from queuing
    // more.
    for (Reaped& r : joinable) r.thread.join();
}

// True while any slot is live or any receive thread is not yet joined; finished ones are joined
// first.
bool ConnectionManager::threadsLeft() {
    if (!live().empty()) return true;
    reapThreads(Reap::kDone);
    std::lock_guard lock(reapMutex_);
    return !reaped_.empty();
}

// The stop flag is checked again after each receive, so a datagram that arrives with free's wake
// is never handled. threadDone is set last, so reapThreads can join without waiting.
void ConnectionManager::receiveLoop(Ptr p) {
    // Binds this thread's events to p->muted, which reapThreads sets when a stop stops waiting for
    // it.
    setThreadEventMute(&p->muted);
    std::array<uint8_t, wire::kMaxDatagram> buffer;
    while (!p->stop.load()) {
        const Received r = p->socket->receive(buffer.data(), buffer.size(), -1);
        if (p->stop.load()) break;
        if (r.status == Received::kDatagram) handleDatagram(p, buffer.data(), r.size, r.from);
    }
    p->threadDone.store(true);
}

// Polling mode: each socket is drained with a zero timeout until no datagram is left. Returns
// whether any datagram was handled.
bool ConnectionManager::pumpConnections() {
    bool any = false;
    std::array<uint8_t, wire::kMaxDatagram> buffer;
    for (const Ptr& p : live()) {
        for (;;) {
            const Received r = p->socket->receive(buffer.data(), buffer.size(), 0);
            if (r.status != Received::kDatagram) break;
            any = true;
            handleDatagram(p, buffer.data(), r.size, r.from);
        }
    }
    return any;
}

// Feeds a datagram received elsewhere into slot i; it is dropped if the slot is empty.
void ConnectionManager::dispatch(int32_t i, const uint8_t* data, size_t size, Endpoint from) {
    if (Ptr p = get(i)) handleDatagram(p, data, size, from);
}

// superviseOne fires onTimeout once per interval while tries is above zero, and the last firing
// gives up. For example, 500 ms and 10 tries give nine resends and a give-up after about 5000 ms.
void ConnectionManager::arm(Connection& c, uint32_t kind, uint32_t interval, uint8_t tries, uint32_t now) {
    c.requestKind = kind;
    c.requestInterval = interval;
    c.tries = tries;
    c.requestStart = now;
}

// Zero tries stops the timer; requestKind stays as it was.
void ConnectionManager::disarm(Connection& c, uint32_t now) {
    c.tries = 0;
    c.requestStart = now;
}

void ConnectionManager::sendTo(Connection& c, Endpoint to, const wire::Datagram& d) {
    if (to.ip == 0 || to.port == 0) return;  // 0.0.0.0 would reach this host, not the peer
    c.socket->sendTo(to, d.data(), d.size());
}

// Dropped silently while the client knows no server endpoint.
void ConnectionManager::sendServer(Connection& c, const wire::Datagram& d) {
    if (auto server = client_.serverEndpoint()) c.socket->sendTo(*server, d.data(), d.size());
}

// The peer record is copied now and the send deferred, so the client's send never runs under this
// connection's mutex.
void ConnectionManager::sendCommand(Connection& c, wire::Datagram command) {
    const UserRecord peer = c.peer;
    later([this, peer, command = std::move(command)] {
        client_.sendCmdTo(peer, command.data(), static_cast<uint32_t>(command.size()));
    });
}

void ConnectionManager::resetTransfer(Connection& c, uint32_t now) {
    // A request of the exchange that ends here must not fire later on the next one; a
    // pending disconnect or folder request outlives it.
    switch (c.requestKind) {
        case kReqFileAccept:
        case kReqFileAcceptAck:
        case kReqCancelAck:
        case kReqCompleteAck:
        case kReqSqlStatus:
        case kReqSqlStatusAck:
        case kReqFirstBlock: disarm(c, now); break;
        default: break;
    }
    c.servingQuery = false;
    // receiveTick restarts so the silence limit counts from the end of the transfer. The window
    // entries are marked free, but their packet bytes are left as they were.
    c.receiving = false;
    c.receiveTick = now;
    c.state = kIdle;
    c.sending = c.fileFlag = c.reliable = c.fileAccepted = c.offerReceived = false;
    c.dataKind = kMemoryData;
    c.size = 0;
    c.total = c.base = c.nextNew = 0;
    c.rateBase = c.blocksPerSample = c.sampleTicks = 0;
    c.timeout = 0;
    c.ackDelay = 0;
    c.sinceAck = 0;
    c.ackPending = false;
    c.duplicates = 0;
    c.retransmissions = 0;
    c.window = wire::kWindowSlots;
    c.lastBlockLength = 0;
    c.streamBlocks = {};
    for (WindowEntry& e : c.entries) {
        e.outstanding = e.acknowledged = e.resent = false;
        e.block = -1;
    }
    // Every return to idle closes the transfer's files; an unfinished target never replaces
    // the destination.
    c.source.close();
    c.target.abandon();
    c.sendBuffer = {};
    releaseReceiveBuffer(c);
}

// budgetHeld is zeroed so that a later release, from reset or free, gives back nothing twice.
void ConnectionManager::releaseReceiveBuffer(Connection& c) {
    c.receiveBuffer.release();
    settings_.receiveBudget->release(c.budgetHeld);
    c.budgetHeld = 0;
}

void ConnectionManager::handleDatagram(const Ptr& p, const uint8_t* data, size_t size, Endpoint from) {
    if (!data || size == 0) return;
    const uint8_t type = data[0];
    // The larger of the two minimum sizes is used; a type that neither table knows gives 0 and is
    // dropped before any lock is taken.
    const size_t minimum = std::max(wire::connectionMinimumSize(type), wire::serviceMinimumSize(type));
    if (minimum == 0 || size < minimum) return;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return;
    const uint32_t now = clock_.nowMs();
    if (c.state >= kIdle) {
        // An established connection hears only its peer.
        if (!(from == c.peerData)) return;
    } else if (type >= wire::kFileReqMsg) {
        return;  // no transfer or closing messages during the handshake
    }
    // Every datagram that gets past the address filters counts as liveness, request copies
    // included.
    c.receiveTick = now;
    // These three kinds carry no number, so only their bytes can tell a network copy from a new
    // request.
    const bool unnumbered = type == wire::kFileReqMsg || type == wire::kCancelMsg || type == wire::kSQLQueryMsg;
    if (unnumbered && copiesRecentRequest(c, data, size, now)) return;
    switch (type) {
        case wire::kPublicAddrMsg: onPublicAddr(p, data, size, from, now); break;
        case wire::kDataHoleMsg: onDataHole(p, data, size, from, now); break;
        case wire::kDataHoleMsgAck: onDataHoleAck(p, from, now); break;
        case wire::kReadyMsg: onReady(p, from, now); break;
        case wire::kReadyMsgAck: onReadyAck(p, now); break;
        case wire::kConnectionHeartbeatMsg: onHeartbeat(p, true, from, now); break;
        case wire::kConnectionHeartbeatMsgAck: onHeartbeat(p, false, from, now); break;
        case wire::kFileReqMsg: onFileReq(p, data, size, from, now); break;
        case wire::kFileAcceptMsg: onFileAccept(p, data, size, from, now); break;
        case wire::kFileAcceptMsgAck: onFileAcceptAck(p, data, size, now); break;
        case wire::kDisconnectMsg: onDisconnectMsg(p, data, size, from); break;
        case wire::kDisconnectMsgAck: onDisconnectMsgAck(p); break;
        case wire::kCancelMsg: onCancel(p, true, from, now); break;
        case wire::kCancelMsgAck: onCancel(p, false, from, now); break;
        case wire::kDataBlockMsg: onDataBlock(p, data, size, from, now); break;
        case wire::kDataAckMsg: onDataAck(p, data, size, now); break;
        case wire::kDataCompleteMsg: onDataComplete(p, data, size, from, now); break;
        case wire::kDataCompleteMsgAck: onDataCompleteAck(p, data, size, now); break;
        default:
            // Folder service messages span one range of types; SQL query and status messages are
            // checked apart from it.
            if (type >= wire::kFtpLoginMsg && type <= wire::kFtpDeleteFileMsgAck) onServiceMsg(p, data, size, from, now);
            if (type == wire::kSQLQueryMsg) onSqlQuery(p, data, size, from);
            if (type == wire::kSQLStatusMsg || type == wire::kSQLStatusMsgAck) onSqlStatus(p, data, size, from, now);
            break;
    }
}

// Entries 500 ms old or older are dropped first, so a resend after exactly 500 ms is taken. For
// example, a request heard at 1000 and sent again at 1300 is a copy; sent again at 1500, its entry
// has aged past 499 and the request is accepted. A match needs equal size and bytes.
bool ConnectionManager::copiesRecentRequest(Connection& c, const uint8_t* data, size_t size, uint32_t now) {
    // These requests carry no number, so a copy arriving after its exchange ended would start
    // it again (run a query twice, ask the host about a file it has) or, for a cancel, end the
    // next exchange. A requester repeats an unanswered request only after 500 ms, and that
    // repeat is taken.
    auto& heard = c.recentRequests;
    while (!heard.empty() && older(now, heard.front().tick, kRequestCopyWindow - 1)) heard.pop_front();
    for (const Connection::HeardRequest& r : heard) {
        if (r.bytes.size() == size && std::equal(data, data + size, r.bytes.begin())) return true;
    }
    if (heard.size() == kRecentRequests) heard.pop_front();
    heard.push_back({now, std::vector<uint8_t>(data, data + size)});
    return false;
}

// A malformed flag is ignored. A nonzero flag asks for an acknowledgement, which goes back to the
// sender's address.
void ConnectionManager::onDisconnectMsg(const Ptr& p, const uint8_t* data, size_t size, Endpoint from) {
    const auto wanted = wire::readDisconnectFlag(data, size);
    if (!wanted) return;
    logf(log::kDisconnectMessage, p->index);
    if (*wanted != 0) sendTo(*p, from, wire::buildRecordOnly(wire::kDisconnectMsgAck, client_.ownRecord()));
    connectionEnded(p);
}

// Disarmed first so the disconnect timer cannot fire while the deferred free is pending.
void ConnectionManager::onDisconnectMsgAck(const Ptr& p) {
    logf(log::kActiveDisconnectDone, p->index);
    disarm(*p, clock_.nowMs());
    connectionEnded(p);
}

void ConnectionManager::connectionEnded(const Ptr& p) {
    // Freed before the host hears anything: nothing else of the connection (a second end
    // taken meanwhile by another of its threads) can follow while a callback runs.
    freeLater(p);
    endSqlWait(*p);
    const int32_t i = p->index;
    raise([i](EventSink& e) { e.udpDisconnect(i); });
}

// Refused for an empty, freed or not yet established slot. The slot stays open until the
// acknowledgement arrives or ten tries of 500 ms run out, which ends it anyway.
bool ConnectionManager::udpDisconnect(int32_t i) {
    Ptr p = get(i);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    if (p->freed || p->state < kIdle) return false;
    sendPeer(*p, wire::buildDisconnect(client_.ownRecord(), 1));
    arm(*p, kReqDisconnectAck, 500, 10, clock_.nowMs());
    p->serviceLogin = false;
    return true;
}

// The tick passed in is unused; the clock is read afresh for each connection.
void ConnectionManager::supervise(uint32_t) {
    for (const Ptr& p : live()) superviseOne(p, clock_.nowMs());
    reapThreads(Reap::kDone);
}

void ConnectionManager::superviseOne(const Ptr& p, uint32_t now) {
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return;
    // Heard means the last datagram came less than 45000 ms ago; at exactly 45000 the connection
    // counts as silent.
    const bool heard = !older(now, c.receiveTick, kSilenceLimit - 1);
    // An established connection's timer runs only while its peer is heard; a silent one goes to
    // the silence check below instead. tries drops before the call, so a first value of 1 means
    // this firing gives up.
    if (c.tries > 0 && (c.state < kIdle || heard) && older(now, c.requestStart, c.requestInterval)) {
        const uint8_t before = c.tries;
        c.requestStart = now;
        c.tries = before - 1;
        onTimeout(p, before > 1, now);
        // Nothing more is done for a slot that became freed while its time-out was handled.
        if (c.freed) return;
    }
    // Heartbeats go out only in these states, where no transfer traffic keeps the peer hearing
    // from us.
    if ((c.state == kIdle || c.state == kFileRequest || c.state == kAwaitSqlResult) && older(now, c.heartbeatRef, kHeartbeatAfter)) {
        sendPeer(c, wire::buildTypeOnly(wire::kConnectionHeartbeatMsg));
        c.heartbeatRef = now;
        logf(log::kConnectionHeartbeat, c.index);
    }
    // A flag of 0 asks for no acknowledgement, since the peer is not heard anyway.
    if (c.state >= kIdle && !heard) {
        logf(log::kSilenceTimeout, c.index);
        sendPeer(c, wire::buildDisconnect(client_.ownRecord(), 0));
        connectionEnded(p);
        return;
    }
    if (c.state == kTransfer) {
        if (++c.sampleTicks >= kRateSampleTicks) {
            c.blocksPerSample = c.base - c.rateBase;
            c.rateBase = c.base;
            c.sampleTicks = 0;
        }
        // An unreliable stream that stops arriving before it is whole is dropped without a
        // word (it never starts with one either); a reliable one ends when its sender has
        // fallen silent.
        if (c.receiving && !c.reliable && older(now, c.lastBlockTick, kUnreliableGap)) {
            resetTransfer(c, now);
        } else if (c.receiving && c.reliable && older(now, c.lastBlockTick, kStalledReceive)) {
            receiveStalled(p, now);
        }
    }
}

// connectFailed logs, frees the slot later and reports udpConnected with 0 and the given reason.
void ConnectionManager::onTimeout(const Ptr& p, bool resend, uint32_t now) {
    Connection& c = *p;
    const int32_t i = c.index;
    auto connectFailed = [&](int32_t reason, const char* line) {
        client_.log(line);
        freeLater(p);
        raise([i, reason](EventSink& e) { e.udpConnected(i, 0, reason); });
    };
    const UserRecord own = client_.ownRecord();
    switch (c.requestKind) {
        case kReqPublicAddr:
            if (resend) sendServer(c, wire::buildPublicAddrReq());
            else connectFailed(11, log::kPublicAddrFailed);
            break;
        case kReqAccept:
            if (resend) sendConnectReq(c);
            else connectFailed(12, log::kConnectNoAnswer);
            break;
        case kReqAcceptAck:
            if (resend) {
                sendAcceptCmd(c.peer, c.peerIndex, c.index, 1, 0, c.ownPublic, c.localPort);
            } else {
                connectFailed(11, log::kAcceptNoAnswer);
            }
            break;
        case kReqDataHoleAck:
            if (resend) sendDataHole(c, false);
            else connectFailed(11, log::kPunchNoAnswer);
            break;
        case kReqReady:
            if (resend) {
                sendPeer(c, wire::buildRecordOnly(wire::kDataHoleMsgAck, own));
                logf(log::kDataPunchAnswerSent, dwipToStr(c.peerData.ip).c_str(), c.peerData.port);
            } else {
                connectFailed(11, log::kReadyTimeout);
            }
            break;
        case kReqReadyAck:
            if (resend) {
                sendPeer(c, wire::buildReady(own, c.sameLan ? 1 : 0));
                logf(log::kDataReadySent, dwipToStr(c.peerData.ip).c_str(), c.peerData.port);
            } else {
                connectFailed(11, log::kReadyAnswerMissing);
            }
            break;
        // Nothing is resent here; this request only bounds the wait, and the last try fails the
        // connection.
        case kReqPendingGuard:
            if (!resend) connectFailed(12, log::kConnectNoAnswer);
            break;
        case kReqFirstBlock:
            if (resend) {
                // A getter repeats its acknowledgement in case the service lost it.
                if (c.fileMode == 2) sendPeer(c, wire::buildFileAcceptAck(own, 2, 1));
            } else {
                // A getter's host also hears ftpGetFile with -2 before udpReady.
                const bool get = c.fileMode == 2;
                resetTransfer(c, now);
                raise([i, get](EventSink& e) {
                    if (get) e.ftpGetFile(i, -2);
                    e.udpReady(i);
                });
            }
            break;
        case kReqFileAccept:
            if (resend) {
                sendPeer(c, wire::buildFileReq(own, static_cast<uint32_t>(c.requestArgument), c.size, c.remoteName));
            } else {
                resetTransfer(c, now);
                raise([i](EventSink& e) { e.udpReady(i); });
            }
            break;
        case kReqFileAcceptAck:
            if (resend) {
                // The answer repeats what was first sent: 1 once sending started or the file was
                // accepted.
                const uint32_t answer = (c.sending || c.fileAccepted) ? 1 : 0;
                sendPeer(c, wire::buildFileAccept(c.isService ? &own : nullptr, c.fileMode, answer));
            } else {
                resetTransfer(c, now);
                raise([i](EventSink& e) { e.udpReady(i); });
            }
            break;
        case kReqDisconnectAck:
            if (resend) {
                sendPeer(c, wire::buildDisconnect(own, 1));
            } else {
                logf(log::kActiveTimeoutDisconnect, i);
                connectionEnded(p);
            }
            break;
        case kReqCancelAck:
            if (resend) {
                sendPeer(c, wire::buildRecordOnly(wire::kCancelMsg, own));
            } else {
                cancelledHere(p, now);
            }
            break;
        case kReqCompleteAck:
            if (resend) sendPeer(c, wire::buildComplete(wire::kDataCompleteMsg, c.transferId));
            else endSending(p, now);
            break;
        case kReqFtpLogin:
        case kReqFtpListDir:
        case kReqFtpChangeDir:
        case kReqFtpMakeDir:
        case kReqFtpRemoveDir:
        case kReqFtpFileSize:
        case kReqFtpDeleteFile: onServiceTimeout(p, resend); break;
        case kReqSqlStatus:
        case kReqSqlStatusAck: onSqlTimeout(p, resend, now); break;
        default: break;
    }
}

// Frees every slot without telling any peer, then waits briefly for their receive threads.
void ConnectionManager::resetForLogin() {
    for (const Ptr& p : live()) free(p);
    reapThreads(Reap::kWaitBriefly);
}

void ConnectionManager::closeAllForLogout(bool notify) {
    const UserRecord own = client_.ownRecord();
    // free locks the connection mutex itself, so it runs after that lock's scope closes.
    for (const Ptr& p : live()) {
        {
            std::lock_guard lock(p->mutex);
            // Peers still in the handshake are told too once their data address is known.
            if (!p->freed && notify) sendPeer(*p, wire::buildDisconnect(own, 0));
        }
        client_.log(log::kUserLogoutClose);
        free(p);
    }
    reapThreads(Reap::kWaitBriefly);
}

// Matches slots by peer name and returns their indices. freeLater is used because the connection
// mutex is held here.
std::vector<int32_t> ConnectionManager::closeForPeer(const std::string& name, const char* logFormat) {
    std::vector<int32_t> closed;
    for (const Ptr& p : live()) {
        std::lock_guard lock(p->mutex);
        if (p->freed || wire::nameOf(p->peer.name) != name) continue;
        if (logFormat) logf(logFormat, p->index);
        // Freed as this thread leaves its locks, before a query still waiting hears -1; the
        // client raises the disconnect after that.
        freeLater(p);
        endSqlWait(*p);
        closed.push_back(p->index);
    }
    return closed;
}

// Only the first live slot with that peer name learns the address.
void ConnectionManager::learnPeerDirect(const std::string& name, Endpoint address) {
    for (const Ptr& p : live()) {
        std::lock_guard lock(p->mutex);
        if (p->freed || wire::nameOf(p->peer.name) != name) continue;
        p->peer.direct.ip = address.ip;
        p->peer.direct.port = address.port;
        return;
    }
}

void ConnectionManager::senderPass(uint32_t) {
    for (const Ptr& p : live()) senderOne(p);
}

// A slot that is empty or freed gives the default snapshot with open unset. The fields are copied
// under the mutex, so they belong to one moment.
ConnectionManager::Snapshot ConnectionManager::snapshot(int32_t i) {
    Snapshot s;
    Ptr p = get(i);
    if (!p) return s;
    std::lock_guard lock(p->mutex);
    if (p->freed) return s;
    s.open = true;
    s.state = p->state;
    s.sameLan = p->sameLan;
    s.window = p->window;
    s.rate = p->rate;
    s.timeout = p->timeout;
    s.retransmissions = p->retransmissions;
    s.requestTries = p->tries;
    s.requestKind = p->requestKind;
    s.localPort = p->localPort;
    s.peerData = p->peerData;
    s.receivedBytes = p->receiveBuffer.written();
    return s;
}

}  // namespace tarnlink
