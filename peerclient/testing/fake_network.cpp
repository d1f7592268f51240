/*
 * Simulates UDP between in-memory sockets. A Host opens a Socket and registers its raw pointer in
 * sockets_; the socket's destructor removes it again. sendTo hands the datagram to
 * FakeNetwork::send. That function applies drop rules, maps the sender through its NAT, filters
 * through the destination NAT, logs the packet and queues it on the target socket, whose receive()
 * waits on the socket's own condition variable. Late copies wait in late_ until deliverLate()
 * finds them due on their clock.
 */
#include "peerclient/testing/fake_network.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace tarnlink::test {

// out maps an inside endpoint (plus the destination, for symmetric NATs) to a public port. in maps
// that public port back to the inside endpoint, together with every remote endpoint it has
// contacted.
struct FakeNetwork::Nat {
    NatKind kind;
    uint32_t publicIp;
    // Each new mapping takes the next public port, starting at 20000.
    uint16_t nextPort = 20000;
    // (inside endpoint, destination for symmetric) -> public port
    std::map<std::tuple<uint32_t, uint16_t, uint32_t, uint16_t>, uint16_t> out;
    struct Mapping {
        Endpoint inside;
        std::set<std::pair<uint32_t, uint16_t>> contacted;
    };
    std::map<uint16_t, Mapping> in;
};

class FakeNetwork::Socket final : public DatagramSocket {
public:
    Socket(FakeNetwork& net, Endpoint at, uint32_t natIp) : net_(net), at_(at), natIp_(natIp) {}
    // Unregistering here means findSocket never returns a destroyed socket, and late copies for it
    // are discarded.
    ~Socket() override { net_.unregister(this); }

    bool sendTo(Endpoint to, const uint8_t* data, size_t size) override {
        net_.send(*this, to, data, size);
        // Always reports success, so a sender cannot tell a drop from a delivery.
        return true;
    }

    Received receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        std::unique_lock lock(mutex_);
        auto ready = [this] { return !queue_.empty() || woken_; };
        // A negative timeout waits until a datagram arrives or wake() is called.
        if (timeoutMs < 0) {
            cv_.wait(lock, ready);
        } else if (timeoutMs == 0) {
            // A poll: a timed wait that has already expired still sleeps for the timer slack.
            if (!ready()) return {};
        } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return {};
        }
        Received r;
        // A wake is reported only when no datagram is waiting. Queued datagrams are returned
        // first, and woken_ stays set until the queue drains.
        if (woken_ && queue_.empty()) {
            woken_ = false;
            r.status = Received::kWoken;
            return r;
        }
        auto [from, bytes] = std::move(queue_.front());
        queue_.pop_front();
        r.status = Received::kDatagram;
        // A datagram longer than capacity is cut short, and its remaining bytes are lost.
        r.size = std::min(capacity, bytes.size());
        std::copy_n(bytes.begin(), r.size, buffer);
        r.from = from;
        return r;
    }

    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }

    uint16_t localPort() const override { return at_.port; }
    Endpoint at() const { return at_; }
    uint32_t natIp() const { return natIp_; }

    void deliver(Endpoint from, std::vector<uint8_t> bytes) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(from, std::move(bytes));
        }
        cv_.notify_all();
    }

private:
    FakeNetwork& net_;
    Endpoint at_;
    uint32_t natIp_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<Endpoint, std::vector<uint8_t>>> queue_;
    bool woken_ = false;
};

// open ignores the requested local address. Port 0 takes the network-wide counter, which starts at
// 40000. A port already bound on this host gives nullptr.
struct FakeNetwork::Host final : DatagramTransport {
    FakeNetwork* net;
    uint32_t ip;
    uint32_t natIp;
    std::shared_ptr<DatagramSocket> open(uint32_t, uint16_t port) override {
        std::lock_guard lock(net->mutex_);
        if (port == 0) port = net->nextPort_++;
        for (Socket* s : net->sockets_) {
            if (s->at() == Endpoint{ip, port}) return nullptr;
        }
        auto socket = std::make_shared<Socket>(*net, Endpoint{ip, port}, natIp);
        net->sockets_.push_back(socket.get());
        return socket;
    }
};

FakeNetwork::FakeNetwork() = default;
FakeNetwork::~FakeNetwork() = default;

// The first call for an ip fixes its NAT address. Later calls return the same host and ignore
// natPublicIp.
DatagramTransport& FakeNetwork::host(uint32_t ip, uint32_t natPublicIp) {
    std::lock_guard lock(mutex_);
    auto& h = hosts_[ip];
    if (!h) {
        h = std::make_unique<Host>();
        h->net = this;
        h->ip = ip;
        h->natIp = natPublicIp;
    }
    return *h;
}

// Adding a NAT at an address that already has one replaces it and discards its mappings.
void FakeNetwork::addNat(uint32_t publicIp, NatKind kind) {
    std::lock_guard lock(mutex_);
    auto nat = std::make_unique<Nat>();
    nat->kind = kind;
    nat->publicIp = publicIp;
    nats_[publicIp] = std::move(nat);
}

void FakeNetwork::dropWhen(std::function<bool(const Packet&)> rule) {
    std::lock_guard lock(mutex_);
    dropRules_.push_back(std::move(rule));
}

void FakeNetwork::clearDropRules() {
    std::lock_guard lock(mutex_);
    dropRules_.clear();
}

void FakeNetwork::duplicateLate(std::function<bool(const Packet&)> rule, Clock& clock, uint32_t delayMs) {
    std::lock_guard lock(mutex_);
    lateRules_.push_back({std::move(rule), &clock, delayMs});
}

bool FakeNetwork::deliverLate() {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (auto it = late_.begin(); it != late_.end();) {
        // The signed difference copes with clock wrap. For example, with due 0x10 and now
        // 0xFFFFFFF0 the difference is -32, so the copy is not due yet.
        if (static_cast<int32_t>(it->clock->nowMs() - it->due) < 0) {
            ++it;
            continue;
        }
        // A socket closed meanwhile gets nothing.
        if (Socket* target = findSocket(it->target)) {
            target->deliver(it->seenFrom, std::move(it->bytes));
            any = true;
        }
        it = late_.erase(it);
    }
    return any;
}

std::vector<Packet> FakeNetwork::log() {
    std::lock_guard lock(mutex_);
    return log_;
}

void FakeNetwork::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Matches the sender's inside ip and the first payload byte. Empty datagrams never match.
std::vector<Packet> FakeNetwork::sentBy(uint32_t fromIp, uint8_t type) {
    std::vector<Packet> out;
    for (const Packet& p : log()) {
        if (p.from.ip == fromIp && !p.bytes.empty() && p.bytes[0] == type) out.push_back(p);
    }
    return out;
}

// The caller must hold mutex_.
FakeNetwork::Socket* FakeNetwork::findSocket(Endpoint at) {
    for (Socket* s : sockets_) {
        if (s->at() == at) return s;
    }
    return nullptr;
}

void FakeNetwork::unregister(Socket* socket) {
    std::lock_guard lock(mutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
}

void FakeNetwork::send(Socket& source, Endpoint to, const uint8_t* data, size_t size) {
    Packet packet{source.at(), to, std::vector<uint8_t>(data, data + size)};
    Socket* target = nullptr;
    Endpoint seenFrom = source.at();
    std::unique_lock lock(mutex_);
    bool dropped = false;
    // Once one rule drops the packet, the later rules are not called.
    for (auto& rule : dropRules_) dropped = dropped || rule(packet);
    const uint32_t sourceNat = source.natIp();
    Host* destHost = hosts_.count(to.ip) ? hosts_[to.ip].get() : nullptr;
    // True when the destination host sits behind the same NAT address as the sender. Such traffic
    // is neither translated nor filtered.
    const bool sameLan = destHost && destHost->natIp == sourceNat;
    // nats_.at throws std::out_of_range unless addNat was called for the sender's NAT address.
    if (!dropped && sourceNat != 0 && !sameLan) {
        Nat& nat = *nats_.at(sourceNat);
        const bool perDestination = nat.kind == NatKind::kSymmetric;
        // With a cone NAT, the key (inside ip, port, 0, 0) reuses one public port for every
        // destination. A symmetric NAT puts the destination into the key, so each new destination
        // gets a fresh port.
        auto key = std::make_tuple(source.at().ip, source.at().port, perDestination ? to.ip : 0u,
                                   perDestination ? to.port : uint16_t{0});
        auto it = nat.out.find(key);
        if (it == nat.out.end()) {
            const uint16_t port = nat.nextPort++;
            it = nat.out.emplace(key, port).first;
            nat.in[port].inside = source.at();
        }
        // The destination is recorded even on an existing mapping. Replies from it then pass the
        // filter below.
        nat.in[it->second].contacted.insert({to.ip, to.port});
        seenFrom = {nat.publicIp, it->second};
    }
    if (!dropped) {
        if (nats_.count(to.ip)) {
            Nat& nat = *nats_[to.ip];
            auto mapping = nat.in.find(to.port);
            if (mapping != nat.in.end()) {
                // Port-restricted and symmetric NATs filter the same way: only endpoints that were
                // contacted through that port get in.
                const bool allowed = nat.kind == NatKind::kFullCone ||
                                     mapping->second.contacted.count({seenFrom.ip, seenFrom.port}) > 0;
                if (allowed) target = findSocket(mapping->second.inside);
            }
        } else if (destHost && (destHost->natIp == 0 || sameLan)) {
            target = findSocket(to);
        }
    }
    packet.delivered = target != nullptr;
    if (target) {
        // Only the first matching late rule queues a copy. The bytes are copied before the
        // original is moved out below.
        for (const LateRule& r : lateRules_) {
            if (!r.rule(packet)) continue;
            late_.push_back({target->at(), seenFrom, packet.bytes, r.clock, r.clock->nowMs() + r.delayMs});
            break;
        }
    }
    // Dropped and undeliverable datagrams are logged too, with delivered false.
    log_.push_back(packet);
    // Delivery happens while mutex_ is held, so the lock order is always network first, then
    // socket.
    if (target) target->deliver(seenFrom, std::move(packet.bytes));
}

}  // namespace tarnlink::test
