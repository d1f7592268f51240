#include "peerclient/export/library.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "peerclient/sys/udp_transport.h"

namespace tarnlink {
namespace {

// TARNLINK_LOCAL_ADDRESSES (comma-separated IPv4 list) replaces the interface addresses
// advertised to peers, for hosts that must present specific addresses.
std::unique_ptr<AddressProvider> makeAddressProvider() {
    const char* configured = std::getenv("TARNLINK_LOCAL_ADDRESSES");
    if (!configured || !*configured) return std::make_unique<InterfaceAddresses>();
    std::vector<uint32_t> ips;
    std::stringstream list(configured);
    std::string item;
    while (std::getline(list, item, ',')) {
        in_addr a{};
        if (inet_pton(AF_INET, item.c_str(), &a) == 1) ips.push_back(a.s_addr);
    }
    return std::make_unique<FixedAddresses>(std::move(ips));
}

// TARNLINK_SOCKET_BUFFER (bytes) replaces the connection sockets' buffer size;
// TARNLINK_RECEIVE_BUDGET (MiB) what all memory transfers being received may announce.
ConnectionSettings makeConnectionSettings() {
    ConnectionSettings settings;
    const char* bytes = std::getenv("TARNLINK_SOCKET_BUFFER");
    if (bytes && std::atoi(bytes) > 0) settings.socketBuffer = std::atoi(bytes);
    const char* budget = std::getenv("TARNLINK_RECEIVE_BUDGET");
    if (budget && std::atoi(budget) > 0) {
        settings.receiveBudget = std::make_shared<ReceiveBudget>(static_cast<uint64_t>(std::atoi(budget)) << 20);
    }
    return settings;
}

struct Library {
    SteadyClock clock;
    UdpTransport transport;
    std::unique_ptr<AddressProvider> addresses = makeAddressProvider();
    CallbackTable callbacks;
    ClientEnvironment environment{&clock, &transport, addresses.get(), &callbacks, ThreadMode::kThreads};
    P2PClient client{environment};
    ConnectionManager connections{client, environment, makeConnectionSettings()};
};

// Built when the library is loaded; destroyed (logging out, joining threads) when unloaded.
Library g_library;

}  // namespace

CallbackTable& libraryCallbacks() { return g_library.callbacks; }
P2PClient& libraryClient() { return g_library.client; }
ConnectionManager& libraryConnections() { return g_library.connections; }

}  // namespace tarnlink
