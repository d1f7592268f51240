// What one datagram of a large group's user list, and one presence notice, costs the
// signalling receive thread with 5,000 and with 80,000 users listed. A receive thread that
// falls behind a list sent as a burst loses the rest in the socket, so the cost must not
// grow with the list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "peerclient/core/p2p_client.h"
#include "peerclient/testing/fake_clock.h"
#include "peerclient/testing/fake_network.h"
#include "peerclient/testing/rendezvous_server.h"
#include "peerclient/wire/signalling.h"
#include "peerclient/wire/user_record.h"

namespace {

using namespace tarnlink;

class NullSink final : public EventSink {};

constexpr uint32_t kServerIp = ipv4(198, 51, 100, 1);
constexpr uint32_t kClientIp = ipv4(198, 51, 100, 2);
const Endpoint kServer{kServerIp, 4096};

UserRecord userRecord(int i) {
    UserRecord r{};
    wire::setName(r.name, ("member" + std::to_string(i)).c_str());
    r.group_id = 1;
    r.addr_count = 1;
    r.addr[0] = AddrEntry{4000, {0, 0}, ipv4(10, 0, 0, 1)};
    return r;
}

// A logged-in client whose list the server filled with `users` members.
struct ListedClient {
    explicit ListedClient(int users) {
        server.dropIncoming(wire::kUserListMsg, -1);
        client.login("198.51.100.1", "", "", "me");
        while (server.pump() || client.pumpSignalling()) {
        }
        client.getUserList(true);
        for (int i = 0; i < users; ++i) deliver(wire::buildRecordMsg(wire::kUserListMsg, userRecord(i)));
        deliver(wire::Datagram{wire::kUserListEndMsg});
    }
    void deliver(const wire::Datagram& d) { client.dispatchSignalling(d.data(), d.size(), kServer); }

    test::FakeClock clock{0x10000};
    test::FakeNetwork net;
    test::RendezvousServer server{net.host(kServerIp).open(0, 4096)};
    FixedAddresses addresses{{kClientIp}};
    NullSink sink;
    P2PClient client{ClientEnvironment{&clock, &net.host(kClientIp), &addresses, &sink, ThreadMode::kManual}};
};

// A list entry for the user listed last (a copy of the list the server sends twice).
void BM_ListEntryOfAListedUser(benchmark::State& state) {
    ListedClient listed(static_cast<int>(state.range(0)));
    const int last = static_cast<int>(state.range(0)) - 1;
    const wire::Datagram entry = wire::buildRecordMsg(wire::kUserListMsg, userRecord(last));
    for (auto _ : state) listed.deliver(entry);
}
BENCHMARK(BM_ListEntryOfAListedUser)->Arg(5000)->Arg(80000)->Unit(benchmark::kMicrosecond);

// A user comes online and goes offline again.
void BM_UserComesAndGoes(benchmark::State& state) {
    ListedClient listed(static_cast<int>(state.range(0)));
    const UserRecord newcomer = userRecord(static_cast<int>(state.range(0)));
    const wire::Datagram online = wire::buildRecordMsg(wire::kUserOnlineMsg, newcomer);
    const wire::Datagram offline = wire::buildRecordMsg(wire::kUserOfflineMsg, newcomer);
    for (auto _ : state) {
        listed.deliver(online);
        listed.deliver(offline);
    }
}
BENCHMARK(BM_UserComesAndGoes)->Arg(5000)->Arg(80000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
