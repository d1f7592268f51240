// Writes seeds for the fuzz targets: exchanges between alice and bob on the fuzzers' own
// pair, each recorded from a fresh pair as steps with the clock ticks between them. For the
// connection target, the datagrams alice's connection sent bob's; for the signalling target,
// those that reached bob's signalling socket from alice or the server, after a first step
// that has bob act when the exchange starts with him.
// Usage: tarnlink_fuzz_seeds CONNECTION_FOLDER SIGNALLING_FOLDER, with TARNLINK_FUZZ_SCRATCH
// set as for the fuzzers.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "peerclient/fuzz/datagram_steps.h"
#include "peerclient/fuzz/fuzz_pair.h"
#include "peerclient/wire/service_messages.h"

using namespace tarnlink;
using namespace tarnlink::fuzz;

namespace {

// The signalling target's control bits for bob's own acts (signalling_fuzzer.cpp).
constexpr uint8_t kSignallingFromServer = 1;
// The act bits have the same values as in the signalling target, which performs the same acts when
// it replays a step carrying them.
constexpr uint8_t kBobTexts = 4;
constexpr uint8_t kBobConnects = 8;
constexpr uint8_t kBobLists = 16;

// Chooses whose incoming datagrams a recording keeps: those sent from alice's connection port to
// bob's data endpoint, or any sent to bob's signalling socket.
enum class Target { kConnection, kSignalling };

// Runs one exchange on a freshly built pair and turns the matching packets of the fake network's
// log into seed steps, in the order they were sent.
class Recording {
public:
    // The log is cleared after the pair is built, so the setup traffic of login and connection is
    // left out and seen_ starting at zero lines up with the fresh log.
    explicit Recording(Target target) : target_(target) {
        if (target == Target::kConnection) {
            const ConnectionManager::Snapshot s = pair.alice->conns.snapshot(pair.aliceSlot);
            from = {kAlice, s.localPort};
            to = s.peerData;
        } else {
            to = {kBob, pair.bob->client.signallingPort()};
        }
        pair.net.clearLog();
    }

    void settle() {
        pair.settle();
        capture();
    }
    // Packets sent before the tick are captured first so the tick bit lands on the last of them.
    // The replay then advances the clock by the same 60 ms after that step, rather than settling.
    // A tick taken before any step exists is not recorded.
    void tick() {
        capture();
        if (!steps.empty()) steps.back().control |= kTick;
        pair.tick(60);
        capture();
    }

    // bob acts first (the signalling target repeats it in the seed's first step).
    void bobActs(uint8_t control) {
        // The step has no datagram, so the replay dispatches zero bytes from source index 0
        // (alice's signalling socket) and then performs these acts.
        steps.push_back({control, {}});
        // The arguments match the signalling fuzzer's, so live recording and replay produce the
        // same traffic.
        if (control & kBobTexts) pair.bob->client.sendText("alice", "x", 1);
        if (control & kBobConnects) pair.bob->conns.udpConnect("alice");
        if (control & kBobLists) pair.bob->client.getUserList(true);
    }

    Pair pair;
    ConnectionManager& alice() { return pair.alice->conns; }
    int32_t slot() const { return pair.aliceSlot; }
    std::vector<Step> steps;

private:
    // Scans only the log entries past seen_, so calling it repeatedly records each packet once.
    void capture() {
        const std::vector<test::Packet> log = pair.net.log();
        for (; seen_ < log.size(); ++seen_) {
            const test::Packet& p = log[seen_];
            if (p.to != to) continue;
            if (target_ == Target::kConnection && p.from == from) steps.push_back({0, p.bytes});
            if (target_ == Target::kSignalling) {
                // Only the server bit is set; every other sender, stranger included, replays as
                // alice's signalling socket.
                steps.push_back({p.from.ip == kServer ? kSignallingFromServer : uint8_t{0}, p.bytes});
            }
        }
    }
    Target target_;
    Endpoint from, to;
    // Number of log entries already examined.
    size_t seen_ = 0;
};

bool write(const std::string& path, const std::vector<Step>& steps) {
    // Reserves room for every step at its largest, counting 3 bytes of overhead per step plus a
    // maximum datagram. The buffer is then cut to the size writeSteps reports.
    std::vector<uint8_t> bytes(steps.size() * (3 + wire::kMaxDatagram));
    bytes.resize(writeSteps(steps, bytes.data(), bytes.size()));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Fails if the file cannot be opened, the write is short, or closing reports an error.
    return std::fclose(f) == 0 && written;
}

}  // namespace

// Exchanges that reach bob's signalling socket.
int recordSignalling(const std::string& folder) {
    const struct {
        const char* name;
        std::function<void(Recording&)> exchange;
    } exchanges[] = {
        {"texts",
         [](Recording& r) {
             r.bobActs(kBobTexts);
             r.pair.alice->client.sendText("bob", "hello", 5);
             r.pair.alice->client.sendData("bob", "\x01\x02", 2);
             r.settle();
         }},
        {"alice-connects", [](Recording& r) { r.alice().udpConnect("bob"), r.tick(), r.tick(); }},
        {"bob-connects", [](Recording& r) { r.bobActs(kBobConnects), r.tick(), r.tick(); }},
        {"list", [](Recording& r) { r.bobActs(kBobLists), r.settle(); }},
        {"presence",
         [](Recording& r) {
             r.pair.alice->client.logout();
             r.pair.alice->client.login("198.51.100.1", "", "", "alice");
             r.settle();
         }},
    };
    int failed = 0;
    for (const auto& e : exchanges) {
        // Each exchange gets its own pair, so no exchange sees state left over by another.
        Recording r(Target::kSignalling);
        e.exchange(r);
        // Fewer than two steps counts as a failure. For example, an exchange that opens with
        // bobActs needs at least one captured datagram after that act step.
        if (r.steps.size() < 2 || !write(folder + "/recorded-" + e.name, r.steps)) {
            std::fprintf(stderr, "no signalling seed recorded for %s\n", e.name);
            ++failed;
        }
    }
    // Returns how many exchanges produced no seed.
    return failed;
}

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, not with the failure status 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONNECTION_FOLDER SIGNALLING_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The dot-prefixed scratch files sit in the connection folder: one is the file alice offers
    // and uploads, the other is where her download goes.
    const std::string source = folder + "/.seed-source";
    const std::string received = folder + "/.seed-received";
    if (FILE* f = std::fopen(source.c_str(), "wb")) {
        // The source file is 3000 bytes cycling through 'a' to 'z'.
        for (int i = 0; i < 3000; ++i) std::fputc('a' + i % 26, f);
        std::fclose(f);
    }
    // The query is 7 + 1100 = 1107 bytes, longer than one 1024-byte datagram.
    const std::string longQuery = "select " + std::string(1100, 'q');
    // Logs alice into bob's file service and settles before the request that follows.
    auto login = [](Recording& r) {
        r.alice().ftpLogin(r.slot(), "u", "p");
        r.settle();
    };
    const struct {
        const char* name;
        std::function<void(Recording&)> exchange;
    } exchanges[] = {
        {"memory", [](Recording& r) { r.alice().udpData(r.slot(), std::string(3000, 'm').data(), 3000, true), r.settle(); }},
        {"memory-unreliable",
         [](Recording& r) {
             r.alice().udpData(r.slot(), std::string(3000, 'u').data(), 3000, false);
             // Five 60 ms ticks follow instead of a settle, each marking the last datagram
             // captured before it.
             for (int k = 0; k < 5; ++k) r.tick();
         }},
        {"file-offer", [&](Recording& r) { r.alice().udpFile(r.slot(), source.c_str(), "offer.bin"), r.settle(); }},
        {"folder-requests",
         [&](Recording& r) {
             login(r);
             r.alice().ftpRequest(r.slot(), wire::kFtpListDirMsg, "");
             r.alice().ftpRequest(r.slot(), wire::kFtpChangeDirMsg, "mid");
             r.alice().ftpRequest(r.slot(), wire::kFtpMakeDirMsg, "new");
             r.alice().ftpRequest(r.slot(), wire::kFtpFileSizeMsg, "\x96\x7C.txt");
             r.alice().ftpRequest(r.slot(), wire::kFtpRemoveDirMsg, "new");
             r.alice().ftpRequest(r.slot(), wire::kFtpDeleteFileMsg, "secret.txt");
             r.settle();
         }},
        {"put", [&](Recording& r) { login(r), r.alice().ftpPutFile(r.slot(), source.c_str(), "up.bin"), r.settle(); }},
        {"get", [&](Recording& r) { login(r), r.alice().ftpGetFile(r.slot(), "\x96\x7C.txt", received.c_str()), r.settle(); }},
        {"sql", [&](Recording& r) { login(r), r.alice().sqlQuery(r.slot(), 1, 0, 0, "select 1", 8), r.settle(); }},
        {"sql-long",
         [&](Recording& r) {
             login(r);
             r.alice().sqlQuery(r.slot(), 2, 0, 0, longQuery.data(), static_cast<int32_t>(longQuery.size()));
             r.settle();
         }},
        {"cancel",
         [](Recording& r) {
             // bob's acknowledgements are held back, so the transfer is still running.
             r.pair.net.dropWhen([](const test::Packet& p) { return p.from.ip == kBob && p.bytes[0] == wire::kDataAckMsg; });
             // With the acknowledgements dropped, the 20000-byte transfer cannot complete, so the
             // cancel below reaches bob mid-transfer.
             r.alice().udpData(r.slot(), std::string(20000, 'c').data(), 20000, true);
             r.settle();
             r.alice().udpCancel(r.slot());
             r.settle();
         }},
        {"disconnect", [](Recording& r) { r.alice().udpDisconnect(r.slot()), r.settle(); }},
    };
    // Signalling seeds are recorded first, and their failures count toward the exit status.
    int failed = recordSignalling(argv[2]);
    for (const auto& e : exchanges) {
        Recording r(Target::kConnection);
        e.exchange(r);
        // A connection seed only needs at least one step.
        if (r.steps.empty() || !write(folder + "/recorded-" + e.name, r.steps)) {
            std::fprintf(stderr, "no seed recorded for %s\n", e.name);
            ++failed;
        }
    }
    ::unlink(source.c_str());
    ::unlink(received.c_str());
    // Exits 1 if any exchange in either folder recorded nothing or failed to write.
    return failed == 0 ? 0 : 1;
}
