// Clients with their real threads over loopback UDP and the test rendezvous server:
// end to end messaging, and callbacks that call back into the client.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "peerclient/core/p2p_client.h"
#include "peerclient/core/session.h"
#include "peerclient/sys/event_mute.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/sys/udp_transport.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/loopback.h"
#include "peerclient/wire/signalling.h"

namespace tarnlink::test {
namespace {

using namespace std::chrono_literals;

// One client with its own event recorder; held through unique_ptr so references from addPeer stay
// valid while peers grows.
struct ThreadedPeer {
    EventRecorder events;
    std::unique_ptr<P2PClient> client;
};

class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A server per test, named from suite and test name, so tests do not share one.
        loop = startLoopbackServer(std::string(info->test_suite_name()) + info->name());
        ASSERT_TRUE(loop.server);
    }
    void TearDown() override {
        // Clients are destroyed before the server they talk to, and only then are lock order
        // violations counted for the whole test.
        peers.clear();
        loop.server.reset();
        EXPECT_EQ(lockOrderViolations(), 0);
    }

    ThreadedPeer& addPeer() {
        auto peer = std::make_unique<ThreadedPeer>();
        // All clients share the fixture's clock, transport and address list; only the event sink
        // is per peer, and ThreadMode::kThreads runs real threads.
        ClientEnvironment env{&clock, &transport, &addresses, &peer->events, ThreadMode::kThreads};
        peer->client = std::make_unique<P2PClient>(env);
        peers.push_back(std::move(peer));
        return *peers.back();
    }

    ThreadedPeer& loggedIn(const char* name) {
        ThreadedPeer& p = addPeer();
        // Empty second and third arguments; success needs both the call's result and the first
        // recorded login event.
        EXPECT_TRUE(p.client->login(loop.address.c_str(), "", "", name));
        EXPECT_TRUE(p.events.waitFor("login", 1));
        return p;
    }

    // Returns 0 when the file is missing or unreadable, so a caller comparing against it skips
    // rather than fails.
    static int64_t readKernelValue(const char* path) {
        std::ifstream file(path);
        int64_t value = 0;
        return file >> value ? value : 0;
    }

    static bool eventually(const std::function<bool()>& condition) {
        // Polls up to 300 times, 10 ms apart, about three seconds in all; the last check after the
        // loop counts a condition met on the final sleep.
        for (int i = 0; i < 300; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    SteadyClock clock;
    UdpTransport transport;
    // Every client reports only the loopback address as its own.
    FixedAddresses addresses{{ipv4(127, 0, 0, 1)}};
    LoopbackServer loop;
    std::vector<std::unique_ptr<ThreadedPeer>> peers;
};

TEST_F(Loopback, TextsCommandsAndDataBetweenTwoClients) {
    ThreadedPeer& a = loggedIn("alice");
    ThreadedPeer& b = loggedIn("bob");
    ASSERT_TRUE(a.events.waitFor("userOnline", 1));
    ASSERT_TRUE(b.client->getUserList(true));
    ASSERT_TRUE(b.events.waitFor("listUser", 1));
    // Bob's list holds one user, alice.
    EXPECT_EQ(b.events.events("listUser")[0].values[0], 1);

    ASSERT_TRUE(a.client->sendText("bob", "hello bob", 9));
    ASSERT_TRUE(b.events.waitFor("recvText", 1));
    EXPECT_EQ(b.events.events("recvText")[0].text, "hello bob");
    ASSERT_TRUE(a.events.waitFor("sendText", 1));
    // Alice's sendText event reports 0 for the delivered text.
    EXPECT_EQ(a.events.events("sendText")[0].values[0], 0);

    ASSERT_TRUE(b.client->sendText("alice", "hi alice", 8));
    ASSERT_TRUE(a.events.waitFor("recvText", 1));
    EXPECT_EQ(a.events.events("recvText")[0].text, "hi alice");

    const uint8_t data[] = {1, 2, 0, 3};
    ASSERT_TRUE(b.client->sendData("alice", data, sizeof data));
    ASSERT_TRUE(a.events.waitFor("udpDataArrived", 1));
    EXPECT_EQ(a.events.events("udpDataArrived")[0].text, std::string("\x01\x02\x00\x03", 4));
    const uint8_t command[] = {99, 1};  // an unknown command is acknowledged and ignored
    // No event is awaited for the command; the test only needs the call to succeed before logout.
    ASSERT_TRUE(b.client->sendCmd("alice", command, sizeof command));

    b.client->logout();
    ASSERT_TRUE(a.events.waitFor("userOffline", 1));
    // Checked right after logout returns, without polling, so logout must already have ended every
    // thread.
    EXPECT_EQ(b.client->liveThreads(), 0);
}

TEST_F(Loopback, ReLoginFromInsideTheReLoginEvent) {
    ThreadedPeer& a = loggedIn("alice");
    a.events.setHook([&](const RecordedEvent& e) {
        // The hook runs on the client thread that delivers the event, so login here re-enters the
        // client from its own callback.
        if (e.name == "reLogin") a.client->login(loop.address.c_str(), "", "", "alice");
    });
    loop.server->pushReLogin("alice");
    ASSERT_TRUE(a.events.waitFor("login", 2));
    EXPECT_EQ(a.events.events("login")[1].values[0], 0);
    // A logged-in client runs three threads; more would mean the old set outlived the new login.
    EXPECT_TRUE(eventually([&] { return a.client->liveThreads() == 3; })) << "exactly one set of threads";
    EXPECT_TRUE(a.client->loggedIn());
    a.events.setHook(nullptr);
    a.client->logout();
    EXPECT_TRUE(eventually([&] { return a.client->liveThreads() == 0; }));
}

TEST_F(Loopback, LogoutFromInsideEvents) {
    ThreadedPeer& a = addPeer();
    a.events.setHook([&](const RecordedEvent& e) {
        // Logging out from inside the login event must still end all threads and send exactly one
        // logout message.
        if (e.name == "login") a.client->logout();
    });
    ASSERT_TRUE(a.client->login(loop.address.c_str(), "", "", "alice"));
    ASSERT_TRUE(a.events.waitFor("login", 1));
    EXPECT_TRUE(eventually([&] { return a.client->liveThreads() == 0; }));
    EXPECT_TRUE(eventually([&] { return loop.server->receivedCount(wire::kLogoutMsg) == 1; }));

    // Forced offline, then a new login from inside that event on the receive thread.
    a.events.setHook([&](const RecordedEvent& e) {
        if (e.name == "selfOffline") a.client->login(loop.address.c_str(), "", "", "alice");
    });
    ASSERT_TRUE(a.client->login(loop.address.c_str(), "", "", "alice"));
    ASSERT_TRUE(a.events.waitFor("login", 2));
    // The forced offline runs the hook's login on the receive thread; a third login event shows it
    // succeeded.
    loop.server->pushSelfOffline("alice", 7);
    ASSERT_TRUE(a.events.waitFor("login", 3));
    EXPECT_TRUE(eventually([&] { return a.client->liveThreads() == 3; }));
    a.events.setHook(nullptr);
}

// A host callback that waits for the thread that logs out (as a UI thread's would) holds
// neither the logout nor the next login; its thread ends once the callback returns.
TEST_F(Loopback, LogoutAndReLoginWhileACallbackBlocks) {
    ThreadedPeer& a = loggedIn("alice");
    ThreadedPeer& b = loggedIn("bob");
    ASSERT_TRUE(a.events.waitFor("userOnline", 1));
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> inside{false}, returned{false};
    b.events.setHook([&](const RecordedEvent& e) {
        if (e.name != "recvText") return;
        inside = true;
        std::unique_lock lock(mutex);
        // The hook blocks the thread that delivered recvText for up to 30 s, until the test sets
        // released.
        cv.wait_for(lock, 30s, [&] { return released; });
        returned = true;
    });
    ASSERT_TRUE(a.client->sendText("bob", "wait", 4));
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    // Logout must return while that callback still blocks.
    EXPECT_TRUE(b.client->logout());
    EXPECT_FALSE(returned.load()) << "the logout did not wait for the callback";
    ASSERT_TRUE(b.client->login(loop.address.c_str(), "", "", "bob"));
    ASSERT_TRUE(b.events.waitFor("login", 2));
    EXPECT_FALSE(returned.load()) << "nor did the new login";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    // Once released, the held thread finishes and the count settles back to the new session's
    // three threads.
    EXPECT_TRUE(eventually([&] { return returned.load() && b.client->liveThreads() == 3; }))
        << "the old receive thread ends; the new login keeps its own three";
    b.events.setHook(nullptr);
    EXPECT_TRUE(b.client->loggedIn());
}

// A large group's list comes as a burst, one datagram per user; a host callback may hold the
// receive thread meanwhile. The burst waits in the socket.
TEST_F(Loopback, AListArrivingWhileACallbackHoldsTheReceiveThreadArrivesWhole) {
    // Skipped when the kernel caps receive buffers below the client's signalling buffer, since the
    // burst relies on that buffer holding it.
    if (readKernelValue("/proc/sys/net/core/rmem_max") < P2PClient::kSignallingBuffer) {
        GTEST_SKIP() << "net.core.rmem_max is below the signalling socket's receive buffer";
    }
    ThreadedPeer& a = loggedIn("alice");
    ThreadedPeer& b = loggedIn("bob");
    ASSERT_TRUE(b.client->getUserList(true));
    ASSERT_TRUE(b.events.waitFor("listUser", 1));
    // From here the server drops user list requests, so only the burst below answers alice.
    loop.server->dropIncoming(wire::kUserListMsg, -1);  // the test answers alice's request
    ASSERT_TRUE(a.client->getUserList(true));

    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> inside{false};
    a.events.setHook([&](const RecordedEvent& e) {
        if (e.name != "recvText") return;
        inside = true;
        std::unique_lock lock(mutex);
        cv.wait_for(lock, 30s, [&] { return released; });
    });
    ASSERT_TRUE(b.client->sendText("alice", "hold", 4));
    ASSERT_TRUE(eventually([&] { return inside.load(); }));

    // A separate socket on the server's address, any port, sends the records straight to alice's
    // signalling port while her receive thread is held.
    auto burst = transport.open(loop.ip, 0);
    ASSERT_TRUE(burst);
    const Endpoint alice{ipv4(127, 0, 0, 1), a.client->signallingPort()};
    // 5000 single-user datagrams, then the one-byte end marker.
    constexpr int kUsers = 5000;
    for (int i = 0; i < kUsers; ++i) {
        UserRecord user{};
        snprintf(user.name, sizeof user.name, "user%d", i);
        user.group_id = 1;
        const wire::Datagram d = wire::buildRecordMsg(wire::kUserListMsg, user);
        ASSERT_TRUE(burst->sendTo(alice, d.data(), d.size()));
    }
    const uint8_t end = wire::kUserListEndMsg;
    ASSERT_TRUE(burst->sendTo(alice, &end, 1));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(a.events.waitFor("listUser", 1, 10s)) << "a lost end of list fails the request after 5 s";
    a.events.setHook(nullptr);
    // The count is kUsers + 1 because bob was already listed before the burst.
    EXPECT_EQ(a.events.events("listUser")[0].values[0], kUsers + 1) << "bob, whose punch listed him, and the burst";
}

// A thread that a stop stopped waiting for is muted; the calling thread's own is not.
TEST(SessionStop, ThreadsLeftBehindAreMuted) {
    // Two workers: one blocks on the condition variable, the other returns once the stop is
    // requested.
    auto session = std::make_shared<Session>();
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> mutedAfter{-1};
    // Capturing the shared session keeps it alive while the worker outlives the join.
    session->spawn([session, &mutex, &cv, &released, &mutedAfter] {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, 30s, [&] { return released; });
        mutedAfter = threadEventsMuted() ? 1 : 0;
    });
    session->spawn([session] { session->waitStop(30s); });
    session->requestStop();
    // With a 20 ms limit the quick worker is joined and the blocked one is handed back unjoined.
    std::vector<Session::Worker> left = session->join(20ms);
    ASSERT_EQ(left.size(), 1u) << "the quick thread was joined, the held one handed back";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    // The handed-back thread is joined here; by then it has recorded whether its events were
    // muted.
    left[0].thread.join();
    EXPECT_EQ(mutedAfter.load(), 1);
    // The test thread's own events stay unmuted after the stop.
    EXPECT_FALSE(threadEventsMuted());
}

TEST_F(Loopback, ReversingTheHoleFlagRebindsTheSignallingSocket) {
    ThreadedPeer& a = addPeer();
    const uint16_t before = a.client->signallingPort();
    EXPECT_NE(before, 0);
    // Reversing the flag before any login already rebinds the signalling socket: the port changes
    // and the own record's single address follows it.
    ASSERT_TRUE(a.client->reverseHoleFlag());
    EXPECT_TRUE(a.client->holeFlag());
    const uint16_t after = a.client->signallingPort();
    EXPECT_NE(after, before);
    const UserRecord own = a.client->ownRecord();
    ASSERT_EQ(own.addr_count, 1);
    EXPECT_EQ(own.addr[0].port, after);
    ASSERT_TRUE(a.client->login(loop.address.c_str(), "", "", "alice"));
    ASSERT_TRUE(a.events.waitFor("login", 1)) << "the receive thread listens on the new socket";
    ASSERT_TRUE(a.client->reverseHoleFlag());
    // A second reversal clears the flag again.
    EXPECT_FALSE(a.client->holeFlag());
}

}  // namespace
}  // namespace tarnlink::test
