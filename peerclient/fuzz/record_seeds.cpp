// Writes seeds for the connection fuzzer: exchanges between alice and bob on the fuzzer's own
// pair, each recorded from a fresh pair as the steps of the datagrams alice's connection sent
// bob's, with the clock ticks between them.
// Usage: tarnlink_fuzz_seeds FOLDER, with TARNLINK_FUZZ_SCRATCH set as for the fuzzer.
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

class Recording {
public:
    Recording() {
        const ConnectionManager::Snapshot s = pair.alice->conns.snapshot(pair.aliceSlot);
        from = {kAlice, s.localPort};
        to = s.peerData;
        pair.net.clearLog();
    }

    void settle() {
        pair.settle();
        capture();
    }
    void tick() {
        capture();
        if (!steps.empty()) steps.back().control |= kTick;
        pair.tick(60);
        capture();
    }

    Pair pair;
    ConnectionManager& alice() { return pair.alice->conns; }
    int32_t slot() const { return pair.aliceSlot; }
    std::vector<Step> steps;

private:
    void capture() {
        const std::vector<test::Packet> log = pair.net.log();
        for (; seen_ < log.size(); ++seen_) {
            const test::Packet& p = log[seen_];
            if (p.from == from && p.to == to) steps.push_back({0, p.bytes});
        }
    }
    Endpoint from, to;
    size_t seen_ = 0;
};

bool write(const std::string& path, const std::vector<Step>& steps) {
    std::vector<uint8_t> bytes(steps.size() * (3 + wire::kMaxDatagram));
    bytes.resize(writeSteps(steps, bytes.data(), bytes.size()));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string source = folder + "/.seed-source";
    const std::string received = folder + "/.seed-received";
    if (FILE* f = std::fopen(source.c_str(), "wb")) {
        for (int i = 0; i < 3000; ++i) std::fputc('a' + i % 26, f);
        std::fclose(f);
    }
    const std::string longQuery = "select " + std::string(1100, 'q');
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
             r.alice().udpData(r.slot(), std::string(20000, 'c').data(), 20000, true);
             r.settle();
             r.alice().udpCancel(r.slot());
             r.settle();
         }},
        {"disconnect", [](Recording& r) { r.alice().udpDisconnect(r.slot()), r.settle(); }},
    };
    int failed = 0;
    for (const auto& e : exchanges) {
        Recording r;
        e.exchange(r);
        if (r.steps.empty() || !write(folder + "/recorded-" + e.name, r.steps)) {
            std::fprintf(stderr, "no seed recorded for %s\n", e.name);
            ++failed;
        }
    }
    ::unlink(source.c_str());
    ::unlink(received.c_str());
    return failed == 0 ? 0 : 1;
}
