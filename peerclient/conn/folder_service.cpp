// The folder service on a connection: one side publishes a folder, the other logs in and
// lists, changes, makes and removes folders, asks sizes, deletes files, and puts and gets
// files. Every path a peer sends is resolved inside the published folder, never outside it.
#include <algorithm>
#include <cstring>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/fs/cp936_path.h"
#include "peerclient/core/log_lines.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink {
namespace {

// Serves and uses a published folder over one connection. The serving side registers with
// ftpRegService and handles odd-typed requests in serveRequest. The using side logs in and then
// sends requests through sendServiceRequest, which rebuilds each one from the stored kind,
// lastRequestText and requestArgument so a timeout can resend it unchanged. An answer carries its
// request's type plus one and counts only while the matching kind is armed; it then disarms the
// timer and raises one host event. Listings come in chunks, each answer naming the next offset or
// -1. Put and get hand over to the file-offer code as modes 1 and 2.
constexpr uint32_t kRequestInterval = 500;
constexpr uint8_t kRequestTries = 10;
constexpr size_t kMaxPathText = 511;

// Links each request message type to its timer kind, used both when sending and when matching
// answers.
struct RequestKindOf {
    uint8_t type;
    uint32_t kind;
    bool folder;  // gets a trailing backslash
};
constexpr RequestKindOf kRequests[] = {
    {wire::kFtpListDirMsg, kReqFtpListDir, true},     {wire::kFtpChangeDirMsg, kReqFtpChangeDir, true},
    {wire::kFtpMakeDirMsg, kReqFtpMakeDir, true},     {wire::kFtpRemoveDirMsg, kReqFtpRemoveDir, true},
    {wire::kFtpFileSizeMsg, kReqFtpFileSize, false},  {wire::kFtpDeleteFileMsg, kReqFtpDeleteFile, false},
};

// Returns nullptr for any type outside the six-entry table, login among them.
const RequestKindOf* requestOfType(uint8_t type) {
    for (const auto& r : kRequests) {
        if (r.type == type) return &r;
    }
    return nullptr;
}
const RequestKindOf* requestOfKind(uint32_t kind) {
    for (const auto& r : kRequests) {
        if (r.kind == kind) return &r;
    }
    return nullptr;
}

// The current folder after a change request, before it is checked.
std::string changedFolder(const std::string& current, const std::string& request) {
    if (request.rfind("..\\", 0) != 0) return current + request;
    return fs::parentCp936Folder(current) + request.substr(3);
}

}  // namespace

// Registering twice returns true and keeps the first root. The first locked check skips disk work
// for a freed or already serving connection. The folder is made and opened with no lock held, so
// the state is checked again before the folder is stored.
bool ConnectionManager::ftpRegService(int32_t i, const char* root) {
    if (!client_.loggedIn() || !root || std::strlen(root) >= kMaxPathText) return false;
    Ptr p = get(i);
    if (!p) return false;
    if (!*root) return false;  // an empty root would publish the whole machine
    {
        std::lock_guard lock(p->mutex);
        if (p->freed) return false;
        if (p->isService) return true;
    }
    const auto native = settings_.paths.toNative(root, fs::moduleDir());
    if (!native) return false;
    // A missing root is created. The appended slash makes makeDirPath build the whole root, as it
    // is elsewhere given file paths for their folders.
    if (!fs::isDirectory(*native) && !fs::makeDirPath(*native + "/")) return false;
    auto folder = fs::PublishedFolder::open(*native);
    if (!folder) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return false;
    if (c.isService) return true;
    c.serviceFolder = std::move(folder);
    // Clients start at the root and must log in again before anything but login is served.
    c.currentFolder.clear();
    c.isService = true;
    c.serviceLogin = false;
    return true;
}

// Shared guard for client exports, where states below kIdle mean the connection is not yet
// established. The lock is released before returning, so each caller locks again and rechecks
// freed.
ConnectionManager::Ptr ConnectionManager::clientConnection(int32_t i, bool needsLogin, bool needsIdle) {
    if (!client_.loggedIn()) return nullptr;
    Ptr p = get(i);
    if (!p) return nullptr;
    std::lock_guard lock(p->mutex);
    if (p->freed || p->isService || p->state < kIdle) return nullptr;
    if (needsLogin && !p->serviceLogin) return nullptr;
    if (needsIdle && p->state != kIdle) return nullptr;
    return p;
}

// Login sends only the fixed service credential. A list sends its chunk offset from
// requestArgument, and the other kinds send the stored path.
void ConnectionManager::sendServiceRequest(Connection& c, uint32_t kind) {
    if (kind == kReqFtpLogin) {
        sendPeer(c, wire::buildFtpLogin(wire::kServiceCredential, wire::kServiceCredential));
    } else if (kind == kReqFtpListDir) {
        sendPeer(c, wire::buildListDir(static_cast<uint32_t>(c.requestArgument), c.lastRequestText));
    } else if (const RequestKindOf* r = requestOfKind(kind)) {
        sendPeer(c, wire::buildPathRequest(r->type, c.lastRequestText));
    }
}

// The connection must be idle. A call after a successful login returns true without sending
// anything.
bool ConnectionManager::ftpLogin(int32_t i, const char* user, const char* password) {
    Ptr p = clientConnection(i, false, true);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return false;
    if (c.serviceLogin) return true;
    // The wire carries the fixed service credential; the host's texts stay here.
    c.lastRequestText = user ? std::string(user).substr(0, kMaxPathText) : "";
    (void)password;
    sendServiceRequest(c, kReqFtpLogin);
    arm(c, kReqFtpLogin, kRequestInterval, kRequestTries, clock_.nowMs());
    return true;
}

// Folder-type paths gain a trailing backslash unless empty, so "a" and "a\\" ask the same thing. A
// list restarts at offset 0. No idle state is needed, so these requests may go out while a
// transfer runs.
bool ConnectionManager::ftpRequest(int32_t i, uint8_t type, const char* path) {
    const RequestKindOf* r = requestOfType(type);
    if (!r || !path || std::strlen(path) >= kMaxPathText) return false;
    Ptr p = clientConnection(i, true, false);
    if (!p) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    if (c.freed) return false;
    std::string text = path;
    if (r->folder && !text.empty() && !fs::endsWithCp936Separator(text)) text += '\\';
    c.lastRequestText = text;
    if (r->kind == kReqFtpListDir) c.requestArgument = 0;
    sendServiceRequest(c, r->kind);
    arm(c, r->kind, kRequestInterval, kRequestTries, clock_.nowMs());
    return true;
}

// A put is mode 1 with requestArgument 1. A path ending in a separator names a folder and is
// refused. startSending checks the state under the lock.
bool ConnectionManager::ftpPutFile(int32_t i, const char* localFile, const char* remoteFile) {
    if (!localFile || !remoteFile || fs::endsWithCp936Separator(localFile) || fs::endsWithCp936Separator(remoteFile)) {
        return false;
    }
    if (std::strlen(remoteFile) >= kMaxPathText) return false;
    Ptr p = clientConnection(i, true, true);
    if (!p) return false;
    const auto native = settings_.paths.toNative(localFile, fs::moduleDir());
    if (!native) return false;
    const int64_t size = fs::statFileSize(*native);
    if (size <= 0) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    const uint32_t now = clock_.nowMs();
    if (!startSending(c, kFileRequest, kFileData, true, now)) return false;
    c.fileMode = 1;
    c.size = static_cast<uint32_t>(size);
    c.localPath = *native;
    c.remoteName = remoteFile;
    c.requestArgument = 1;
    sendPeer(c, wire::buildFileReq(client_.ownRecord(), 1, c.size, c.remoteName));
    arm(c, kReqFileAccept, kRequestInterval, kRequestTries, now);
    return true;
}

// A get receives, so it skips startSending and sets its state by hand. The size stays 0 until data
// arrives, and the local file is created only in onClientGetAnswer.
bool ConnectionManager::ftpGetFile(int32_t i, const char* remoteFile, const char* localFile) {
    if (!localFile || !remoteFile || fs::endsWithCp936Separator(localFile) || fs::endsWithCp936Separator(remoteFile)) {
        return false;
    }
    if (std::strlen(remoteFile) >= kMaxPathText) return false;
    Ptr p = clientConnection(i, true, true);
    if (!p) return false;
    const auto native = settings_.paths.toNative(localFile, fs::moduleDir());
    if (!native) return false;
    std::lock_guard lock(p->mutex);
    Connection& c = *p;
    const uint32_t now = clock_.nowMs();
    if (c.freed || c.state != kIdle) return false;
    resetTransfer(c, now);
    disarm(c, now);
    c.state = kFileRequest;
    c.fileFlag = true;
    c.fileMode = 2;
    c.size = 0;
    c.offeredSize = 0;
    c.localPath = *native;
    c.remoteName = remoteFile;
    c.requestArgument = 2;
    c.timeout = 200;
    c.window = wire::kWindowSlots;
    sendPeer(c, wire::buildFileReq(client_.ownRecord(), 2, 0, c.remoteName));
    arm(c, kReqFileAccept, kRequestInterval, kRequestTries, now);
    return true;
}

// Parity also keeps each side to its role: only the service handles requests, and only a client
// handles answers.
void ConnectionManager::onServiceMsg(const Ptr& p, const uint8_t* data, size_t size, Endpoint from, uint32_t now) {
    const uint8_t type = data[0];
    // Requests have odd types, answers even ones.
    if (type % 2 == 1) {
        if (p->isService) serveRequest(p, type, data, size, from);
    } else if (!p->isService) {
        onServiceAnswer(p, type, data, size, now);
    }
}

void ConnectionManager::serveRequest(const Ptr& p, uint8_t type, const uint8_t* data, size_t size, Endpoint from) {
    Connection& c = *p;
    // A good login sends the user back to the root. The answer is 0, or -2 for a wrong credential.
    if (type == wire::kFtpLoginMsg) {
        const auto login = wire::readFtpLogin(data, size);
        if (!login) return;
        client_.log(log::kFtpLoginReceived);
        const bool ok = login->user == wire::kServiceCredential && login->password == wire::kServiceCredential;
        c.serviceLogin = ok;
        if (ok) c.currentFolder.clear();
        sendTo(c, from, wire::buildFtpLoginAck(ok ? 0 : -2));
        client_.log(log::kFtpLoginAckSent);
        return;
    }
    const fs::PublishedFolder& folder = *c.serviceFolder;
    if (type == wire::kFtpListDirMsg) {
        const auto req = wire::readListDir(data, size);
        if (!req) return;
        std::optional<std::string> listing;
        // Offset 0 builds a fresh listing and caches it. Later offsets reuse the cache while the
        // path still names a folder, so every chunk comes from one listing.
        if (req->start == 0) {
            listing = folder.listing(c.currentFolder + req->path);
            if (listing) c.listingCache = *listing;
        } else if (folder.examine(c.currentFolder + req->path).kind == fs::PublishedFolder::Kind::kFolder) {
            listing = c.listingCache;  // later chunks come from the listing the first one built
        }
        if (!listing) {
            sendTo(c, from, wire::buildListDirAck(-2, 0, -1, std::nullopt));
            return;
        }
        const std::string& cache = c.listingCache;
        // An offset past the end gets status 0, the total size, no chunk and next -1.
        if (req->start > cache.size()) {
            sendTo(c, from, wire::buildListDirAck(0, static_cast<uint32_t>(cache.size()), -1, std::nullopt));
            return;
        }
        // The longest piece from the start that ends after an entry and fits one chunk.
        const size_t limit = std::min<size_t>(cache.size(), req->start + wire::kMaxListChunk);
        const size_t end = fs::endAfterLastCp936Mark(cache, req->start, limit, "|*");
        const std::string chunk = cache.substr(req->start, end - req->start);
        // next is -1 when the listing is finished, or when no whole entry fits after start (end
        // equals start). The client therefore never asks for the same offset twice.
        const int32_t next = end < cache.size() && end > req->start ? static_cast<int32_t>(end) : -1;
        sendTo(c, from, wire::buildListDirAck(0, static_cast<uint32_t>(cache.size()), next, chunk));
        return;
    }
    const auto path = wire::readPathRequest(data, size);
    if (!path) return;
    // Each answer's type is its request's type plus one.
    const uint8_t answer = static_cast<uint8_t>(type + 1);
    if (type == wire::kFtpChangeDirMsg) {
        // The appended backslash keeps the current folder either empty or ending in a separator,
        // so later names can be joined to it directly. On failure the folder is unchanged, and the
        // answer carries the current folder either way.
        std::string changed = changedFolder(c.currentFolder, *path);
        if (!changed.empty() && !fs::endsWithCp936Separator(changed)) changed += '\\';
        int32_t status = -2;
        if (folder.examine(changed).kind == fs::PublishedFolder::Kind::kFolder) {
            c.currentFolder = changed;
            status = 0;
        }
        sendTo(c, from, wire::buildPathAnswer(answer, status, c.currentFolder));
        return;
    }
    const std::string full = c.currentFolder + *path;
    int32_t status = -2;
    switch (type) {
        case wire::kFtpMakeDirMsg: status = folder.makeFolder(full) ? 0 : -2; break;
        case wire::kFtpRemoveDirMsg: status = folder.removeFolder(full) ? 0 : -2; break;
        // A folder answers 0, a file its size, and anything else keeps -2.
        case wire::kFtpFileSizeMsg: {
            const auto entry = folder.examine(full);
            if (entry.kind == fs::PublishedFolder::Kind::kFolder) status = 0;
            // Sizes of 2 GiB and more do not fit the answer.
            if (entry.kind == fs::PublishedFolder::Kind::kFile) {
                status = entry.size < (int64_t{1} << 31) ? static_cast<int32_t>(entry.size) : -1;
            }
            break;
        }
        case wire::kFtpDeleteFileMsg: {
            const auto deleted = folder.deleteFile(full);
            // 0 when deleted, -3 when the delete failed, and -2 for any other result.
            status = deleted == fs::PublishedFolder::Deleted::kDeleted ? 0
                     : deleted == fs::PublishedFolder::Deleted::kFailed ? -3
                                                                       : -2;
            break;
        }
        default: return;
    }
    sendTo(c, from, wire::buildPathAnswer(answer, status, *path));
}

// Each answer counts only while its own request kind is armed, so late or stray copies are
// dropped.
void ConnectionManager::onServiceAnswer(const Ptr& p, uint8_t type, const uint8_t* data, size_t size, uint32_t now) {
    Connection& c = *p;
    const int32_t i = c.index;
    if (type == wire::kFtpLoginMsgAck) {
        const auto status = wire::readFtpLoginAck(data, size);
        if (!status || c.requestKind != kReqFtpLogin) return;
        disarm(c, now);
        // A repeated login acknowledgement after success only stops the timer, so the host hears
        // of the login once.
        if (c.serviceLogin) return;
        c.serviceLogin = true;
        const int32_t s = *status;
        raise([i, s](EventSink& e) { e.ftpLogined(i, s); });
        return;
    }
    if (!c.serviceLogin) return;
    if (type == wire::kFtpListDirMsgAck) {
        const auto answer = wire::readListDirAck(data, size);
        if (!answer || c.requestKind != kReqFtpListDir) return;
        disarm(c, now);
        // A chunk with a positive next asks for that offset at once and arms a new timer. Each
        // chunk reaches the host as its own event.
        if (answer->status == 0 && answer->next > 0) {
            c.requestArgument = answer->next;
            sendServiceRequest(c, kReqFtpListDir);
            arm(c, kReqFtpListDir, kRequestInterval, kRequestTries, now);
        }
        const int32_t s = answer->status;
        const std::string chunk = answer->chunk;
        raise([i, s, chunk](EventSink& e) { e.ftpListDir(i, s, chunk.c_str()); });
        return;
    }
    const auto answer = wire::readPathAnswer(data, size);
    // Subtracting one recovers the request type, which tells which kind must be armed.
    const RequestKindOf* r = requestOfType(static_cast<uint8_t>(type - 1));
    if (!answer || !r || c.requestKind != r->kind) return;
    disarm(c, now);
    const int32_t s = answer->status;
    const std::string path = answer->path;
    raise([i, s, path, type](EventSink& e) {
        switch (type) {
            case wire::kFtpChangeDirMsgAck: e.ftpChangeDir(i, s, path.c_str()); break;
            case wire::kFtpMakeDirMsgAck: e.ftpMakeDir(i, s, path.c_str()); break;
            case wire::kFtpRemoveDirMsgAck: e.ftpRemoveDir(i, s, path.c_str()); break;
            case wire::kFtpFileSizeMsgAck: e.ftpFileSize(i, s, path.c_str()); break;
            case wire::kFtpDeleteFileMsgAck: e.ftpDeleteFile(i, s, path.c_str()); break;
            default: break;
        }
    });
}

// On a resend the request is rebuilt from the stored fields. When the tries run out, the host
// hears -1 for that kind: list and change-folder with an empty path, the others with the path that
// was asked.
void ConnectionManager::onServiceTimeout(const Ptr& p, bool resend) {
    Connection& c = *p;
    if (resend) {
        sendServiceRequest(c, c.requestKind);
        return;
    }
    const int32_t i = c.index;
    const std::string path = c.lastRequestText;
    const uint32_t kind = c.requestKind;
    raise([i, path, kind](EventSink& e) {
        switch (kind) {
            case kReqFtpLogin: e.ftpLogined(i, -1); break;
            case kReqFtpListDir: e.ftpListDir(i, -1, ""); break;
            case kReqFtpChangeDir: e.ftpChangeDir(i, -1, ""); break;
            case kReqFtpMakeDir: e.ftpMakeDir(i, -1, path.c_str()); break;
            case kReqFtpRemoveDir: e.ftpRemoveDir(i, -1, path.c_str()); break;
            case kReqFtpFileSize: e.ftpFileSize(i, -1, path.c_str()); break;
            case kReqFtpDeleteFile: e.ftpDeleteFile(i, -1, path.c_str()); break;
            default: break;
        }
    });
}

}  // namespace tarnlink
