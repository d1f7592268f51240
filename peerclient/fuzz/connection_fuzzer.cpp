// libFuzzer target over the connection-message dispatcher: two clients on the fake network
// finish a handshake, then one side's connection (publishing a scratch folder) receives a
// sequence of datagrams from its peer's address, the server's or a stranger's, mixed with
// transfers, cancels and clock ticks.
// The scratch folder holds symbolic links to a folder beside it and CP936 names whose trail
// bytes are "\\" and "|"; that folder beside it must never change.
// Input: repeated [u8 control][u16 length][length bytes].
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <memory>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/testing/fake_clock.h"
#include "peerclient/testing/fake_network.h"
#include "peerclient/testing/rendezvous_server.h"

using namespace tarnlink;

namespace {

class Sink final : public EventSink {
public:
    bool wantsConnectRequests() const override { return false; }
};

constexpr uint32_t kServer = ipv4(198, 51, 100, 1);
constexpr uint32_t kA = ipv4(198, 51, 100, 2);
constexpr uint32_t kB = ipv4(198, 51, 100, 3);
constexpr uint32_t kStranger = ipv4(198, 51, 100, 9);

struct Side {
    explicit Side(test::FakeNetwork& net, test::FakeClock& clock, uint32_t ip)
        : addresses({ip}),
          env{&clock, &net.host(ip), &addresses, &sink, ThreadMode::kManual},
          client(env),
          conns(client, env) {}
    FixedAddresses addresses;
    Sink sink;
    ClientEnvironment env;
    P2PClient client;
    ConnectionManager conns;
};

// The published scratch folder (fuzz.sh makes it; none: requests are refused) and the
// folder beside it that its links lead to.
struct Scratch {
    std::string root;
    std::string outside;
};

const Scratch& scratch() {
    static const Scratch s = [] {
        const char* folder = std::getenv("TARNLINK_FUZZ_SCRATCH");
        const std::string root = folder && *folder ? folder : "/nonexistent";
        return Scratch{root, root + "-outside"};
    }();
    return s;
}

// Puts back what an earlier input removed; errors (already there) do not matter.
void populate(const Scratch& s) {
    if (::access(s.root.c_str(), F_OK) != 0) return;
    ::mkdir(s.outside.c_str(), 0755);
    ::mkdir((s.outside + "/sub").c_str(), 0755);
    if (FILE* f = std::fopen((s.outside + "/secret.txt").c_str(), "wx")) {
        std::fputs("secret", f);
        std::fclose(f);
    }
    ::symlink(s.outside.c_str(), (s.root + "/out").c_str());
    ::symlink((s.outside + "/secret.txt").c_str(), (s.root + "/secret.txt").c_str());
    ::mkdir((s.root + "/mid").c_str(), 0755);
    ::symlink(s.outside.c_str(), (s.root + "/mid/deep").c_str());
    ::mkdir((s.root + "/\xE6\xB7\xBA").c_str(), 0755);  // 淺, 9C 5C in CP936
    if (FILE* f = std::fopen((s.root + "/\xE6\x9D\xB1.txt").c_str(), "a")) {  // 東, 96 7C
        std::fputs("east", f);
        std::fclose(f);
    }
}

// Aborts (a finding) when anything beside the published folder changed.
void checkOutside(const Scratch& s) {
    if (::access(s.root.c_str(), F_OK) != 0) return;
    struct stat st {};
    const bool secret = ::lstat((s.outside + "/secret.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 6;
    const bool sub = ::lstat((s.outside + "/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink == 2;
    int entries = 0;
    if (DIR* dir = ::opendir(s.outside.c_str())) {
        while (const dirent* e = ::readdir(dir)) entries += e->d_name[0] != '.';
        ::closedir(dir);
    }
    if (!secret || !sub || entries != 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test::FakeClock clock(0xFFFFFF00u);
    test::FakeNetwork net;
    test::RendezvousServer server(net.host(kServer).open(0, 4096));
    auto a = std::make_unique<Side>(net, clock, kA);
    auto b = std::make_unique<Side>(net, clock, kB);
    auto settle = [&] {
        for (int i = 0; i < 200; ++i) {
            bool moved = server.pump();
            for (Side* s : {a.get(), b.get()}) {
                moved = s->client.pumpSignalling() || moved;
                moved = s->conns.pumpConnections() || moved;
            }
            if (!moved) return;
        }
    };
    a->client.login("198.51.100.1", "", "", "alice");
    b->client.login("198.51.100.1", "", "", "bob");
    settle();
    b->client.getUserList(true);
    settle();
    const int32_t ia = a->conns.udpConnect("bob");
    settle();
    for (int t = 0; t < 20; ++t) {
        clock.advance(15);
        a->client.housekeepingTick();
        b->client.housekeepingTick();
        settle();
    }
    const Endpoint peer = b->conns.snapshot(0).peerData;
    populate(scratch());
    b->conns.ftpRegService(0, scratch().root.c_str());
    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint8_t control = data[pos];
        const size_t length = static_cast<size_t>(data[pos + 1] | (data[pos + 2] << 8)) % 1025;
        pos += 3;
        const size_t take = length < size - pos ? length : size - pos;
        uint8_t buffer[1024] = {};
        for (size_t i = 0; i < take; ++i) buffer[i] = data[pos + i];
        pos += take;
        const Endpoint sources[] = {peer, {kServer, 4096}, {kStranger, 4000}, peer};
        b->conns.dispatch(0, buffer, take, sources[control & 3]);
        if (control & 4) a->conns.udpData(ia, buffer, static_cast<int64_t>(take) + 1, (control & 8) != 0);
        if (control & 16) b->conns.udpCancel(0);
        if (control & 32) b->conns.udpFileAccept(0, false, nullptr);
        if (control & 64) {
            clock.advance(control & 128 ? 5000 : 60);
            a->client.senderPass();
            b->client.senderPass();
            a->client.housekeepingTick();
            b->client.housekeepingTick();
        }
        settle();
    }
    b.reset();  // a transfer still open ends (and renames nothing) before the check
    checkOutside(scratch());
    return 0;
}
