// Test fixture: two clients with real threads over loopback, connected, bob publishing a
// folder and alice logged in to it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/sys/udp_transport.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/loopback.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink::test {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// The members are destroyed in reverse order, so the connection manager goes before the client it
// was built on, and the recorder, which both hold by pointer through the environment, goes last.
struct Peer {
    EventRecorder events;
    std::unique_ptr<P2PClient> client;
    std::unique_ptr<ConnectionManager> connections;
};

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string.
inline std::string readAll(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderService : public ::testing::Test {
protected:
    // The test name makes the server name and the temporary folder unique to each test and
    // process. Alice logs in first so her userOnline for bob can be awaited. The service id is
    // taken from bob's first udpConnected event.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        loop = startLoopbackServer(std::string("ftp") + info->name());
        ASSERT_TRUE(loop.server);
        dir = stdfs::temp_directory_path() / ("tarnlink-ftp-" + std::to_string(::getpid()) + info->name());
        root = dir / "shared";
        stdfs::create_directories(root);
        client = &login("alice");
        service = &login("bob");
        ASSERT_TRUE(client->events.waitFor("userOnline", 1));
        ASSERT_TRUE(service->client->getUserList(true));
        ASSERT_TRUE(service->events.waitFor("listUser", 1));
        service->events.setDecides(false, true);
        ic = client->connections->udpConnect("bob");
        ASSERT_TRUE(client->events.waitFor("udpReady", 1, 5s));
        ASSERT_TRUE(service->events.waitFor("udpReady", 1, 5s));
        is = static_cast<int32_t>(service->events.events("udpConnected")[0].values[0]);
        ASSERT_TRUE(service->connections->ftpRegService(is, root.c_str()));
        ASSERT_TRUE(client->connections->ftpLogin(ic, "anyone", "anything"));
        ASSERT_TRUE(client->events.waitFor("ftpLogined", 1));
        // values[1] is the login status; 0 means accepted.
        ASSERT_EQ(client->events.events("ftpLogined")[0].values[1], 0) << "any user and password";
    }
    void TearDown() override {
        // Threads (and the hooks they may be running) end before any peer goes away.
        for (auto& p : peers) p->client->logout();
        // Destroying the peers runs each Peer's member teardown in the order noted above.
        peers.clear();
        loop.server.reset();
        stdfs::remove_all(dir);
        // Runs last, once every thread has stopped, so that no further lock can be taken after the
        // count is read.
        EXPECT_EQ(lockOrderViolations(), 0);
    }

    // Each peer gets its own recorder but shares the fixture's clock, transport and address list.
    // Peers live behind unique_ptr, so the returned reference and the client and service pointers
    // stay valid when the vector grows.
    Peer& login(const char* name) {
        auto peer = std::make_unique<Peer>();
        ClientEnvironment env{&clock, &transport, &addresses, &peer->events, ThreadMode::kThreads};
        peer->client = std::make_unique<P2PClient>(env);
        peer->connections = std::make_unique<ConnectionManager>(*peer->client, env);
        EXPECT_TRUE(peer->client->login(loop.address.c_str(), "", "", name));
        EXPECT_TRUE(peer->events.waitFor("login", 1));
        peers.push_back(std::move(peer));
        return *peers.back();
    }

    // Sends a request and returns its answer event's status and text.
    std::pair<int64_t, std::string> ask(uint8_t type, const char* event, const char* path) {
        // Counting first lets waitFor wait for the next answer rather than an earlier one, and
        // back() then picks that answer.
        const int before = client->events.count(event);
        EXPECT_TRUE(client->connections->ftpRequest(ic, type, path)) << path;
        EXPECT_TRUE(client->events.waitFor(event, before + 1, 6s)) << path;
        const auto e = client->events.events(event).back();
        return {e.values[1], e.text};
    }

    SteadyClock clock;
    UdpTransport transport;
    FixedAddresses addresses{{ipv4(127, 0, 0, 1)}};
    LoopbackServer loop;
    stdfs::path dir, root;
    std::vector<std::unique_ptr<Peer>> peers;
    Peer* client = nullptr;
    Peer* service = nullptr;
    // Stays -1 until SetUp has connected; ic is alice's id for the connection and is is bob's.
    int32_t ic = -1, is = -1;
};

}  // namespace tarnlink::test
