// File offers on a connection: the request, the host's answer and its acknowledgement;
// the bytes then move through the block engine from disk to disk.
#include <cstring>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/fs/cp936_path.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink {
namespace {

// Moves a file offer through request, answer and acknowledgement on one connection before the
// block engine carries the bytes. The offering side sends a request in one of three modes and arms
// a 500 ms, ten-try timer for the answer: mode 0 is a host offer, mode 1 a put to a folder
// service, and mode 2 a get from one. The answer is 1 for accepted, 2 for pending a host decision
// and 0 for refused, and the answering side arms its own timer until that answer is acknowledged.
// Only the acknowledgement moves the sender to kTransfer with block 0 sent, while the receiver
// waits in kAwaitFirstBlock. Host events are queued through raise and carry only copied values.
constexpr size_t kMaxPathText = 511;
constexpr uint32_t kRequestInterval = 500;
constexpr uint8_t kRequestTries = 10;

// Rounds up to whole blocks: a size one byte over one block's data gives two blocks, and an exact
// multiple gives exactly that many. The 64-bit sum cannot overflow for any uint32 size.
int32_t blocksFor(uint64_t bytes) { return static_cast<int32_t>((bytes + wire::kBlockData - 1) / wire::kBlockData); }

}  // namespace

// Host offer in mode 0. Path lengths are capped at 511 before any mapping, and the local path is
// mapped relative to the program's folder. A missing or empty file is refused because the size
// must be above zero. The file itself is opened only once the peer accepts, in onFileAccept.
bool ConnectionManager::udpFile(int32_t i, const char* localFile, const char* remoteName) {
    if (!client_.loggedIn() || !localFile || !remoteName) return false;
    if (strnlen(localFile, kMaxPathText + 1) > kMaxPathText || strnlen(remoteName, kMaxPathText + 1) > kMaxPathText) {
        return false;
    }
    Ptr p = get(i);
    if (!p) return false;
    const auto native = settings_.paths.toNative(localFile, fs::moduleDir());
    if (!native) return false;
    const int64_t size = fs::statFileSize(*native);
    if (size <= 0) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    const uint32_t now = clock_.nowMs();
    // startSending decides whether the connection may start an offer. The fields set after it
    // describe the offer, and onFileAccept checks fileMode against the answer's mode.
    if (!startSending(c, kFileRequest, kFileData, true, now)) return false;
    c.size = static_cast<uint32_t>(size);
    c.localPath = *native;
    c.remoteName = remoteName;
    c.fileMode = 0;
    c.requestArgument = 0;
    sendPeer(c, wire::buildFileReq(client_.ownRecord(), 0, c.size, c.remoteName));
    // onFileAccept disarms this timer when a final or pending answer arrives.
    arm(c, kReqFileAccept, kRequestInterval, kRequestTries, now);
    return true;
}

// Modes 1 and 2 belong to the folder service, and any mode above 2 is ignored. peerMovedOn runs
// first because a new request means the peer's previous transfer is over.
void ConnectionManager::onFileReq(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const auto req = wire::readFileReq(data, size);
    if (!req) return;
    peerMovedOn(c, now);
    if (req->mode == 1 || req->mode == 2) {
        onServiceFileReq(p, req->mode, req->size, req->name, from, now);
        return;
    }
    if (req->mode != 0) return;
    const UserRecord own = client_.ownRecord();
    const bool asked = events_.wantsFileRequests();
    // A repeated offer while the host decides is answered pending again. In the automatic case
    // answerOffer has already answered and armed its own timer, so nothing more is sent.
    if (c.state == kFileRequest && c.offerReceived) {
        if (asked) sendTo(c, from, wire::buildFileAccept(&own, 0, 2));
        return;
    }
    // An offer may not interrupt a transfer or another request.
    if (c.state != kIdle) {
        sendTo(c, from, wire::buildFileAccept(&own, 0, 0));
        return;
    }
    // Clears any leftovers from an earlier transfer before the offer's fields are recorded.
    resetTransfer(c, now);
    c.state = kFileRequest;
    c.fileMode = 0;
    c.offerReceived = true;
    c.offeredSize = req->size;
    c.remoteName = req->name;
    // The peer hears 2 (pending) at once. The host's decision comes later through udpFileAccept,
    // which finds this offer in kFileRequest with offerReceived set.
    if (asked) {
        sendTo(c, from, wire::buildFileAccept(&own, 0, 2));
        const int32_t i = c.index;
        const std::string peer = wire::nameOf(c.peer.name);
        const std::string name = req->name;
        const uint32_t offered = req->size;
        raise([i, peer, name, offered](EventSink& e) { e.udpFileReq(i, peer.c_str(), name.c_str(), offered); });
        return;
    }
    // Without the host's decision the file lands in the download folder under its own name only.
    const auto leaf = fs::leafName(req->name);
    const std::string folder = settings_.downloadFolder.empty() ? fs::moduleDir() : settings_.downloadFolder;
    const auto native = leaf ? settings_.paths.toNative(*leaf, folder) : std::nullopt;
    if (!native) {
        resetTransfer(c, now);
        sendTo(c, from, wire::buildFileAccept(&own, 0, 0));
        return;
    }
    answerOffer(p, true, *native, now);
}

// resetTransfer clears offeredSize, so it is saved first and put back. On accept, the path's
// folders are made and the target opened before answering. If that fails, the peer gets a cancel
// rather than a refusal, a cancel-ack timer is armed and false returns. On success the receive
// window starts full at base 0 with a timeout of 200. Then the answer, 1 or 0, is sent without a
// user record and kReqFileAcceptAck is armed.
bool ConnectionManager::answerOffer(const Ptr& p, bool accept, const std::string& native, uint32_t now) {
    Connection& c = *p;
    const uint32_t offered = c.offeredSize;
    resetTransfer(c, now);
    c.state = kFileRequest;
    c.offerReceived = true;
    c.offeredSize = offered;
    c.fileMode = 0;
    c.fileFlag = accept;
    c.fileAccepted = accept;
    c.localPath = native;
    if (accept) {
        const bool folderReady = fs::makeDirPath(native);
        if (!folderReady || !c.target.open(native)) {
            sendPeer(c, wire::buildRecordOnly(wire::kCancelMsg, client_.ownRecord()));
            arm(c, kReqCancelAck, kRequestInterval, kRequestTries, now);
            return false;
        }
        c.timeout = 200;
        c.window = wire::kWindowSlots;
        c.base = 0;
        c.sinceAck = 0;
    }
    sendPeer(c, wire::buildFileAccept(nullptr, 0, accept ? 1 : 0));
    arm(c, kReqFileAcceptAck, kRequestInterval, kRequestTries, now);
    return true;
}

// Path checks run before the lock, and a refusal needs no path. A mapped path ending in '/' names
// a folder and is refused. Under the lock the offer must have come from the peer and still be
// waiting; an offer of our own, where sending is set, cannot be answered here.
bool ConnectionManager::udpFileAccept(int32_t i, bool accept, const char* savePath) {
    if (!client_.loggedIn()) return false;
    Ptr p = get(i);
    if (!p) return false;
    std::string native;
    if (accept) {
        if (!savePath || strnlen(savePath, kMaxPathText + 1) > kMaxPathText) return false;
        const auto mapped = settings_.paths.toNative(savePath, fs::moduleDir());
        if (!mapped || mapped->back() == '/') return false;
        native = *mapped;
    }
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed || c.state != kFileRequest || !c.offerReceived || c.sending) return false;
    return answerOffer(p, accept, native, clock_.nowMs());
}

// A mode-2 answer while this side is not sending is the service's reply to our get.
void ConnectionManager::onFileAccept(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    Connection& c = *p;
    const auto answer = wire::readFileAnswer(data, size);
    if (!answer) return;
    if (answer->mode == 2 && c.fileMode == 2 && !c.sending) {
        onClientGetAnswer(p, answer->answer, from, now);
        return;
    }
    // Only an offer or a put of ours can be answered.
    if (!c.sending || !c.fileFlag || answer->mode != c.fileMode || (c.state != kFileRequest && c.state != kTransfer)) {
        return;
    }
    const UserRecord own = client_.ownRecord();
    const uint32_t mode = answer->mode;
    const int32_t i = c.index;
    switch (answer->answer) {
        case 1: {
            // A repeated answer means our acknowledgement was lost: it is sent again, and
            // the host hears of the acceptance once.
            sendTo(c, from, wire::buildFileAcceptAck(own, mode, 1));
            if (c.state == kTransfer) return;
            disarm(c, now);
            raise([i](EventSink& e) { e.udpFileAccept(i, 1); });
            c.state = kTransfer;
            // The source is opened only now. If that fails, the host hears data complete, plus
            // ftpPutFile -2 for a put, and then ready.
            if (!c.source.open(c.localPath)) {
                const bool put = mode == 1;
                resetTransfer(c, now);
                raise([i, put](EventSink& e) {
                    e.udpDataComplete(i);
                    if (put) e.ftpPutFile(i, -2);
                    e.udpReady(i);
                });
                return;
            }
            c.total = blocksFor(c.size);
            c.base = 0;
            c.heartbeatRef = now;
            const int32_t total = c.total;
            raise([i, total](EventSink& e) { e.udpDataBegin(i, total); });
            sendBlock(p, 0, 0, now);
            break;
        }
        // Pending stops the request timer and tells the host 2. The offer stays in kFileRequest
        // until a later 1 or 0.
        case 2:
            if (c.state != kFileRequest) return;
            disarm(c, now);
            raise([i](EventSink& e) { e.udpFileAccept(i, 2); });
            break;
        // The refusal is acknowledged so the peer can stop waiting for that. The host then hears
        // ftpPutFile -2 for a put, or udpFileAccept 0 for an offer, and then ready.
        case 0:
            if (c.state != kFileRequest) return;
            disarm(c, now);
            sendTo(c, from, wire::buildFileAcceptAck(own, mode, 0));
            resetTransfer(c, now);
            raise([i, mode](EventSink& e) {
                if (mode == 1) e.ftpPutFile(i, -2);
                else e.udpFileAccept(i, 0);
                e.udpReady(i);
            });
            break;
        default: break;
    }
}

// Receiving side. A mode-2 acknowledgement on a service connection answers the service's own get
// answer.
void ConnectionManager::onFileAcceptAck(const Ptr& p, const uint8_t* data, size_t size, uint32_t now) {
    Connection& c = *p;
    const auto answer = wire::readFileAnswer(data, size);
    if (!answer) return;
    if (c.isService && answer->mode == 2) {
        onServiceAnswerAck(p, answer->mode, answer->answer, now);
        return;
    }
    if (c.sending || !c.offerReceived || answer->mode != c.fileMode) return;
    // Only an answer of ours still unacknowledged: a late copy of an earlier acknowledgement
    // must not end the offer the host is deciding on now.
    if (c.state != kFileRequest || c.requestKind != kReqFileAcceptAck || c.tries == 0) return;
    // An acknowledged acceptance moves on to waiting for block 0. Anything else, such as an
    // acknowledged refusal, ends the offer and reports ready.
    if (answer->answer == 1 && c.fileAccepted) {
        disarm(c, now);
        awaitFirstBlock(p, now);
        return;
    }
    disarm(c, now);
    resetTransfer(c, now);
    const int32_t i = c.index;
    raise([i](EventSink& e) { e.udpReady(i); });
}

// The total is not known until block 0 arrives, so udpDataBegin carries 0 here.
void ConnectionManager::awaitFirstBlock(const Ptr& p, uint32_t now) {
    Connection& c = *p;
    c.state = kAwaitFirstBlock;
    c.window = wire::kWindowSlots;
    c.heartbeatRef = now;
    c.ackTimer = now;
    // The sender may have given up meanwhile: waiting ends after the usual ten tries.
    arm(c, kReqFirstBlock, kRequestInterval, kRequestTries, now);
    const int32_t i = c.index;
    raise([i](EventSink& e) { e.udpDataBegin(i, 0); });
}

// Service side of a put (mode 1, the peer sends) and a get (mode 2, this side sends). Names are
// taken relative to currentFolder inside the published folder.
void ConnectionManager::onServiceFileReq(const Ptr& p, uint32_t mode, uint32_t size, const std::string& name,
                                         Endpoint from, uint32_t now) {
    Connection& c = *p;
    if (!c.isService) return;
    const UserRecord own = client_.ownRecord();
    auto answer = [&](uint32_t a) { sendTo(c, from, wire::buildFileAccept(&own, mode, a)); };
    // A resend of the request being prepared is answered again; anything else must find us idle.
    if (c.state == kFileRequest && c.fileMode == mode && c.remoteName == name) {
        answer(1);
        return;
    }
    if (name.empty() || fs::endsWithCp936Separator(name) || c.state != kIdle) {
        answer(0);
        return;
    }
    const fs::PublishedFolder& folder = *c.serviceFolder;
    const std::string path = c.currentFolder + name;
    if (mode == 1) {
        // The target is decided now: a folder or a link of that name is refused before any
        // data moves, and the file is made and renamed inside the folder opened here.
        auto destination = folder.destination(path);
        // The first reset frees the target before opening. The second drops whatever a failed open
        // left behind.
        resetTransfer(c, now);
        if (!destination || !c.target.open(std::move(destination->folder), destination->name)) {
            resetTransfer(c, now);
            answer(0);
            return;
        }
        // These fields make onFileAcceptAck treat this as an accepted received offer in mode 1.
        c.fileMode = 1;
        c.fileFlag = true;
        c.fileAccepted = true;
        c.offerReceived = true;
        c.offeredSize = size;
        c.remoteName = name;
        c.localPath.clear();
        c.state = kFileRequest;
        c.timeout = 200;
        c.window = wire::kWindowSlots;
        answer(1);
        arm(c, kReqFileAcceptAck, kRequestInterval, kRequestTries, now);
        return;
    }
    // The file that is checked is the one that is sent: the same descriptor.
    fs::UniqueFd file = folder.openFile(path);
    // startSending runs after the open, so a connection that is not idle still refuses even when
    // the file exists.
    if (!file || !startSending(c, kFileRequest, kFileData, true, now)) {
        answer(0);
        return;
    }
    const bool opened = c.source.adopt(std::move(file));
    const int64_t bytes = c.source.size();
    // Only sizes from 1 byte to 2^31-1 are sent, so the uint32 size and its block count fit. An
    // empty file is refused.
    if (!opened || bytes <= 0 || bytes >= (int64_t{1} << 31)) {
        resetTransfer(c, now);
        answer(0);
        return;
    }
    c.fileMode = 2;
    c.size = static_cast<uint32_t>(bytes);
    c.localPath.clear();
    c.remoteName = name;
    answer(1);
    arm(c, kReqFileAcceptAck, kRequestInterval, kRequestTries, now);
}

// The client's acknowledgement of our get answer. Answer 1 with an open source starts the transfer
// with block 0, and any other answer resets and reports ready.
void ConnectionManager::onServiceAnswerAck(const Ptr& p, uint32_t, uint32_t answer, uint32_t now) {
    Connection& c = *p;
    if (c.state != kFileRequest || !c.sending || c.fileMode != 2) return;
    disarm(c, now);
    const int32_t i = c.index;
    if (answer != 1 || !c.source.isOpen()) {
        resetTransfer(c, now);
        raise([i](EventSink& e) { e.udpReady(i); });
        return;
    }
    c.state = kTransfer;
    c.total = blocksFor(c.size);
    c.base = 0;
    c.heartbeatRef = now;
    const int32_t total = c.total;
    raise([i, total](EventSink& e) { e.udpDataBegin(i, total); });
    sendBlock(p, 0, 0, now);
}

// Client side of a get. Every answer that passes the state check stops the request timer, and 2
// (pending) then just leaves the request waiting.
void ConnectionManager::onClientGetAnswer(const Ptr& p, uint32_t answer, Endpoint from, uint32_t now) {
    Connection& c = *p;
    if (c.state != kFileRequest && c.state != kAwaitFirstBlock) return;
    disarm(c, now);
    const UserRecord own = client_.ownRecord();
    const int32_t i = c.index;
    if (answer == 2) return;
    if (answer != 1) {
        sendTo(c, from, wire::buildFileAcceptAck(own, 2, 0));
        resetTransfer(c, now);
        raise([i](EventSink& e) {
            e.ftpGetFile(i, -2);
            e.udpReady(i);
        });
        return;
    }
    // A repeated 1 while already waiting for block 0 means our acknowledgement was lost. It is
    // sent again without reopening the target.
    if (c.state == kAwaitFirstBlock) {
        sendTo(c, from, wire::buildFileAcceptAck(own, 2, 1));
        return;
    }
    // The local file is made only after the service accepts, so a refused get creates nothing on
    // disk.
    if (!fs::makeDirPath(c.localPath) || !c.target.open(c.localPath)) {
        sendTo(c, from, wire::buildFileAcceptAck(own, 2, 0));
        resetTransfer(c, now);
        raise([i](EventSink& e) {
            e.udpDataComplete(i);
            e.ftpGetFile(i, -2);
            e.udpReady(i);
        });
        return;
    }
    sendTo(c, from, wire::buildFileAcceptAck(own, 2, 1));
    awaitFirstBlock(p, now);
}

}  // namespace tarnlink
