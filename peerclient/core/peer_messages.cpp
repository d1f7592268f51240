// Peer messages over the signalling socket: message slots, retries, hole punching
// (direct, relayed and reverse) and the handlers of the peers' answers.
#include <arpa/inet.h>

#include <cstring>

#include "peerclient/core/log_lines.h"
#include "peerclient/core/p2p_client.h"
#include "peerclient/wire/commands.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink {
namespace {

std::string dotted(uint32_t ip) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &ip, text, sizeof text);
    return text;
}

AddrEntry addrOf(Endpoint e) { return AddrEntry{e.port, {0, 0}, e.ip}; }
Endpoint endpointOf(const AddrEntry& a) { return Endpoint{a.ip, a.port}; }

}  // namespace

void P2PClient::noteUnclaimedSource(const char* type, const UserRecord& claimed, Endpoint from) {
    if (wire::givesAddress(claimed, from)) return;
    const std::string name = wire::nameOf(claimed.name);
    logf(log::kUnclaimedSource, type, name.c_str(), dotted(from.ip).c_str(), unsigned{from.port});
}

bool P2PClient::sendText(const char* user, const char* text, uint32_t length) {
    return sendMessage(wire::kText, user, text, length);
}
bool P2PClient::sendCmd(const char* user, const void* data, uint32_t length) {
    return sendMessage(wire::kCommand, user, data, length);
}
bool P2PClient::sendData(const char* user, const void* data, uint32_t length) {
    return sendMessage(wire::kData, user, data, length);
}

bool P2PClient::sendMessage(uint8_t kind, const char* user, const void* data, uint32_t length) {
    if (!loggedIn_.load() || !user || strnlen(user, 21) > 20 || length > wire::kMaxPayload) return false;
    if (!data && (length > 0 || kind == wire::kText)) return false;
    const int32_t group = ownRecord().group_id;
    std::lock_guard listLock(userListMutex_);
    UserRecord* listed = users_.find(group, user);
    if (!listed) return false;
    return sendToRecord(kind, *listed, static_cast<const uint8_t*>(data), length);
}

bool P2PClient::sendCmdTo(const UserRecord& recipient, const uint8_t* data, uint32_t length) {
    if (!loggedIn_.load() || length > wire::kMaxPayload || (!data && length > 0)) return false;
    std::lock_guard listLock(userListMutex_);
    UserRecord* listed = users_.find(recipient.group_id, recipient.name);
    if (!listed) return false;
    if (recipient.direct.ip != 0) {
        std::lock_guard slotLock(slotMutex_);
        return sendDirectFromSlot(-1, &recipient, wire::kCommand, data, length);
    }
    return sendToRecord(wire::kCommand, *listed, data, length);
}

// Caller holds the user-list lock; `recipient` is the listed record.
bool P2PClient::sendToRecord(uint8_t kind, const UserRecord& recipient, const uint8_t* data, uint32_t length) {
    std::lock_guard slotLock(slotMutex_);
    if (recipient.direct.ip != 0) return sendDirectFromSlot(-1, &recipient, kind, data, length);
    return startHoleFromSlot(-1, const_cast<UserRecord*>(&recipient), kind, data, length);
}

// Caller holds the message-slot lock. slot -1 claims a new one for recipient.
bool P2PClient::sendDirectFromSlot(int slot, const UserRecord* recipient, uint8_t kind, const uint8_t* data,
                                   uint32_t length) {
    if (slot < 0) {
        slot = slots_.claim();
        if (slot < 0) return false;
    }
    MessageSlot& s = slots_[slot];
    s.holePending = false;
    if (recipient) {
        s.recipient = *recipient;
        s.kind = kind;
        s.length = static_cast<uint16_t>(length);
        s.payload.fill(0);
        if (length > 0) std::memcpy(s.payload.data(), data, length);
    }
    s.interval = MessageSlots::kInterval;
    s.start = clock_.nowMs();
    s.tries = MessageSlots::kDirectTries;
    s.directTo = endpointOf(s.recipient.direct);
    sendTo(s.directTo, wire::buildDirect(ownRecord(), static_cast<uint8_t>(slot), s.kind, s.payload.data(), s.length));
    return true;
}

// Caller holds the message-slot lock (and the user-list lock when `listed` is given).
// slot -1 claims a new one for the listed record.
bool P2PClient::startHoleFromSlot(int slot, UserRecord* listed, uint8_t kind, const uint8_t* data, uint32_t length) {
    const bool fresh = slot < 0;
    if (fresh) {
        slot = slots_.claim();
        if (slot < 0) return false;
    }
    MessageSlot& s = slots_[slot];
    s.holePending = true;
    if (fresh) {
        s.recipient = *listed;
        s.kind = kind;
        s.length = static_cast<uint16_t>(length);
        s.payload.fill(0);
        if (length > 0) std::memcpy(s.payload.data(), data, length);
        s.tries = MessageSlots::kFreshHoleTries;
        s.directTo = Endpoint{};
        listed->direct = AddrEntry{};
    }
    s.recipient.direct = AddrEntry{};
    s.interval = MessageSlots::kInterval;
    s.start = clock_.nowMs();
    const bool reverse = reverse_.load();
    const std::string target = wire::nameOf(s.recipient.name);
    const wire::Datagram hole = wire::buildHole(ownRecord(), static_cast<uint8_t>(slot), reverse, target.c_str());
    if (!reverse) {
        for (int32_t i = 0; i < wire::clampedCount(s.recipient); ++i) {
            const AddrEntry& a = s.recipient.addr[i];
            sendTo(endpointOf(a), hole);
            logf(log::kHoleDirect, target.c_str(), dotted(a.ip).c_str(), unsigned{a.port}, slot);
        }
    }
    sendToServer(hole);
    logf(log::kHoleViaServer, target.c_str());
    return true;
}

void P2PClient::retryMessageSlots(uint32_t now) {
    std::lock_guard slotLock(slotMutex_);
    for (int i = 0; i < wire::kMessageSlots; ++i) {
        MessageSlot& s = slots_[i];
        if (s.tries == 0 || !overdue(now, s.start, s.interval)) continue;
        if (s.tries > 1 && s.holePending) {
            --s.tries;
            s.start = now;
        } else if (s.tries > 1) {
            startHoleFromSlot(i, nullptr, 0, nullptr, 0);
        } else {
            s.tries = 0;
            if (s.kind == wire::kText) emit([](EventSink& e) { e.sendText(-1); });
        }
    }
}

void P2PClient::onDirect(const uint8_t* data, size_t size, Endpoint from) {
    const auto message = wire::readDirect(data, size);
    if (!message) return;
    const UserRecord own = ownRecord();
    // Peers of another group are not ours to answer. Names are not authenticated.
    if (message->sender.group_id != own.group_id) return;
    noteUnclaimedSource("DirectMsg", message->sender, from);
    sendTo(from, wire::buildDirectAck(own, message->slot));
    switch (message->kind) {
        case wire::kText: {
            const UserEntry sender =
                wire::entryOf(wire::nameOf(message->sender.name).c_str(), endpointOf(message->sender.direct));
            const std::string text = message->payload;  // terminated by std::string
            emit([sender, text](EventSink& e) { e.recvText(text.c_str(), &sender); });
            break;
        }
        case wire::kCommand: {
            if (message->payload.empty()) break;
            const uint8_t command = static_cast<uint8_t>(message->payload[0]);
            const bool known = command == wire::kConnectReqMsg || command == wire::kAcceptMsg ||
                               command == wire::kAcceptMsgAck || command == wire::kReverseStartMsg;
            if (known && connections_) connections_->onCommand(message->sender, message->payload, from);
            break;
        }
        case wire::kData: {
            const std::string payload = message->payload;
            emit([payload](EventSink& e) {
                e.udpDataArrived(-1, 0, 0, 1, payload.data(), static_cast<int32_t>(payload.size()));
            });
            break;
        }
        default: break;
    }
}

void P2PClient::onDirectAck(const uint8_t* data, size_t size, Endpoint from) {
    const auto ack = wire::readSlotAnswer(data, size);
    if (!ack || ack->slot >= wire::kMessageSlots) return;
    std::lock_guard slotLock(slotMutex_);
    MessageSlot& s = slots_[ack->slot];
    // Only the recipient's answer to a busy slot counts, from where its DirectMsg went or
    // another address its record gives (a host with several interfaces answers from the one
    // its route picks): no second success, no success for a message that was already
    // reported failed, never sent or sent to another user, and none that a stranger names
    // the recipient in.
    const bool fromRecipient = from == s.directTo || wire::givesAddress(s.recipient, from);
    if (s.tries == 0 || s.directTo.ip == 0 || !fromRecipient || !wire::sameUser(ack->sender, s.recipient)) return;
    s.tries = 0;
    s.start = clock_.nowMs();
    if (s.kind == wire::kText) emit([](EventSink& e) { e.sendText(0); });
}

void P2PClient::onHole(const uint8_t* data, size_t size, Endpoint from) {
    const auto hole = wire::readHole(data, size);
    if (!hole) return;
    const UserRecord own = ownRecord();
    // Requests of another group are not ours to answer, relayed or not.
    if (hole->sender.group_id != own.group_id) return;
    const wire::Datagram answer = wire::buildHoleAck(own, hole->slot);
    const std::string requester = wire::nameOf(hole->sender.name);
    const UserKey key{hole->sender.group_id, requester};
    const uint32_t now = clock_.nowMs();
    std::lock_guard listLock(userListMutex_);
    UserRecord* listed = users_.find(hole->sender.group_id, hole->sender.name);
    if (fromServer(from)) {
        const int32_t count = wire::clampedCount(hole->sender);
        if (!answerBudget_.take(key, static_cast<uint32_t>(count) + (hole->reverse ? 1 : 0), now)) return;
        if (!listed) {
            UserRecord user = hole->sender;
            user.direct = AddrEntry{};
            // Past the bound the request is still answered; its sender is not listed.
            listed = users_.addRelayed(user);
        }
        for (int32_t i = 0; i < count; ++i) sendTo(endpointOf(hole->sender.addr[i]), answer);
        if (hole->reverse) {
            sendToServer(wire::buildReverseHole(own, hole->slot, requester.c_str()));
            log(log::kReverseForward);
        }
        if (listed && count > 0 && listed->direct.ip == 0) {
            listed->direct = hole->sender.addr[count - 1];
            if (connections_) connections_->learnPeerDirect(requester, endpointOf(listed->direct));
        }
        return;
    }
    // Straight from a peer: only a listed member of our group naming us may teach its address.
    // An unlisted one (past the bound of users listed by relays alone) is answered all the
    // same, as a direct message is, only where the request came from and with no budget
    // kept for its name: its reverse punch waits for this answer.
    if (hole->target != wire::nameOf(own.name)) return;
    if (listed) {
        if (!answerBudget_.take(key, 1, now)) return;
        if (listed->direct.ip == 0) {
            noteUnclaimedSource("HoleMsg", hole->sender, from);
            listed->direct = addrOf(from);
            if (connections_) connections_->learnPeerDirect(requester, from);
        }
    }
    sendTo(from, answer);
}

void P2PClient::onHoleAck(const uint8_t* data, size_t size, Endpoint from) {
    const auto ack = wire::readSlotAnswer(data, size);
    if (!ack || ack->slot >= wire::kMessageSlots) return;
    std::lock_guard listLock(userListMutex_);
    std::lock_guard slotLock(slotMutex_);
    MessageSlot& s = slots_[ack->slot];
    // The answer must come from the user this slot is punching towards.
    if (s.tries == 0 || !s.holePending || !wire::sameUser(ack->sender, s.recipient)) return;
    s.start = clock_.nowMs();
    s.tries = 0;
    UserRecord* listed = users_.find(ack->sender.group_id, ack->sender.name);
    if (!listed) {
        if (s.kind == wire::kText) emit([](EventSink& e) { e.sendText(-1); });
        return;
    }
    if (s.recipient.direct.ip != 0) return;
    noteUnclaimedSource("HoleMsgAck", ack->sender, from);
    listed->direct = addrOf(from);
    s.recipient.direct = addrOf(from);
    if (connections_) connections_->learnPeerDirect(wire::nameOf(s.recipient.name), from);
    sendDirectFromSlot(ack->slot, nullptr, 0, nullptr, 0);
}

void P2PClient::onReverseHole(const uint8_t* data, size_t size) {
    const auto reverse = wire::readReverseHole(data, size);
    if (!reverse || reverse->slot >= wire::kMessageSlots) return;
    // The punch target is the user whose record this is; the name at byte 90 depends on
    // whether the server rewrote it, the record does not.
    const std::string target = wire::nameOf(reverse->sender.name);
    const int32_t count = wire::clampedCount(reverse->sender);
    {
        std::lock_guard listLock(userListMutex_);
        {
            // Only our own punch towards that user is answered: the request names the
            // addresses we send our record to.
            std::lock_guard slotLock(slotMutex_);
            const MessageSlot& s = slots_[reverse->slot];
            if (s.tries == 0 || !s.holePending || !wire::sameUser(reverse->sender, s.recipient)) return;
        }
        const UserKey key{reverse->sender.group_id, target};
        if (!answerBudget_.take(key, static_cast<uint32_t>(count), clock_.nowMs())) return;
    }
    const wire::Datagram hole = wire::buildHole(ownRecord(), reverse->slot, false, target.c_str());
    log(log::kReverseHoleAll);
    for (int32_t i = 0; i < count; ++i) {
        const AddrEntry& a = reverse->sender.addr[i];
        sendTo(endpointOf(a), hole);
        logf(log::kHoleDirect, target.c_str(), dotted(a.ip).c_str(), unsigned{a.port}, int{reverse->slot});
    }
}

}  // namespace tarnlink
