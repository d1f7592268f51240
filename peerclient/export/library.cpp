#include "peerclient/export/library.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "peerclient/export/runtime.h"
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

// The one library object and its load count, and what the exports read: the object, or
// null while libtarnlink.so is not loaded.
std::mutex g_loadMutex;
int g_loads = 0;
std::unique_ptr<Library> g_owned;
std::atomic<Library*> g_library{nullptr};

Library& loaded() {
    Library* library = g_library.load(std::memory_order_acquire);
    if (!library) throw std::logic_error("libtarnlink.so is not loaded");
    return *library;
}

// Ends a library object: logs out, closes the callback table, then destroys the object
// here when no thread is left, or on a thread of its own that joins the stragglers first.
void retire(std::unique_ptr<Library> library) {
    library->client.logout();
    library->callbacks.close();
    if (!library->client.threadsLeft() && !library->connections.threadsLeft()) return;
    try {
        std::thread([library = std::move(library)]() mutable { library.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to wait on: the object is left as it is rather than freed under a
        // thread that still uses it.
        (void)library.release();
    }
}

}  // namespace

CallbackTable& libraryCallbacks() { return loaded().callbacks; }
P2PClient& libraryClient() { return loaded().client; }
ConnectionManager& libraryConnections() { return loaded().connections; }

void loadLibrary() {
    std::lock_guard lock(g_loadMutex);
    if (g_loads++ > 0) return;
    try {
        g_owned = std::make_unique<Library>();
    } catch (const std::exception&) {
        // Runs in the host's dlopen: every export then fails instead.
    }
    g_library.store(g_owned.get(), std::memory_order_release);
}

void unloadLibrary() {
    std::unique_ptr<Library> library;
    {
        std::lock_guard lock(g_loadMutex);
        if (g_loads == 0 || --g_loads > 0) return;
        g_library.store(nullptr, std::memory_order_release);
        library = std::move(g_owned);
    }
    if (library) retire(std::move(library));
}

}  // namespace tarnlink

TARNLINK_RUNTIME_API void tarnlink_runtime_load(void) { tarnlink::loadLibrary(); }
TARNLINK_RUNTIME_API void tarnlink_runtime_unload(void) { tarnlink::unloadLibrary(); }
