/*
 * Runs a small rendezvous server for tests. Datagrams arrive through the thread from start() or
 * one at a time through pump(). handle() checks the minimum length, applies drop counters and
 * counts each type, then answers logins, user lists, logouts, heartbeats, hole relays, reverse
 * holes and public-address requests. User records are 88-byte copies of the login payload with
 * server-filled fields. All state is guarded by mutex_, and every reply goes through send(), which
 * can refuse non-loopback destinations.
 */
#include "peerclient/testing/rendezvous_server.h"

#include <chrono>
#include <cstring>

namespace tarnlink::test {
namespace {

// Byte handling of its own, from the layouts: little-endian integers, IPv4 as stored.
void le32(uint8_t* p, uint32_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
    p[3] = (v >> 24) & 0xff;
}
int32_t readLe32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }
// Reads at most 19 bytes, stopping at the first NUL.
std::string field20(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), strnlen((const char*)p, 19)); }

// The minimum datagram size for each type byte below 18. Types from 18 upward are not
// length-checked.
constexpr size_t kMinimum[18] = {1, 129, 93, 89, 1, 96, 111, 90, 91, 89, 89, 1, 7, 89, 89, 5, 1, 110};

}  // namespace

RendezvousServer::RendezvousServer(std::shared_ptr<DatagramSocket> socket) : socket_(std::move(socket)) {}

RendezvousServer::~RendezvousServer() { stop(); }

void RendezvousServer::start() {
    // The thread blocks until a datagram arrives or wake() is called, then rechecks the stop flag
    // before handling anything.
    thread_ = std::thread([this] {
        uint8_t buffer[1024];
        while (!stop_.load()) {
            Received r = socket_->receive(buffer, sizeof buffer, -1);
            if (stop_.load()) break;
            if (r.status == Received::kDatagram) handle(buffer, r.size, r.from);
        }
    });
}

// The flag is set before the wake, so the woken thread sees it. A second call only sets the flag
// and wakes the socket again.
void RendezvousServer::stop() {
    stop_.store(true);
    socket_->wake();
    if (thread_.joinable()) thread_.join();
}

// Handles at most one waiting datagram without blocking, for tests that run no thread.
bool RendezvousServer::pump() {
    uint8_t buffer[1024];
    Received r = socket_->receive(buffer, sizeof buffer, 0);
    if (r.status != Received::kDatagram) return false;
    handle(buffer, r.size, r.from);
    return true;
}

void RendezvousServer::refuse(const std::string& name, int32_t code) {
    std::lock_guard lock(mutex_);
    refusals_[name] = code;
}

// A negative count drops every datagram of that type. A positive one drops that many, and 0 drops
// none. Each call replaces the previous count.
void RendezvousServer::dropIncoming(uint8_t type, int count) {
    std::lock_guard lock(mutex_);
    drops_[type] = count;
}

int RendezvousServer::receivedCount(uint8_t type) {
    std::lock_guard lock(mutex_);
    return counts_[type];
}

// Arrivals from before the call count toward `count`.
bool RendezvousServer::waitForReceived(uint8_t type, int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return counts_[type] >= count; });
}

std::vector<std::string> RendezvousServer::onlineNames() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const User& u : users_) names.push_back(u.name);
    return names;
}

void RendezvousServer::send(Endpoint to, const uint8_t* data, size_t size) {
    // The low byte of to.ip is compared with 127.
    const uint8_t firstByte = static_cast<uint8_t>(to.ip & 0xff);
    if (requireLoopback_.load() && firstByte != 127) {
        // Refused sends are only counted, never transmitted.
        refusedDestinations_.fetch_add(1);
        return;
    }
    socket_->sendTo(to, data, size);
}

// The reply is the type byte followed by the 88-byte record of `about`, sent to `to`.
void RendezvousServer::sendRecordMessage(uint8_t type, const User& about, const User& to) {
    uint8_t out[89];
    out[0] = type;
    std::memcpy(out + 1, about.record, 88);
    send(to.endpoint, out, sizeof out);
}

RendezvousServer::User* RendezvousServer::findUser(int32_t group, const std::string& name) {
    for (User& u : users_) {
        if (u.group == group && u.name == name) return &u;
    }
    return nullptr;
}

// Returns the first user with that name in any group.
RendezvousServer::User* RendezvousServer::findByName(const std::string& name) {
    for (User& u : users_) {
        if (u.name == name) return &u;
    }
    return nullptr;
}

void RendezvousServer::pushReLogin(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (User* u = findByName(name)) {
        // A reply of the single type byte 0.
        const uint8_t out[1] = {0};
        send(u->endpoint, out, 1);
    }
}

void RendezvousServer::pushSelfOffline(const std::string& name, int32_t code) {
    std::lock_guard lock(mutex_);
    if (User* u = findByName(name)) {
        uint8_t out[5] = {15};
        le32(out + 1, static_cast<uint32_t>(code));
        send(u->endpoint, out, 5);
    }
}

void RendezvousServer::handle(const uint8_t* data, size_t size, Endpoint from) {
    // Length checks come before locking and counting, so short datagrams leave no trace.
    if (size == 0) return;
    const uint8_t type = data[0];
    if (type < 18 && size < kMinimum[type]) return;
    std::lock_guard lock(mutex_);
    auto drop = drops_.find(type);
    // Dropped datagrams are not counted and do not wake waitForReceived.
    if (drop != drops_.end() && drop->second != 0) {
        if (drop->second > 0) --drop->second;
        return;
    }
    // Counting happens before the silent check, so an unanswered login still counts.
    ++counts_[type];
    cv_.notify_all();
    switch (type) {
        case 1: {  // LoginMsg
            const std::string name = field20(data + 1);
            // While silent, a login gets no reply and adds no user.
            if (silent_.load()) return;
            uint8_t out[93] = {2};
            std::memcpy(out + 1, data + 1, 88);
            auto refused = refusals_.find(name);
            // A refused name gets a reply carrying its code at 89, and no user is added.
            if (refused != refusals_.end()) {
                le32(out + 89, static_cast<uint32_t>(refused->second));
                send(from, out, sizeof out);
                return;
            }
            User user{name, group_.load(), {}, from};
            uint8_t* rec = user.record;
            std::memcpy(rec, data + 1, 88);
            // Bytes 20 and 24 get a server value and the group. The address count at 28 is clamped
            // to 0 to 4, and the observed endpoint is written as the next 8-byte slot, with the
            // port at +0 and the ip at +4.
            le32(rec + 20, static_cast<uint32_t>(nextServerValue_++));
            le32(rec + 24, static_cast<uint32_t>(user.group));
            int32_t count = readLe32(rec + 28);
            count = count < 0 ? 0 : (count > 4 ? 4 : count);
            // Zeroes the unused slots and the 16 trailing bytes, always up to byte 88. For
            // example, count 2 clears from 48 for 8*3 + 16 = 40 bytes.
            std::memset(rec + 32 + 8 * count, 0, 8 * (5 - count) + 16);
            rec[32 + 8 * count] = from.port & 0xff;
            rec[33 + 8 * count] = from.port >> 8;
            std::memcpy(rec + 36 + 8 * count, &from.ip, 4);
            le32(rec + 28, static_cast<uint32_t>(count + 1));
            std::memcpy(out + 1, rec, 88);
            le32(out + 89, static_cast<uint32_t>(loginResult_.load()));
            // A login with an existing name, in any group, replaces that user.
            for (auto it = users_.begin(); it != users_.end(); ++it) {
                if (it->name == name) {
                    users_.erase(it);
                    break;
                }
            }
            // The login reply goes first, then type-13 announcements to the others in the same
            // group. The new user is added afterwards, so it is not told about itself.
            send(from, out, sizeof out);
            for (const User& other : users_) {
                if (other.group == user.group) sendRecordMessage(13, user, other);
            }
            users_.push_back(user);
            return;
        }
        case 3: {  // UserListMsg
            const std::string name = field20(data + 1);
            const int32_t group = readLe32(data + 25);
            for (const User& u : users_) {
                // Lists every user of the requested group except the requester's own name. A
                // type-4 byte ends the list.
                if (u.group == group && u.name != name) {
                    uint8_t out[89] = {3};
                    std::memcpy(out + 1, u.record, 88);
                    send(from, out, sizeof out);
                }
            }
            const uint8_t end[1] = {4};
            send(from, end, 1);
            return;
        }
        case 9: {  // LogoutMsg
            const std::string name = field20(data + 1);
            const int32_t group = readLe32(data + 25);
            User* u = findUser(group, name);
            if (!u) return;
            // A copy is taken because erasing invalidates u. The other group members then get a
            // type-14 record message.
            const User gone = *u;
            users_.erase(users_.begin() + (u - users_.data()));
            for (const User& other : users_) {
                if (other.group == gone.group) sendRecordMessage(14, gone, other);
            }
            return;
        }
        case 10: {  // HeartbeatMsg
            if (muteHeartbeats_.load()) return;
            const uint8_t out[1] = {16};
            // The reply is the single type byte 16, unless heartbeats are muted.
            send(from, out, 1);
            return;
        }
        case 6: {  // HoleMsg: relay to the target named at 91, unchanged
            User* target = findUser(readLe32(data + 25), field20(data + 91));
            // The first 111 bytes are relayed unchanged to the named user in the group read at 25.
            if (target) send(target->endpoint, data, 111);
            return;
        }
        case 17: {  // ReverseHoleMsg: to the user named at 90
            User* target = findUser(readLe32(data + 25), field20(data + 90));
            if (!target) return;
            uint8_t out[110];
            std::memcpy(out, data, 110);
            // With rewriting on, the sender's 20-byte name at 1 overwrites the name field at 90.
            if (rewriteReverse_.load()) std::memcpy(out + 90, data + 1, 20);
            send(target->endpoint, out, sizeof out);
            return;
        }
        case 11: {  // PublicAddrReqMsg
            uint8_t out[7] = {12};
            // Type 12 carries the sender's observed ip as stored, then its port, low byte first.
            std::memcpy(out + 1, &from.ip, 4);
            out[5] = from.port & 0xff;
            out[6] = from.port >> 8;
            send(from, out, sizeof out);
            return;
        }
        // Other types are counted but get no answer.
        default: return;
    }
}

}  // namespace tarnlink::test
