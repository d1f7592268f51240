// The block transfer engine: a run of bytes in 1005-byte blocks with a sliding window,
// selective acknowledgements, an adaptive time-out and a rate with slow start and halving.
#include <algorithm>
#include <cstring>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/core/log_lines.h"

namespace tarnlink {
namespace {

constexpr int32_t kStartTimeout = 200;
constexpr int32_t kStartRate = 1024;
constexpr int32_t kStartThreshold = 20480;
constexpr int32_t kRateCeiling = 29696;
constexpr int32_t kHalvingFloor = 4096;
constexpr uint8_t kBlockRetries = 10;
constexpr uint8_t kAckDelay = 50;
constexpr int32_t kMaxWindow = wire::kWindowSlots - 1;  // a full 30 would reuse the base's slot

int32_t blocksFor(uint64_t bytes) { return static_cast<int32_t>((bytes + wire::kBlockData - 1) / wire::kBlockData); }
int slotOf(int32_t block) { return block % wire::kWindowSlots; }
bool olderThan(uint32_t now, uint32_t since, int32_t limit) { return static_cast<int32_t>(now - since) > limit; }

void halve(Connection& c) {
    if (c.rate > kHalvingFloor) {
        c.threshold = c.rate / 2;
        c.rate = c.threshold;
    }
}

}  // namespace

bool ConnectionManager::startSending(Connection& c, uint8_t state, uint8_t kind, bool file, uint32_t now,
                                     uint8_t from) {
    if (c.freed || c.state != from) return false;
    resetTransfer(c, now);
    disarm(c, now);  // a late answer of the previous exchange must not end this one
    c.state = state;
    ++c.transferId;
    c.lastPercent = -1;
    c.dataKind = kind;
    c.fileFlag = file;
    c.sending = true;
    c.reliable = true;
    c.timeout = kStartTimeout;
    c.window = 1;
    c.peerWindow = wire::kWindowSlots;
    c.rate = kStartRate;
    c.threshold = kStartThreshold;
    return true;
}

bool ConnectionManager::udpData(int32_t i, const void* data, int64_t length, bool reliable) {
    if (!client_.loggedIn() || !data || length <= 0 || length > int64_t{INT32_MAX}) return false;
    Ptr p = get(i);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    const uint32_t now = clock_.nowMs();
    if (!startSending(c, kTransfer, kMemoryData, false, now)) return false;
    c.localPath.clear();
    c.remoteName.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    c.sendBuffer.assign(bytes, bytes + length);
    c.size = static_cast<uint32_t>(length);
    c.total = blocksFor(c.size);
    c.base = 0;
    c.heartbeatRef = now;
    const int32_t total = c.total;
    raise([i, total](EventSink& e) { e.udpDataBegin(i, total); });
    if (reliable) {
        sendBlock(p, 0, 0, now);
    } else {
        c.reliable = false;
    }
    return true;
}

void ConnectionManager::progress(Connection& c, int32_t block) {
    if (c.total <= 0) return;
    const int32_t percent = static_cast<int32_t>((int64_t{block} + 1) * 100 / c.total);
    if (percent == c.lastPercent) return;
    c.lastPercent = percent;
    const int32_t i = c.index;
    const int32_t total = c.total;
    raise([i, percent, total](EventSink& e) { e.udpProgress(i, static_cast<uint8_t>(percent), total); });
}

void ConnectionManager::sendBlock(const Ptr& p, int s, int32_t block, uint32_t now) {
    Connection& c = *p;
    if (c.freed) return;
    if (!c.reliable) c.receiveTick = now;  // an unreliable sender hears nothing back
    WindowEntry& e = c.entries[s];
    if (block >= 0) {
        // Bounds first: a refused block must not leave its slot marked outstanding.
        if (block < c.base || block >= c.base + c.window || block >= c.total) return;
        const int64_t offset = int64_t{block} * wire::kBlockData;
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(c.size - offset, wire::kBlockData));
        uint8_t* payload = e.packet.data() + wire::kBlockHeader;
        if (c.fileFlag) {
            if (!c.source.read(offset, payload, n, &settings_.faults)) {
                // The peer is told, so it does not wait for blocks that never come.
                e.outstanding = false;
                sendPeer(c, wire::buildRecordOnly(wire::kCancelMsg, client_.ownRecord()));
                const bool put = c.fileMode == 1;
                resetTransfer(c, now);
                const int32_t i = c.index;
                raise([i, put](EventSink& ev) {
                    ev.udpDataComplete(i);
                    if (put) ev.ftpPutFile(i, -2);
                    ev.udpReady(i);
                });
                return;
            }
        } else {
            if (c.sendBuffer.size() < static_cast<size_t>(offset) + n) return;
            std::memcpy(payload, c.sendBuffer.data() + offset, n);
        }
        wire::BlockHeader h;
        h.kind = c.dataKind;
        h.delay = c.ackDelay;
        h.id = c.transferId;
        h.reliable = c.reliable ? 1 : 0;
        h.index = block;
        h.total = c.total;
        h.n = n;
        wire::writeBlockHeader(e.packet.data(), h);
        e.length = static_cast<uint16_t>(wire::kBlockHeader + n);
        e.retries = kBlockRetries;
        e.block = block;
        e.resent = false;
        c.nextNew = std::max(c.nextNew, block + 1);
        progress(c, block);
    } else {
        if (e.block < c.base) {
            e.outstanding = false;
            return;
        }
        ++c.retransmissions;
        halve(c);
        --e.retries;
        e.resent = true;
    }
    e.sendTick = now;
    e.timeoutSnapshot = c.timeout;
    e.acknowledged = false;
    e.outstanding = c.reliable;
    c.socket->sendTo(c.peerData, e.packet.data(), e.length);
}

void ConnectionManager::senderOne(const Ptr& p) {
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return;
    const uint32_t now = clock_.nowMs();
    if (c.sending && c.state == kTransfer) {
        if (!c.reliable && !c.fileFlag && !c.sendBuffer.empty()) {
            if (c.base < c.total) {
                c.window = 1;
                sendBlock(p, 0, c.base, now);
                ++c.base;
            } else {
                resetTransfer(c, now);
                const int32_t i = c.index;
                raise([i](EventSink& e) {
                    e.udpDataComplete(i);
                    e.udpReady(i);
                });
            }
            return;
        }
        if (c.reliable && c.timeout > 0) {
            for (int s = 0; s < wire::kWindowSlots; ++s) {
                WindowEntry& e = c.entries[s];
                if (!e.outstanding || e.acknowledged || !olderThan(now, e.sendTick, e.timeoutSnapshot)) continue;
                if (e.retries > 0) {
                    sendBlock(p, s, -1, now);
                    continue;
                }
                logf(log::kResendLimit, c.index);
                sendPeer(c, wire::buildDisconnect(client_.ownRecord(), 0));
                connectionEnded(p);
                return;
            }
        }
        return;
    }
    if (!c.sending && c.ackPending && c.ackDelay > 0 && olderThan(now, c.ackTimer, c.ackDelay)) {
        sendAck(c, c.pendingBlock, c.peerData, now);
    }
}

void ConnectionManager::sendAck(Connection& c, int32_t caused, Endpoint to, uint32_t now) {
    c.ackPending = false;
    c.ackTimer = now;
    c.sinceAck = 0;
    wire::DataAck a;
    a.caused = caused;
    a.next = c.base;
    a.id = c.transferId;
    for (int32_t k = 0; k < c.window && a.count < wire::kWindowSlots; ++k) {
        const int32_t b = c.base + k;
        if (b < c.total && c.entries[slotOf(b)].acknowledged && c.entries[slotOf(b)].block == b) a.blocks[a.count++] = b;
    }
    sendTo(c, to, wire::buildDataAck(a));
}

void ConnectionManager::onDataBlock(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const auto h = wire::readBlockHeader(data, size);
    if (!h || c.sending) return;
    if (h->index == 0 && c.state == kTransfer && static_cast<int16_t>(h->id - c.transferId) > 0) peerMovedOn(c, now);
    if (h->index == 0 && lateFirstBlock(c, h->id)) {
        // A copy of a transfer already over (say delayed on the way): it starts nothing.
        if (h->id == c.peerId && c.peerIdNext >= 0) {
            wire::DataAck a;
            a.next = c.peerIdNext;
            a.id = h->id;
            sendTo(c, from, wire::buildDataAck(a));
        }
        return;
    }
    if (h->index == 0 && c.state == kFileRequest && c.offerReceived && c.fileAccepted) {
        // Block 0 shows the sender had our acceptance: only its acknowledgement was lost.
        disarm(c, now);
        awaitFirstBlock(p, now);
    }
    const bool first = h->index == 0 && (c.state == kIdle || c.state == kAwaitFirstBlock || c.state == kAwaitSqlResult);
    if (first) {
        const bool file = c.state == kAwaitFirstBlock;
        const uint64_t bytes = uint64_t(h->total) * wire::kBlockData;
        if (file) {
            // A file's block count must match the size that was offered.
            if (c.offeredSize > 0 && h->total != blocksFor(c.offeredSize)) return;
            if (!c.target.isOpen()) return;
        } else if (bytes > settings_.maxMemoryTransfer) {
            return;
        }
        // A memory transfer needs room in the budget for all it announces; the buffer itself
        // grows only as the blocks arrive.
        releaseReceiveBuffer(c);
        if (!file) {
            if (!settings_.receiveBudget->reserve(bytes)) return;
            c.budgetHeld = bytes;
            if (!c.receiveBuffer.allocate(bytes)) {
                releaseReceiveBuffer(c);
                return;
            }
        }
        if (c.requestKind == kReqFirstBlock) disarm(c, now);
        c.state = kTransfer;
        c.receiving = true;
        c.base = 0;
        c.transferId = h->id;
        c.peerIdKnown = true;
        c.peerId = h->id;
        c.peerIdNext = h->reliable != 0 ? 0 : -1;
        c.dataKind = h->kind;
        c.total = h->total;
        c.window = wire::kWindowSlots;
        c.reliable = h->reliable != 0;
        c.lastPercent = -1;
        c.sinceAck = 0;
        c.ackPending = false;
        c.lastBlockLength = 0;
        for (WindowEntry& e : c.entries) {
            e.acknowledged = false;
            e.block = -1;
        }
        c.streamBlocks.assign(c.reliable ? 0 : static_cast<size_t>(c.total), false);
        if (!file) {
            c.fileFlag = false;
            c.heartbeatRef = now;
            c.ackTimer = now;
        }
    } else if (c.state != kTransfer) {
        return;
    }
    if (h->id != c.transferId || h->total != c.total) return;
    c.lastBlockTick = now;  // repeats too: the sender is still there
    const int32_t b = h->index;
    if (c.reliable) {
        if (b >= c.base + c.window) return;
        ++c.sinceAck;
        c.ackDelay = h->delay;
        if (b < c.base) {
            if (c.sinceAck >= h->every || olderThan(now, c.ackTimer, h->delay - 1)) {
                sendAck(c, b, from, now);
            } else {
                c.ackPending = true;
                c.pendingBlock = b;
            }
            return;
        }
        WindowEntry& e = c.entries[slotOf(b)];
        e.acknowledged = true;
        e.block = b;
        if (b == c.base) {
            for (int32_t k = 0; k < c.window && c.entries[slotOf(c.base)].acknowledged &&
                                c.entries[slotOf(c.base)].block == c.base;
                 ++k) {
                c.entries[slotOf(c.base)].acknowledged = false;
                ++c.base;
                ++c.sinceAck;
            }
        } else {
            c.sinceAck = h->every;
        }
        c.peerIdNext = c.base;
        if (c.sinceAck < h->every && !olderThan(now, c.ackTimer, h->delay - 1)) {
            c.ackPending = true;
            c.pendingBlock = b;
        } else {
            sendAck(c, b, from, now);
        }
    } else if (!c.streamBlocks[b]) {
        c.streamBlocks[b] = true;
        ++c.base;
    }
    const int64_t offset = int64_t{b} * wire::kBlockData;
    const uint8_t* bytes = data + wire::kBlockHeader;
    if (c.fileFlag) {
        if (!c.target.write(offset, bytes, h->n, &settings_.faults)) {
            failReceive(p, now, true);
            return;
        }
    } else {
        c.receiveBuffer.write(static_cast<size_t>(offset), bytes, h->n);
    }
    if (b + 1 == c.total) c.lastBlockLength = h->n;
    progress(c, b);
    if (!c.reliable && c.base == c.total) deliverReceived(p, now);
}

bool ConnectionManager::lateFirstBlock(const Connection& c, uint16_t id) {
    const bool opens = c.state == kIdle || c.state == kAwaitFirstBlock || c.state == kAwaitSqlResult ||
                       (c.state == kFileRequest && c.offerReceived && c.fileAccepted);
    // The folder service's transfers may come under the number the peer already holds.
    const bool folderService = (c.state == kFileRequest || c.state == kAwaitFirstBlock) && c.fileMode != 0;
    return opens && !folderService && c.peerIdKnown && static_cast<int16_t>(id - c.peerId) <= 0;
}

void ConnectionManager::peerMovedOn(Connection& c, uint32_t now) {
    // Missing blocks of a stream are waited for a while in case they were only reordered;
    // the sender's next start shows they will not come.
    if (c.state == kTransfer && c.receiving && !c.reliable) resetTransfer(c, now);
}

void ConnectionManager::failReceive(const Ptr& p, uint32_t now, bool senderWaits) {
    Connection& c = *p;
    // A write that failed ends the transfer on both sides; the old file stays as it was.
    // A sender that no longer waits may have started something new, which a cancel (it
    // names no transfer) would end.
    if (senderWaits) sendPeer(c, wire::buildRecordOnly(wire::kCancelMsg, client_.ownRecord()));
    const bool get = c.fileMode == 2;
    endSqlWait(c);
    resetTransfer(c, now);
    const int32_t i = c.index;
    raise([i, get](EventSink& e) {
        e.udpCancel(i);
        if (get) e.ftpGetFile(i, -2);
        e.udpReady(i);
    });
}

bool ConnectionManager::deliverReceived(const Ptr& p, uint32_t now, bool senderWaits) {
    Connection& c = *p;
    c.receiving = false;
    const int32_t i = c.index;
    const int32_t total = c.total;
    // Only whole data is handed over: the base has counted every block in.
    const bool complete = c.base >= c.total;
    const int64_t length = int64_t{c.total - 1} * wire::kBlockData + c.lastBlockLength;
    if (c.fileFlag) {
        const bool get = c.fileMode == 2;
        if (!complete || !c.target.commit(length)) {
            failReceive(p, now, senderWaits);
            return false;
        }
        if (get) raise([i](EventSink& e) { e.ftpGetFile(i, 0); });
    } else {
        auto received = std::make_shared<ReceiveBuffer>(std::move(c.receiveBuffer));
        const uint8_t* data = received->data();
        if (!complete || !data || static_cast<size_t>(length) > received->capacity()) {
            failReceive(p, now, senderWaits);
            return false;
        }
        if (c.dataKind == kMemoryData) {
            raise([i, total, received, data, length](EventSink& e) {
                e.udpDataArrived(i, kMemoryData, total - 1, total, data, static_cast<int32_t>(length));
            });
        } else if (c.dataKind == kSqlQuery) {
            // An accepted long query is served like a short one: the host answers when it can.
            if (c.isService && onSqlQuery(p, data, static_cast<size_t>(length), c.peerData)) return true;
        } else if (c.dataKind == kSqlResult) {
            const uint32_t id = c.queryId;
            const uint8_t mode = c.queryMode;
            raise([i, id, mode, received, data, length](EventSink& e) {
                e.sqlQueryResult(i, id, 1, mode, data, static_cast<int32_t>(length));
            });
        }
    }
    resetTransfer(c, now);
    raise([i](EventSink& e) {
        e.udpDataComplete(i);
        e.udpReady(i);
    });
    return true;
}

void ConnectionManager::receiveStalled(const Ptr& p, uint32_t now) {
    Connection& c = *p;
    // Either way a completion that comes after all is acknowledged, and raises nothing, so
    // its sender stops resending it.
    c.completionAnswered = true;
    c.answeredTransferId = c.transferId;
    if (c.base >= c.total) {
        // Every block is here: only the completion messages were lost.
        deliverReceived(p, now, false);
        return;
    }
    // Blocks are missing and nobody sends them: ended as a cancelled transfer.
    cancelledHere(p, now);
}

void ConnectionManager::onDataAck(const Ptr& p, const uint8_t* data, size_t size, uint32_t now) {
    Connection& c = *p;
    const auto a = wire::readDataAck(data, size);
    // Acknowledgements belong to the sending side of a running transfer only.
    if (!a || !c.sending || c.state != kTransfer || a->id != c.transferId) return;
    if (a->next > c.base + c.window || a->next < c.base || a->next > c.nextNew) return;
    // The peer holds this transfer's number now: its own next one is newer.
    c.peerIdKnown = true;
    c.peerId = c.transferId;
    c.peerIdNext = -1;
    const int32_t oldBase = c.base;
    c.peerWindow = std::clamp<int32_t>(a->window, 1, wire::kWindowSlots);
    if (a->next == c.base) {
        if (++c.duplicates >= 3 && c.rate > kHalvingFloor) {
            c.duplicates = 0;
            halve(c);
        }
    } else {
        c.duplicates = 0;
    }
    int32_t advanced = 0;
    while (c.base < a->next) {
        WindowEntry& e = c.entries[slotOf(c.base)];
        e.outstanding = false;
        e.acknowledged = false;
        ++c.base;
        ++advanced;
    }
    for (uint8_t k = 0; k < a->count; ++k) {
        const int32_t b = a->blocks[k];
        if (b < c.base || b >= c.nextNew) continue;
        WindowEntry& e = c.entries[slotOf(b)];
        if (e.block != b) continue;
        e.outstanding = false;
        e.acknowledged = true;
    }
    for (int32_t steps = c.nextNew - c.base; steps > 0 && c.base < c.total; --steps) {
        WindowEntry& e = c.entries[slotOf(c.base)];
        if (!e.acknowledged || e.block != c.base) break;
        e.acknowledged = false;
        ++c.base;
        ++advanced;
    }
    // Only the block the acknowledgement names, and only while it is still in its slot.
    WindowEntry& caused = c.entries[slotOf(std::max(a->caused, 0))];
    if (a->caused >= oldBase && a->caused < c.nextNew && caused.block == a->caused) {
        if (a->caused >= c.base) {
            caused.outstanding = false;
            caused.acknowledged = true;
        }
        if (!caused.resent) {
            const int64_t rtt = static_cast<int32_t>(now - caused.sendTick);
            if (3 * rtt + 50 > c.timeout) {
                if (c.timeout < 1000) c.timeout += 20;
            } else if (c.timeout > 50) {
                c.timeout -= 5;
            }
        }
    }
    if (c.sameLan) {
        // Nothing between the two ends needs probing: the whole window at once. (A fixed
        // window of 5 with an acknowledgement per block made this path the slowest one.)
        c.rate = kRateCeiling;
    } else if (c.rate < c.threshold) {
        c.rate += 1024;
    } else if (c.rate < kRateCeiling) {
        c.rate += 524288 / c.rate;
    }
    if (c.base < c.total) {
        const int32_t target = std::min({c.rate / 1024, c.peerWindow, kMaxWindow});
        if (c.window > target) {
            c.window = std::max(1, c.window - advanced);
        } else {
            c.window = std::max(1, target);
        }
        // Acknowledgements of five blocks at a time on every path: one per block woke both
        // ends for each datagram.
        c.ackDelay = (c.window >= 5 && c.total - c.base > 30) ? kAckDelay : 0;
        for (int32_t free = c.window - (c.nextNew - c.base); free > 0 && c.nextNew < c.total && !c.freed &&
                                                             c.state == kTransfer;
             --free) {
            sendBlock(p, slotOf(c.nextNew), c.nextNew, now);
        }
        return;
    }
    for (WindowEntry& e : c.entries) e.outstanding = false;
    sendPeer(c, wire::buildComplete(wire::kDataCompleteMsg, c.transferId));
    arm(c, kReqCompleteAck, 500, 10, now);
    c.state = kAwaitCompleteAck;
    c.source.close();
    c.sendBuffer = {};
}

void ConnectionManager::onDataComplete(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const auto id = wire::readCompleteId(data, size);
    if (!id) return;
    // A completion already acknowledged is acknowledged again, even when this side has
    // started a transfer of its own since (say from inside the arrival event).
    const bool repeated = c.completionAnswered && *id == c.answeredTransferId &&
                          !(c.state == kTransfer && !c.sending && *id == c.transferId);
    if (!repeated) {
        if (*id != c.transferId || c.sending) return;
        // The data is in place before the sender hears of it; a target that cannot be
        // completed is cancelled instead of acknowledged.
        if (c.state == kTransfer && !deliverReceived(p, now)) return;
        c.completionAnswered = true;
        c.answeredTransferId = *id;
    }
    sendTo(c, from, wire::buildComplete(wire::kDataCompleteMsgAck, *id));
}

void ConnectionManager::onDataCompleteAck(const Ptr& p, const uint8_t* data, size_t size, uint32_t now) {
    Connection& c = *p;
    const auto id = wire::readCompleteId(data, size);
    if (!id || *id != c.transferId || !c.sending) return;
    disarm(c, now);
    if (c.state == kAwaitCompleteAck) endSending(p, now);
}

void ConnectionManager::endSending(const Ptr& p, uint32_t now) {
    Connection& c = *p;
    const bool put = c.fileFlag && c.fileMode == 1;
    if (c.dataKind == kSqlQuery) {
        // A long query sent: its status answer follows.
        resetTransfer(c, now);
        c.state = kAwaitSqlResult;
        return;
    }
    resetTransfer(c, now);
    const int32_t i = c.index;
    raise([i, put](EventSink& e) {
        e.udpDataComplete(i);
        if (put) e.ftpPutFile(i, 0);
        e.udpReady(i);
    });
}

bool ConnectionManager::udpCancel(int32_t i) {
    if (!client_.loggedIn()) return false;
    Ptr p = get(i);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed || (c.state != kFileRequest && c.state != kTransfer)) return false;
    for (WindowEntry& e : c.entries) {
        e.acknowledged = true;
        e.outstanding = false;
    }
    sendPeer(c, wire::buildRecordOnly(wire::kCancelMsg, client_.ownRecord()));
    arm(c, kReqCancelAck, 500, 10, clock_.nowMs());
    return true;
}

void ConnectionManager::onCancel(const Ptr& p, bool answer, Endpoint from, uint32_t now) {
    Connection& c = *p;
    if (answer) {
        sendTo(c, from, wire::buildRecordOnly(wire::kCancelMsgAck, client_.ownRecord()));
    } else {
        // An answer names no transfer: one no cancel of ours waits for (a late copy, or the
        // answer to the cancel sent when giving up) must not end what has started since.
        if (c.requestKind != kReqCancelAck || c.tries == 0) return;
        disarm(c, now);
    }
    if (c.state == kIdle) return;
    cancelledHere(p, now);
}

void ConnectionManager::cancelledHere(const Ptr& p, uint32_t now) {
    endSqlWait(*p);
    resetTransfer(*p, now);
    const int32_t i = p->index;
    raise([i](EventSink& e) {
        e.udpCancel(i);
        e.udpReady(i);
    });
}

int64_t ConnectionManager::udpRate(int32_t i) {
    Ptr p = get(i);
    if (!p) return 0;
    std::lock_guard lock(p->mutex);
    if (p->freed || p->state != kTransfer) return 0;
    return static_cast<int64_t>(p->blocksPerSample * 1005 * 2.02);
}

}  // namespace tarnlink
