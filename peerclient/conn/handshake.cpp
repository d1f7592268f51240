// Opening a connection: the commands over the signalling path, the public address of the
// slot socket, hole punching towards the peer (normal and reverse) and the ready exchange.
#include <cstring>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/core/locality.h"
#include "peerclient/core/log_lines.h"
#include "peerclient/wire/commands.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink {
namespace {

// Request timing for the server and signalling-path steps: a resend every 500 ms, up to 10 tries,
// used while waiting for the public address, the acceptance, its answer and the data hole answer.
constexpr uint32_t kRequestInterval = 500;
constexpr uint8_t kRequestTries = 10;
// Punch timing for the peer-path steps: a resend every 250 ms, up to 20 tries, used while waiting
// for ready and its answer.
constexpr uint32_t kPunchInterval = 250;
constexpr uint8_t kPunchTries = 20;

}  // namespace

// Returns the first live slot whose handshake is still running for this peer name and the peer's
// slot index, or null. Each slot's mutex is held only while that slot is checked.
ConnectionManager::Ptr ConnectionManager::findRequest(const std::string& peerName, int32_t peerIndex) {
    for (const Ptr& p : live()) {
        std::lock_guard lock(p->mutex);
        // Only a handshake still running makes a repeat; an established slot with the same
        // indexes belongs to an earlier connection whose close may not have arrived yet.
        if (!p->freed && p->state < kIdle && p->peerIndex == peerIndex && wire::nameOf(p->peer.name) == peerName) {
            return p;
        }
    }
    return nullptr;
}

// Starts a connection as initiator and returns the new slot index, or -1. The slot first asks the
// server for its socket's public address; onPublicAddr then sends the connect request.
int32_t ConnectionManager::udpConnect(const char* user) {
    // strnlen stops at kNameField + 1, so a longer or unterminated name is caught without reading
    // further. A name of exactly kNameField characters passes.
    if (!user || strnlen(user, wire::kNameField + 1) > wire::kNameField) return -1;
    if (!client_.loggedIn()) return -1;
    const UserRecord own = client_.ownRecord();
    const auto listed = client_.findUser(own.group_id, user);
    if (!listed) return -1;
    Ptr p = allocate();
    if (!p) return -1;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    // The slot can be freed between allocate and taking its lock; the call then fails.
    if (c.freed) return -1;
    c.initiator = true;
    c.fileFlag = true;
    c.peer = *listed;
    c.peerData = {};
    c.state = kAwaitPublicAddr;
    sendServer(c, wire::buildPublicAddrReq());
    arm(c, kReqPublicAddr, kRequestInterval, kRequestTries, clock_.nowMs());
    const int32_t i = c.index;
    raise([i](EventSink& e) { e.udpCreated(i); });
    logf(log::kFetchPublicDataPort, i);
    return i;
}

// Responder side of a request. Returns true once the request is answered, even when refused; false
// only without login, for an unlisted requester, or for a request already being handled.
bool ConnectionManager::udpAccept(int32_t requesterIdx, const UserRecord* requester, uint32_t ip, uint16_t port,
                                  bool accept) {
    if (!requester || !client_.loggedIn()) return false;
    const UserRecord record = *requester;
    const auto listed = client_.findUser(record.group_id, record.name);
    if (!listed) return false;
    const std::string name = wire::nameOf(listed->name);
    // A second acceptance of the same request would open a second slot for it.
    if (findRequest(name, requesterIdx)) return false;
    const UserRecord own = client_.ownRecord();
    // A refused request, or one that found no free slot, gets result 0 with zero indexes. The
    // initiator's onAcceptCmd then frees its slot.
    Ptr p = accept ? allocate() : nullptr;
    if (!p) {
        sendAcceptCmd(*listed, requesterIdx, 0, 0, 0, {}, 0);
        return true;
    }
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return true;
    c.state = kAwaitPublicAddr;
    c.initiator = false;
    c.fileFlag = false;
    c.peerIndex = requesterIdx;
    c.peer = *listed;
    // An unknown direct address falls back to the one the request carried.
    c.peerData = {listed->direct.ip != 0 ? listed->direct.ip : ip, port};
    // Behind one NAT both public addresses are equal; the request carries the requester's.
    c.sameLan = own.direct.ip != 0 && (c.peerData.ip == own.direct.ip || ip == own.direct.ip);
    sendServer(c, wire::buildPublicAddrReq());
    arm(c, kReqPublicAddr, kRequestInterval, kRequestTries, clock_.nowMs());
    const int32_t i = c.index;
    raise([i](EventSink& e) { e.udpCreated(i); });
    logf(log::kResponderFetchPublic, name.c_str(), i);
    return true;
}

// The request carries this slot's index and the public address learned in onPublicAddr.
void ConnectionManager::sendConnectReq(Connection& c) {
    sendCommand(c, wire::buildConnectReq(client_.ownRecord(), c.index, c.ownPublic));
}

// Result 0 refuses with a reason, 1 accepts with this slot's public address and local port, and 2
// asks the initiator to wait. The send is queued with later; the lambda keeps its own copies of
// the recipient and the datagram.
void ConnectionManager::sendAcceptCmd(const UserRecord& to, int32_t requesterIdx, int32_t responderIdx, int32_t result,
                                      uint8_t reason, Endpoint publicData, uint16_t localPort) {
    wire::Accept a{client_.ownRecord(), requesterIdx, responderIdx, result, reason, publicData, localPort};
    wire::Datagram command = wire::buildAccept(a);
    later([this, to, command = std::move(command)] {
        client_.sendCmdTo(to, command.data(), static_cast<uint32_t>(command.size()));
    });
}

// Dispatch on the first payload byte; an empty payload or unknown type is dropped, and the source
// endpoint is not used.
void ConnectionManager::onCommand(const UserRecord& sender, const std::string& payload, Endpoint) {
    if (payload.empty()) return;
    switch (static_cast<uint8_t>(payload[0])) {
        case wire::kConnectReqMsg: onConnectReq(sender, payload); break;
        case wire::kAcceptMsg: onAcceptCmd(sender, payload); break;
        case wire::kAcceptMsgAck: onAcceptAckCmd(sender, payload); break;
        case wire::kReverseStartMsg: onReverseStartCmd(sender, payload); break;
        default: break;
    }
}

// Checked in this order: a wrong marker refuses with reason 2, a repeat is answered "wait" again,
// and a full table refuses with reason 1. A new request is answered "wait" before the host or the
// automatic accept decides.
void ConnectionManager::onConnectReq(const UserRecord& sender, const std::string& payload) {
    const auto req = wire::readConnectReq(payload);
    if (!req || !wire::sameUser(req->requester, sender)) return;
    const auto listed = client_.findUser(req->requester.group_id, req->requester.name);
    if (!listed) return;
    const int32_t r = req->requesterIdx;
    if (req->marker != wire::kConnectMarker) {
        sendAcceptCmd(*listed, r, 0, 0, 2, {}, 0);
        return;
    }
    if (findRequest(wire::nameOf(listed->name), r)) {
        sendAcceptCmd(*listed, r, 0, 2, 0, {}, 0);
        return;
    }
    if (live().size() >= static_cast<size_t>(kSlots)) {
        sendAcceptCmd(*listed, r, 0, 0, 1, {}, 0);
        return;
    }
    sendAcceptCmd(*listed, r, 0, 2, 0, {}, 0);
    const UserRecord record = req->requester;
    const Endpoint carried = req->publicData;
    // With a host handler the host decides through udpAccept. Without one the request is accepted
    // automatically, deferred so it runs outside this handler.
    if (events_.wantsConnectRequests()) {
        raise([r, record, carried](EventSink& e) { e.udpConnectReq(r, &record, carried.ip, carried.port); });
    } else {
        later([this, r, record, carried] { udpAccept(r, &record, carried.ip, carried.port, true); });
    }
}

// The acceptance names the initiator's own slot by requesterIdx.
void ConnectionManager::onAcceptCmd(const UserRecord& sender, const std::string& payload) {
    const auto a = wire::readAccept(payload);
    if (!a || !wire::sameUser(a->responder, sender)) return;
    Ptr p = get(a->requesterIdx);
    if (!p) return;
    const UserRecord own = client_.ownRecord();
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    // Only the user this slot asked may answer it.
    if (c.freed || !c.initiator || !wire::sameUser(c.peer, a->responder)) return;
    const uint32_t now = clock_.nowMs();
    const int32_t i = c.index;
    switch (a->result) {
        // Refusal: it counts only while the connect request is awaiting an answer. The slot is
        // freed later, and the host sees both a failed accept and a failed connect with the peer's
        // reason.
        case 0: {
            if (c.state != kConnectSent) return;
            disarm(c, now);
            freeLater(p);
            const int32_t reason = a->reason;
            raise([i, reason](EventSink& e) {
                e.udpAccept(i, 0);
                e.udpConnected(i, 0, reason);
            });
            break;
        }
        case 1: {
            // The answer is sent before the state check, so a resent acceptance (after a lost
            // answer) is answered again, but only the first one moves the slot on. It carries this
            // socket's local port and whether reverse punching is wanted.
            sendCommand(c, wire::buildAcceptAck(
                               {own, a->responderIdx, i, c.localPort, static_cast<uint8_t>(client_.holeFlag() ? 1 : 0)}));
            if (c.state != kConnectSent) return;
            c.state = kAccepted;
            c.peerIndex = a->responderIdx;
            c.peerData = a->publicData;
            c.peerLocalPort = a->localPort;
            // The same-LAN guess holds when the responder's public ip equals this side's direct
            // ip.
            c.sameLan = a->publicData.ip != 0 && a->publicData.ip == own.direct.ip;
            raise([i](EventSink& e) { e.udpAccept(i, 1); });
            if (!client_.holeFlag()) {
                // Punching starts after the host has seen the acceptance.
                later([this, p] {
                    // The state is checked again under the lock: the slot may have been freed or
                    // moved on before the deferred step runs.
                    std::lock_guard again(p->mutex);
                    if (p->freed || p->state != kAccepted) return;
                    sendDataHole(*p, true);
                    arm(*p, kReqDataHoleAck, kRequestInterval, kRequestTries, clock_.nowMs());
                });
            } else if (c.requestKind != kReqAccept || c.tries == 0) {
                // A pending answer disarmed the request: reverse mode still needs it resent.
                arm(c, kReqAccept, kRequestInterval, kRequestTries, now);
            }
            break;
        }
        // "Wait" arms a single-try guard of pendingGuardMs instead of the request resends.
        case 2:
            if (c.state != kConnectSent) return;
            // Waiting for the peer's host, but not for ever.
            arm(c, kReqPendingGuard, settings_.pendingGuardMs, 1, now);
            raise([i](EventSink& e) { e.udpAccept(i, 2); });
            break;
        default: break;
    }
}

// Responder side: only a slot that sent its acceptance and still belongs to this requester and
// index moves on. It answers on the peer path, waits for ready, and in reverse mode asks the
// initiator to punch.
void ConnectionManager::onAcceptAckCmd(const UserRecord& sender, const std::string& payload) {
    const auto a = wire::readAcceptAck(payload);
    if (!a || !wire::sameUser(a->requester, sender)) return;
    Ptr p = get(a->responderIdx);
    if (!p) return;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed || c.state != kAcceptSent || c.peerIndex != a->requesterIdx || !wire::sameUser(c.peer, a->requester)) {
        return;
    }
    const uint32_t now = clock_.nowMs();
    logf(log::kAcceptAnswerReceived, c.index);
    c.peerLocalPort = a->localPort;
    c.state = kPunching;
    sendPeer(c, wire::buildRecordOnly(wire::kDataHoleMsgAck, client_.ownRecord()));
    arm(c, kReqReady, kPunchInterval, kPunchTries, now);
    // The reverse start names the initiator's slot, which onReverseStartCmd looks up.
    if (a->reverse == 1) sendCommand(c, wire::buildReverseStart(a->requesterIdx));
    client_.log(log::kPunchAnswerSent);
}

// Only an initiator slot that was accepted, still awaiting punching, and asked by its own peer
// starts punching here.
void ConnectionManager::onReverseStartCmd(const UserRecord& sender, const std::string& payload) {
    const auto idx = wire::readReverseStart(payload);
    if (!idx) return;
    Ptr p = get(*idx);
    if (!p) return;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed || !c.initiator || c.state != kAccepted || !wire::sameUser(c.peer, sender)) return;
    client_.log(log::kDataPortReverseStart);
    sendDataHole(c, true);
    arm(c, kReqDataHoleAck, kRequestInterval, kRequestTries, clock_.nowMs());
}

// Sends the hole to each listed peer address but the last at the peer's local port, then to
// peerData. For example, a count of 3 reaches addr[0] and addr[1].
void ConnectionManager::sendDataHole(Connection& c, bool withCommandCopy) {
    c.state = kPunching;
    const wire::Datagram hole = wire::buildDataHole(client_.ownRecord(), c.peer.name);
    const int32_t count = wire::clampedCount(c.peer);
    for (int32_t k = 0; k + 1 < count; ++k) sendTo(c, {c.peer.addr[k].ip, c.peerLocalPort}, hole);
    sendPeer(c, hole);
    logf(log::kDataPunchSent, c.index, dwipToStr(c.peerData.ip).c_str(), c.peerData.port);
    // One copy over the signalling path per handshake: each copy holds a message slot.
    if (withCommandCopy && !c.holeCopySent) {
        c.holeCopySent = true;
        sendCommand(c, hole);
    }
}

// Only the server's reply counts, and only while the slot waits for its public address. The
// initiator then sends its connect request and the responder its acceptance, each with its own
// wait armed.
void ConnectionManager::onPublicAddr(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const auto server = client_.serverEndpoint();
    if (!server || !(from == *server) || c.state != kAwaitPublicAddr) return;
    const auto addr = wire::readPublicAddr(data, size);
    if (!addr) return;
    disarm(c, now);
    c.ownPublic = *addr;
    logf(log::kNewSocketPublic, c.index, dwipToStr(addr->ip).c_str(), addr->port);
    if (c.initiator) {
        c.state = kConnectSent;
        sendConnectReq(c);
        arm(c, kReqAccept, kRequestInterval, kRequestTries, now);
    } else {
        c.state = kAcceptSent;
        sendAcceptCmd(c.peer, c.peerIndex, c.index, 1, 0, c.ownPublic, c.localPort);
        arm(c, kReqAcceptAck, kRequestInterval, kRequestTries, now);
    }
}

// Responder side: a hole addressed to this user adopts its source address as the peer's endpoint
// and is answered there.
void ConnectionManager::onDataHole(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const auto target = wire::readDataHoleTarget(data, size);
    if (!target || *target != wire::nameOf(client_.ownRecord().name)) return;
    // Late punches of an established connection must not pull it back into the handshake.
    if (c.initiator || c.state < kAcceptSent || c.state > kPunching) return;
    client_.log(log::kDataPortPunchReceived);
    disarm(c, now);
    c.state = kPunching;
    c.peerData = from;
    sendTo(c, from, wire::buildRecordOnly(wire::kDataHoleMsgAck, client_.ownRecord()));
    arm(c, kReqReady, kPunchInterval, kPunchTries, now);
}

// Initiator side: the answered punch fixes the peer endpoint, and ready is sent there with the
// same-LAN flag.
void ConnectionManager::onDataHoleAck(const Ptr& p, Endpoint from, uint32_t now) {
    Connection& c = *p;
    if (!c.initiator || c.state != kPunching) return;
    disarm(c, now);
    c.peerData = from;
    sendTo(c, from, wire::buildReady(client_.ownRecord(), c.sameLan ? 1 : 0));
    arm(c, kReqReadyAck, kPunchInterval, kPunchTries, now);
}

// Shared completion step for ready, ready answer and heartbeat. It ends any pending wait, counts
// the peer as heard now, and tells the host it is connected and ready.
void ConnectionManager::established(Connection& c, const char* logFormat, uint32_t now) {
    disarm(c, now);
    c.receiveTick = now;
    // The handshake's flags would make this side count as a sender (it could not receive).
    resetTransfer(c, now);
    const int32_t i = c.index;
    raise([i](EventSink& e) {
        e.udpConnected(i, 1, 0);
        e.udpReady(i);
    });
    logf(logFormat, i);
}

// Every ready is answered, even on an established slot, so a lost answer is repaired by the next
// resend. Only a slot still punching completes here.
void ConnectionManager::onReady(const Ptr& p, Endpoint from, uint32_t now) {
    Connection& c = *p;
    if (c.initiator) return;
    sendTo(c, from, wire::buildRecordOnly(wire::kReadyMsgAck, client_.ownRecord()));
    c.heartbeatRef = now;
    if (c.state != kPunching) return;
    c.peerData = from;
    established(c, log::kReceiverReady, now);
}

// Any ready answer refreshes the heartbeat reference; only a punching initiator completes here.
void ConnectionManager::onReadyAck(const Ptr& p, uint32_t now) {
    Connection& c = *p;
    c.heartbeatRef = now;
    if (!c.initiator || c.state != kPunching) return;
    established(c, log::kReadyAnswered, now);
}

// A heartbeat reaching a slot still in the handshake means the peer already counts as connected,
// for example after a lost ready answer. This side then completes as well.
void ConnectionManager::onHeartbeat(const Ptr& p, bool answer, Endpoint from, uint32_t now) {
    Connection& c = *p;
    if (answer) sendTo(c, from, wire::buildTypeOnly(wire::kConnectionHeartbeatMsgAck));
    if (c.state == kAccepted || c.state == kPunching) {
        // Only an established peer sends heartbeats, so it can be answered from here on.
        if (c.peerData.ip == 0) c.peerData = from;
        established(c, log::kConnected, now);
    }
}

}  // namespace tarnlink
