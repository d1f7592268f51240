// libFuzzer target over the signalling dispatcher: a logged-in client (manual mode, fake
// network) receives a sequence of datagrams, each from the server or from a peer.
// Input: repeated [u16 length][u8 source][length bytes]; source bit 0 = from the server.
#include <cstddef>
#include <cstdint>

#include "peerclient/core/p2p_client.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/fake_clock.h"
#include "peerclient/testing/fake_network.h"
#include "peerclient/testing/rendezvous_server.h"

using namespace tarnlink;

namespace {

class NullSink final : public EventSink {};

constexpr uint32_t kServer = ipv4(198, 51, 100, 1);
constexpr uint32_t kClient = ipv4(198, 51, 100, 2);
constexpr uint32_t kPeer = ipv4(198, 51, 100, 3);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test::FakeClock clock(0xFFFFFF00u);
    test::FakeNetwork net;
    test::RendezvousServer server(net.host(kServer).open(0, 4096));
    FixedAddresses addresses({kClient});
    NullSink sink;
    P2PClient client(ClientEnvironment{&clock, &net.host(kClient), &addresses, &sink, ThreadMode::kManual});
    client.login("198.51.100.1", "", "", "fuzz");
    while (server.pump() || client.pumpSignalling()) {
    }
    size_t pos = 0;
    while (pos + 3 <= size) {
        const size_t length = static_cast<size_t>(data[pos] | (data[pos + 1] << 8)) % 1025;
        const bool fromServer = data[pos + 2] & 1;
        pos += 3;
        const size_t take = length < size - pos ? length : size - pos;
        // The receive buffer is 1024 zero-filled bytes, as on the real socket.
        uint8_t buffer[1024] = {};
        for (size_t i = 0; i < take && i < sizeof buffer; ++i) buffer[i] = data[pos + i];
        client.dispatchSignalling(buffer, take, fromServer ? Endpoint{kServer, 4096} : Endpoint{kPeer, 5000});
        pos += take;
        clock.advance(250);
        client.housekeepingTick();
    }
    client.sendText("fuzz", "x", 1);
    return 0;
}
