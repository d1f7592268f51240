// Separate processes over loopback: the test server executable and two hosts that load
// the shared library, exchanging a text and following each other's presence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "peerclient/testing/child_process.h"

namespace tarnlink::test {
namespace {

// Tries up to 50 loopback addresses 127.0.0.n, starting from the process id so concurrent runs
// differ; n stays in 2 to 251. For pid 1000, n runs 2, 11, 20 and so on. A server that never
// prints "ready" is dropped with its unique_ptr.
std::unique_ptr<ChildProcess> startServer(std::string& address) {
    for (int n = 2 + getpid() % 200, tries = 0; tries < 50; ++tries, n = 2 + (n + 7) % 250) {
        address = "127.0.0." + std::to_string(n);
        auto server = std::make_unique<ChildProcess>(std::vector<std::string>{TARNLINK_SERVER, address});
        if (!server->waitForLine("ready").empty()) return server;
    }
    return nullptr;
}

// The environment limits each host's own addresses to 127.0.0.1.
std::unique_ptr<ChildProcess> startPeer() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{TARNLINK_PEER, TARNLINK_SO},
                                          std::vector<std::string>{"TARNLINK_LOCAL_ADDRESSES=127.0.0.1"});
}

TEST(Processes, TwoHostsLogInListEachOtherAndExchangeAText) {
    std::string address;
    auto server = startServer(address);
    ASSERT_TRUE(server);
    auto alice = startPeer();
    auto bob = startPeer();
    alice->writeLine("version");
    // The version call must answer 257.
    EXPECT_NE(alice->waitForLine("\"call\":\"version\",\"result\":257"), "");
    alice->writeLine("login " + address + " alice");
    ASSERT_NE(alice->waitForLine("\"event\":\"login\",\"values\":[0]"), "");
    bob->writeLine("login " + address + " bob");
    ASSERT_NE(bob->waitForLine("\"event\":\"login\",\"values\":[0]"), "");
    // Alice learns of bob through a userOnline event naming him.
    EXPECT_NE(alice->waitForLine("\"event\":\"userOnline\",\"user\":{\"name\":\"bob\""), "");

    bob->writeLine("list 1");
    EXPECT_NE(bob->waitForLine("\"event\":\"listUser\",\"count\":1,\"users\":[{\"name\":\"alice\""), "");
    bob->writeLine("text alice hello from bob");
    EXPECT_NE(alice->waitForLine("\"event\":\"recvText\",\"text\":\"hello from bob\""), "");
    EXPECT_NE(bob->waitForLine("\"event\":\"sendText\",\"values\":[0]"), "");

    bob->writeLine("quit");  // unloading logs out
    EXPECT_EQ(bob->finish(), 0);
    // Bob's offline record reaches alice with ip 0 and port 0.
    EXPECT_NE(alice->waitForLine("\"event\":\"userOffline\",\"user\":{\"name\":\"bob\",\"ip\":0,\"port\":0}"), "");
    alice->writeLine("logout");
    // A logout after a successful login returns 1.
    EXPECT_NE(alice->waitForLine("\"call\":\"logout\",\"result\":1"), "");
    EXPECT_EQ(alice->finish(), 0);
    EXPECT_EQ(server->finish(), 0);
}

}  // namespace
}  // namespace tarnlink::test
