// libFuzzer target over the connection-message dispatcher: two clients on the fake network
// finish a handshake, then one side's connection (publishing a scratch folder) receives a
// sequence of datagrams from its peer's address, the server's or a stranger's, mixed with
// transfers, cancels and clock ticks.
// Input: repeated [u8 control][u16 length][length bytes].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // Folder requests act inside the scratch folder fuzz.sh makes (none: requests are refused).
    static const std::string scratch = [] {
        const char* folder = std::getenv("TARNLINK_FUZZ_SCRATCH");
        return std::string(folder && *folder ? folder : "/nonexistent");
    }();
    b->conns.ftpRegService(0, scratch.c_str());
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
    return 0;
}
