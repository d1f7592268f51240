// Two clients with their real threads over loopback UDP: the handshake, memory and file
// transfers end to end, refusals, disconnects, and freeing from inside callbacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "peerclient/conn/connection_manager.h"
#include "peerclient/sys/ranked_mutex.h"
#include "peerclient/sys/udp_transport.h"
#include "peerclient/testing/event_recorder.h"
#include "peerclient/testing/loopback.h"

namespace tarnlink::test {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// Members are destroyed in reverse order of declaration. The connection table, which is built on
// the client, goes before the client, and the recorder that both report to goes last.
struct Peer {
    EventRecorder events;
    std::unique_ptr<P2PClient> client;
    std::unique_ptr<ConnectionManager> connections;
};

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string, which
// then just fails the comparison it feeds.
std::string readAll(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same seed always yields the same bytes, so a failing size repeats exactly. Each byte keeps
// only the low eight bits of a generator output, so any byte value, zero included, can appear.
std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& ch : out) ch = static_cast<char>(gen());
    return out;
}

class Connections : public ::testing::Test {
protected:
    // Each test gets its own loopback server name and its own scratch folder, named with the
    // process id and the test name, so runs of the suite at the same time share neither.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        loop = startLoopbackServer(std::string("conn") + info->name());
        ASSERT_TRUE(loop.server);
        dir = stdfs::temp_directory_path() / ("tarnlink-conn-" + std::to_string(::getpid()) + info->name());
        stdfs::create_directories(dir);
    }
    void TearDown() override {
        // Threads (and the hooks they may be running) end before any peer goes away.
        for (auto& p : peers) p->client->logout();
        // Clearing the vector destroys each peer's table and then its client. The server is
        // dropped only after that, so no peer outlives it.
        peers.clear();
        loop.server.reset();
        stdfs::remove_all(dir);
        // Read last, so that locks taken during logout and destruction are counted too.
        EXPECT_EQ(lockOrderViolations(), 0);
    }

    // Every peer shares the fixture's clock, transport and address source and runs the library's
    // own threads. The returned reference stays valid as more peers are added, because the vector
    // holds pointers and the Peer itself never moves.
    Peer& loggedIn(const char* name, ConnectionSettings settings = {}) {
        auto peer = std::make_unique<Peer>();
        ClientEnvironment env{&clock, &transport, &addresses, &peer->events, ThreadMode::kThreads};
        peer->client = std::make_unique<P2PClient>(env);
        peer->connections = std::make_unique<ConnectionManager>(*peer->client, env, std::move(settings));
        EXPECT_TRUE(peer->client->login(loop.address.c_str(), "", "", name));
        // Waits for the first login event. The peer is kept even if the event never comes, so
        // teardown still logs it out.
        EXPECT_TRUE(peer->events.waitFor("login", 1));
        peers.push_back(std::move(peer));
        return *peers.back();
    }

    // Both logged in and listing each other.
    std::pair<Peer*, Peer*> pair() {
        Peer& a = loggedIn("alice");
        Peer& b = loggedIn("bob");
        // alice sees bob come online, and bob asks for the list himself, so when pair returns each
        // side has the other's record that udpConnect needs.
        EXPECT_TRUE(a.events.waitFor("userOnline", 1));
        EXPECT_TRUE(b.client->getUserList(true));
        EXPECT_TRUE(b.events.waitFor("listUser", 1));
        return {&a, &b};
    }

    // a connects to b, b's host accepting; returns a's and b's indexes.
    std::pair<int32_t, int32_t> connect(Peer& a, Peer& b) {
        // Only bob's decision is set here; alice's recorder keeps whatever it had.
        b.events.setDecides(false, true);
        const int32_t ia = a.connections->udpConnect("bob");
        EXPECT_GE(ia, 0);
        // Both ends must reach the ready state before either is used for data, not just alice.
        EXPECT_TRUE(a.events.waitFor("udpReady", 1, 5s));
        EXPECT_TRUE(b.events.waitFor("udpReady", 1, 5s));
        const auto connected = b.events.events("udpConnected");
        // The values are the index, a success flag and a failure reason: here, success with reason
        // 0 on alice's slot.
        EXPECT_EQ(a.events.events("udpConnected").at(0).values, (std::vector<int64_t>{ia, 1, 0}));
        // bob's slot index is known only from his own udpConnected event, and it need not equal
        // alice's.
        return {ia, static_cast<int32_t>(connected.at(0).values[0])};
    }

    SteadyClock clock;
    UdpTransport transport;
    // Every peer has the same single fixed address, so both report one public address; that is why
    // these connections are seen as on one LAN.
    FixedAddresses addresses{{ipv4(127, 0, 0, 1)}};
    LoopbackServer loop;
    stdfs::path dir;
    // Declared last, so it is destroyed first, before the server, transport and clock the peers
    // use.
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_F(Connections, HandshakeThenMemoryBlocksBothWays) {
    auto [a, b] = pair();
    auto [ia, ib] = connect(*a, *b);
    EXPECT_TRUE(a->connections->snapshot(ia).sameLan) << "both see one public address";
    // The accept event carries the index and the answer.
    EXPECT_EQ(a->events.events("udpAccept").back().values, (std::vector<int64_t>{ia, 1}));

    // Sizes around the block boundary, then a larger block; the initiator also receives.
    const size_t sizes[] = {1, 1005, 1006, 3 * 1005, 300000};
    int round = 0;
    // The sizes probe the 1005-byte block: 1 and 1005 fit one block, 1006 needs two, 3015 needs
    // three and 300000 needs 299.
    for (size_t n : sizes) {
        const std::string data = randomBytes(n, static_cast<uint32_t>(n));
        // Odd rounds send from alice and even rounds from bob. So round 0 (1 byte) goes from bob
        // to alice, and round 1 (1005 bytes) from alice to bob.
        Peer& from = (round % 2) ? *a : *b;
        Peer& to = (round % 2) ? *b : *a;
        const int32_t fromIdx = (round % 2) ? ia : ib;
        ++round;
        // Counted before sending, so the wait is for this transfer's arrival and not an earlier
        // one.
        const int before = to.events.count("udpDataArrived");
        ASSERT_TRUE(from.connections->udpData(fromIdx, data.data(), static_cast<int64_t>(n), true)) << n;
        ASSERT_TRUE(to.events.waitFor("udpDataArrived", before + 1, 10s)) << n;
        const RecordedEvent arrived = to.events.events("udpDataArrived").back();
        // The block count rounds up. For 1006 bytes, (1006 + 1004) / 1005 = 2, so the event
        // reports last index 1 and total 2.
        const int64_t blocks = static_cast<int64_t>((n + 1004) / 1005);
        EXPECT_EQ(arrived.values[2], blocks - 1);
        EXPECT_EQ(arrived.values[3], blocks);
        EXPECT_EQ(arrived.text, data) << n;
        // After the increment, rounds 1 and 2 are each sender's first transfer, so each waits for
        // one completion. From round 3 the target is 0, which leaves only the receiving side
        // checked.
        ASSERT_TRUE(from.events.waitFor("udpDataComplete", round <= 2 ? (round + 1) / 2 : 0, 5s));
    }
    // After each completion the connection is idle, so a cancel has nothing to act on.
    EXPECT_FALSE(a->connections->udpCancel(ia)) << "nothing runs";
}

TEST_F(Connections, UnreliableStreamArrivesWhole) {
    auto [a, b] = pair();
    auto [ia, ib] = connect(*a, *b);
    // 21 blocks, the last of 7 bytes, so the unreliable path must also handle a short final block.
    const std::string data = randomBytes(20 * 1005 + 7, 5);
    ASSERT_TRUE(a->connections->udpData(ia, data.data(), static_cast<int64_t>(data.size()), false));
    ASSERT_TRUE(b->events.waitFor("udpDataArrived", 1, 5s));
    EXPECT_EQ(b->events.events("udpDataArrived")[0].text, data);
    EXPECT_TRUE(a->events.waitFor("udpDataComplete", 1));
    (void)ib;
}

TEST_F(Connections, FileOfferAcceptedByTheHostReplacesOnlyWhenComplete) {
    auto [a, b] = pair();
    auto [ia, ib] = connect(*a, *b);
    const stdfs::path source = dir / "source.bin";
    const stdfs::path target = dir / "sub" / "saved.bin";
    const std::string content = randomBytes(10, 1);
    std::ofstream(source, std::ios::binary) << content;
    stdfs::create_directories(target.parent_path());
    // A longer file already sits at the target. If the transfer wrote over it in place, 90 old
    // bytes would remain after the 10 new ones.
    std::ofstream(target, std::ios::binary) << std::string(100, 'x');

    // Hooks run on library threads: they capture nothing of this function's frame.
    b->events.setHook([bob = b, ib = ib, path = target.string()](const RecordedEvent& e) {
        // bob accepts on his own receive thread while the request event is raised, naming the full
        // save path.
        if (e.name == "udpFileReq") { EXPECT_TRUE(bob->connections->udpFileAccept(ib, true, path.c_str())); }
    });
    ASSERT_TRUE(a->connections->udpFile(ia, source.c_str(), "offered.bin"));
    ASSERT_TRUE(b->events.waitFor("udpDataComplete", 1, 5s));
    ASSERT_TRUE(a->events.waitFor("udpDataComplete", 1, 5s));
    EXPECT_EQ(readAll(target), content) << "exactly the transferred bytes, no old tail";
    // The request text joins the sender name and the offered name with a bar; values[1] is the
    // size in bytes.
    EXPECT_EQ(b->events.events("udpFileReq")[0].text, "alice|offered.bin");
    EXPECT_EQ(b->events.events("udpFileReq")[0].values[1], 10);
    // values[1] of udpDataBegin is 0 on the receiving side and 1 on the sending side.
    EXPECT_EQ(b->events.events("udpDataBegin")[0].values[1], 0);
    EXPECT_EQ(a->events.events("udpDataBegin")[0].values[1], 1);
    // Two answers reach alice in this order, values[1] being first 2 and then 1.
    const auto answers = a->events.events("udpFileAccept");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].values[1], 2);
    EXPECT_EQ(answers[1].values[1], 1);
    // Only saved.bin may remain in the folder, so whatever the transfer wrote along the way was
    // renamed onto it or removed.
    for (const auto& entry : stdfs::directory_iterator(target.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "saved.bin") << "no temporary file left";
    }
}

TEST_F(Connections, AutoAcceptedOfferKeepsOnlyTheLastNameComponent) {
    ConnectionSettings settings;
    settings.downloadFolder = (dir / "downloads").string() + "/";
    Peer& a = loggedIn("alice");
    // Only bob has a download folder; alice keeps the default settings.
    Peer& b = loggedIn("bob", settings);
    ASSERT_TRUE(a.events.waitFor("userOnline", 1));
    ASSERT_TRUE(b.client->getUserList(true));
    ASSERT_TRUE(b.events.waitFor("listUser", 1));
    auto [ia, ib] = connect(a, b);
    // This is changed after connect, which had set bob to accept. With these values the offer is
    // taken without any hook and saved into the download folder.
    b.events.setDecides(false, false);
    const stdfs::path source = dir / "source.bin";
    const std::string content = randomBytes(5000, 2);
    std::ofstream(source, std::ios::binary) << content;
    // The offered name has backslash separators and parent steps. Only escape.bin is kept, so
    // nothing lands above the download folder.
    ASSERT_TRUE(a.connections->udpFile(ia, source.c_str(), "..\\..\\escape.bin"));
    ASSERT_TRUE(b.events.waitFor("udpDataComplete", 1, 5s));
    EXPECT_EQ(readAll(dir / "downloads" / "escape.bin"), content);
    // dir's parent is the system temporary folder, two levels above downloads.
    EXPECT_FALSE(stdfs::exists(dir.parent_path() / "escape.bin"));
    (void)ib;
}

TEST_F(Connections, RefusedOfferAndRefusedConnection) {
    auto [a, b] = pair();
    // The host refuses the connection.
    b->events.setHook([bob = b](const RecordedEvent& e) {
        if (e.name != "udpConnectReq") return;
        // Filled from bob's list for his own group when alice is found there; otherwise left
        // zeroed.
        UserRecord rec{};
        auto listed = bob->client->findUser(bob->client->ownRecord().group_id, "alice");
        if (listed) rec = *listed;
        // The last argument false refuses. values[0] of the request event is bob's slot index.
        EXPECT_TRUE(bob->connections->udpAccept(static_cast<int32_t>(e.values[0]), &rec, 0, 0, false));
    });
    const int32_t refused = a->connections->udpConnect("bob");
    ASSERT_GE(refused, 0);
    ASSERT_TRUE(a->events.waitFor("udpConnected", 1, 5s));
    // A refusal gives success flag 0 with reason 0, unlike the non-zero reasons the handshake
    // timers give.
    EXPECT_EQ(a->events.events("udpConnected")[0].values, (std::vector<int64_t>{refused, 0, 0}));
    EXPECT_FALSE(a->connections->snapshot(refused).open);
    // Cleared so the hook, which holds a pointer to bob, cannot run again during teardown.
    b->events.setHook(nullptr);
}

TEST_F(Connections, DisconnectFromEitherSideAndFromInsideCallbacks) {
    auto [a, b] = pair();
    auto [ia, ib] = connect(*a, *b);
    // Freed from inside its own receive thread's callback, then reused at once.
    a->events.setDecides(false, true);
    b->events.setHook([bob = b](const RecordedEvent& e) {
        // This runs on bob's receive thread for the slot being freed. The new request must get the
        // same index at once, being the lowest free one.
        if (e.name == "udpDisconnect") { EXPECT_EQ(bob->connections->udpConnect("alice"), e.values[0]); }
    });
    ASSERT_TRUE(a->connections->udpDisconnect(ia));
    ASSERT_TRUE(a->events.waitFor("udpDisconnect", 1, 3s));
    ASSERT_TRUE(b->events.waitFor("udpDisconnect", 1, 3s));
    // bob's event names his own slot, not alice's.
    EXPECT_EQ(b->events.events("udpDisconnect")[0].values[0], ib);
    b->events.setHook(nullptr);
    // Two ready events on bob: one from the first connection and one from the connection made
    // inside the callback.
    ASSERT_TRUE(b->events.waitFor("udpReady", 2, 5s)) << "the reused slot connects again";
    // 98 is the highest index of the 99-slot table and is never opened here.
    EXPECT_FALSE(a->connections->udpDisconnect(98)) << "free slot";
}

TEST_F(Connections, FileFailuresEndOnBothSidesAndKeepTheOldFile) {
    const stdfs::path source = dir / "source.bin";
    std::ofstream(source, std::ios::binary) << randomBytes(5 * 1005, 3);
    const stdfs::path target = dir / "target.bin";
    // The faults are two offset tests: the first on the sender's reads, the second on the
    // receiver's writes. Each fires from offset 2010, the start of the third block.
    const struct {
        const char* name;
        FileFaults senderFaults;
        FileFaults receiverFaults;
        std::string savePath;
        const char* senderEnd;    // the sender's closing event
        const char* receiverEnd;  // the receiver's
        bool acceptSucceeds;
    } cases[] = {
        {"write error", {}, {nullptr, [](int64_t offset) { return offset >= 2010; }}, target.string(), "udpCancel",
         "udpCancel", true},
        {"read error", {[](int64_t offset) { return offset >= 2010; }, nullptr}, {}, target.string(),
         "udpDataComplete", "udpCancel", true},
        {"save folder is a file", {}, {}, (source / "x.bin").string(), "udpCancel", "udpCancel", false},
    };
    // Each case rebuilds both peers with its own faults and rewrites the target to "old", so the
    // last check shows whether a failed transfer touched it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's peers before new ones with the same names log in.
        peers.clear();
        std::ofstream(target, std::ios::binary) << "old";
        ConnectionSettings sender;
        sender.faults = c.senderFaults;
        ConnectionSettings receiver;
        receiver.faults = c.receiverFaults;
        Peer& a = loggedIn("alice", sender);
        Peer& b = loggedIn("bob", receiver);
        ASSERT_TRUE(a.events.waitFor("userOnline", 1));
        ASSERT_TRUE(b.client->getUserList(true));
        ASSERT_TRUE(b.events.waitFor("listUser", 1));
        auto [ia, ib] = connect(a, b);
        // Captures a pointer to bob's Peer, which lives until the next case clears the vector. The
        // expected result of the accept comes from the case.
        b.events.setHook([bob = &b, ib = ib, path = c.savePath, ok = c.acceptSucceeds](const RecordedEvent& e) {
            if (e.name == "udpFileReq") { EXPECT_EQ(bob->connections->udpFileAccept(ib, true, path.c_str()), ok); }
        });
        ASSERT_TRUE(a.connections->udpFile(ia, source.c_str(), "offered.bin"));
        // On a read error the sender's own ending is a completion, while the receiver still
        // cancels.
        EXPECT_TRUE(a.events.waitFor(c.senderEnd, 1, 5s));
        EXPECT_TRUE(b.events.waitFor(c.receiverEnd, 1, 5s));
        // A second ready on each side shows the connection went back to idle after the failure
        // rather than closing.
        EXPECT_TRUE(a.events.waitFor("udpReady", 2, 5s));
        EXPECT_TRUE(b.events.waitFor("udpReady", 2, 5s));
        EXPECT_EQ(b.events.count("udpDataComplete"), 0) << "no success reported";
        EXPECT_EQ(readAll(target), "old");
        b.events.setHook(nullptr);
    }
}

TEST_F(Connections, OffersThatCannotBeMade) {
    auto [a, b] = pair();
    auto [ia, ib] = connect(*a, *b);
    const stdfs::path empty = dir / "empty.bin";
    // Creates the file with zero length.
    std::ofstream(empty, std::ios::binary).flush();
    const stdfs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(a->connections->udpFile(ia, empty.c_str(), "x")) << "0 bytes";
    EXPECT_FALSE(a->connections->udpFile(ia, fifo.c_str(), "x")) << "not a regular file";
    EXPECT_FALSE(a->connections->udpFile(ia, (dir / "missing").c_str(), "x"));
    // No offer has arrived, so bob has nothing to accept.
    EXPECT_FALSE(b->connections->udpFileAccept(ib, true, "x")) << "no offer pending";
    EXPECT_FALSE(a->connections->udpFile(98, empty.c_str(), "x")) << "free slot";
}

TEST_F(Connections, PeerLeavingWhileTheReceiveThreadIsInsideACallback) {
    auto [a, b] = pair();
    auto [ia, ib] = connect(*a, *b);
    // Shared, so the flag lives as long as the hook that holds it, even beyond this frame.
    auto inside = std::make_shared<std::atomic<bool>>(false);
    // Keeps bob's receive thread inside the arrival callback for 300 ms.
    b->events.setHook([inside](const RecordedEvent& e) {
        if (e.name != "udpDataArrived") return;
        *inside = true;
        std::this_thread::sleep_for(300ms);
    });
    const std::string data = randomBytes(50000, 4);
    ASSERT_TRUE(a->connections->udpData(ia, data.data(), static_cast<int64_t>(data.size()), true));
    // Polls for up to about 3 s for the callback to begin.
    for (int i = 0; i < 300 && !*inside; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(inside->load());
    // The peer's logout frees bob's slot from the signalling thread meanwhile.
    ASSERT_TRUE(a->client->logout());
    ASSERT_TRUE(b->events.waitFor("udpDisconnect", 1, 5s));
    EXPECT_EQ(b->events.events("udpDisconnect")[0].values[0], ib);
    // The slot is freed while the receive thread is still asleep in the callback.
    EXPECT_FALSE(b->connections->snapshot(ib).open);
    b->events.setHook(nullptr);
}

// A connection's receive thread held in a host callback that waits for the thread logging
// out holds neither that logout nor the next login; what it raises afterwards, the rest of
// the held callback's own raise included, reaches nobody.
TEST_F(Connections, LogoutAndReLoginWhileAConnectionCallbackBlocks) {
    // Runs once holding the arrival callback and once holding the completion that follows it, so
    // both of the transfer's ending events are tried.
    for (const char* held : {"udpDataArrived", "udpDataComplete"}) {
        SCOPED_TRACE(held);
        // Each round starts with no peers; the previous round's peers are logged out first.
        for (auto& p : peers) p->client->logout();
        peers.clear();
        auto [a, b] = pair();
        auto [ia, ib] = connect(*a, *b);
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        std::atomic<bool> inside{false}, returned{false};
        // Captures locals by reference. They stay alive because the round does not end until the
        // held thread has left the table.
        b->events.setHook([&, held](const RecordedEvent& e) {
            if (e.name != held) return;
            inside = true;
            std::unique_lock lock(mutex);
            // Bounded at 30 s so a failing run cannot hang forever.
            cv.wait_for(lock, 30s, [&] { return released; });
            returned = true;
        });
        const std::string data = randomBytes(5000, 5);
        ASSERT_TRUE(a->connections->udpData(ia, data.data(), static_cast<int64_t>(data.size()), true));
        for (int i = 0; i < 300 && !inside; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(inside.load());
        // bob's own logout, made from the main thread while his receive thread is blocked.
        ASSERT_TRUE(b->client->logout());
        // Everything recorded from here on comes after the logout.
        const int before = static_cast<int>(b->events.events().size());
        EXPECT_FALSE(returned.load()) << "the logout did not wait for the callback";
        EXPECT_FALSE(b->connections->snapshot(ib).open);
        // Logs in again to the same server under the same name.
        ASSERT_TRUE(b->client->login(loop.address.c_str(), "", "", "bob"));
        ASSERT_TRUE(b->events.waitFor("login", 2));
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
        // The held thread has ended once the table has no thread left.
        for (int i = 0; i < 500 && b->connections->threadsLeft(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(b->connections->threadsLeft());
        EXPECT_TRUE(returned.load());
        const auto events = b->events.events();
        // Whatever the held thread raised after its release, including the rest of the held
        // callback's raise, must be absent. Only the new login and debug lines may follow.
        for (size_t k = static_cast<size_t>(before); k < events.size(); ++k) {
            EXPECT_TRUE(events[k].name == "login" || events[k].name == "debug") << events[k].name << " after the logout";
        }
        b->events.setHook(nullptr);
    }
}

TEST_F(Connections, DestroyingTheTableWaitsForAClientThreadACallbackHoldsInsideIt) {
    auto [a, b] = pair();
    // bob's answer is left undecided.
    b->events.setDecides(true, true);
    std::atomic<bool> inside{false}, released{false};
    // Raised on b's signalling thread from inside the table's handling of the request.
    b->events.setHook([&inside, &released](const RecordedEvent& e) {
        if (e.name != "udpConnectReq") return;
        inside = true;
        // Holds for up to 10 s, until released.
        for (int i = 0; i < 10000 && !released; ++i) std::this_thread::sleep_for(1ms);
    });
    ASSERT_GE(a->connections->udpConnect("bob"), 0);
    // Waits up to about 3 s for the request to reach bob.
    for (int i = 0; i < 3000 && !inside; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(inside.load());
    std::atomic<bool> destroyed{false};
    // Destroys bob's table on another thread, so the main thread can watch whether it finishes.
    std::thread destroyer([&] {
        b->connections.reset();
        destroyed = true;
    });
    // 300 ms gives time to see that destruction is still blocked.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(destroyed.load()) << "the table went while a client thread was still inside it";
    // Lets the hook return, after which the table's destructor can finish.
    released = true;
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    // bob's table is already gone, so teardown only logs his client out.
    b->events.setHook(nullptr);
}

}  // namespace
}  // namespace tarnlink::test
