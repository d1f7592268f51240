// Late duplicates on the manual clock: a copy of a datagram that arrives after its exchange
// has ended is answered where the peer may need it and changes nothing else.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "peerclient/tests/connection_run.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink::test {
namespace {

namespace stdfs = std::filesystem;

// Builds deterministic text of lowercase letters in which the seed shifts the sequence, so
// transfers of different content can be told apart. For example, size 3 with seed 0 gives "aho"
// (k*7 = 0, 7, 14), and with seed 1 gives "bip".
std::string pattern(size_t size, int seed) {
    std::string out(size, '\0');
    for (size_t k = 0; k < size; ++k) out[k] = static_cast<char>('a' + (k * 7 + seed) % 26);
    return out;
}

// File requests and their answers, cancels, blocks, acknowledgements and completions.
bool isTransferDatagram(const Packet& p) {
    // An empty datagram is read as type 0 so the test never indexes past the end. The range test
    // relies on the transfer types being numbered between kFileReqMsg and kDataCompleteMsgAck, and
    // the two disconnect types are kept out even where their numbers fall inside that range.
    const uint8_t type = p.bytes.empty() ? 0 : p.bytes[0];
    return type >= wire::kFileReqMsg && type <= wire::kDataCompleteMsgAck && type != wire::kDisconnectMsg &&
           type != wire::kDisconnectMsgAck;
}

// Each test gets its own scratch directory and a connected pair whose hosts accept file offers on
// their own. Tests that loop over cases reconnect at the start of each case, so no state carries
// over from the case before.
class LateDuplicate : public ConnectionRun {
protected:
    void SetUp() override {
        // The process id and the test name keep the directories of concurrent runs and of
        // different tests apart.
        dir = stdfs::temp_directory_path() / ("tarnlink-late-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::create_directories(dir);
        // Starts the first connection here. Tests that run cases in a loop call connectAccepting
        // again for each case.
        connectAccepting();
    }

    // A new pair of clients on a new connection; each host accepts every file offer into
    // dir under the offered name.
    void connectAccepting(ConnectionSettings aliceSettings = {}) {
        // On failure this ASSERT returns only from this helper, so the hooks below are not
        // installed and the test fails at its next check.
        ASSERT_TRUE(connectFresh(std::move(aliceSettings)));
        for (Side* side : {a, b}) {
            // Each hook captures its own side's connection index, so it accepts on the connection
            // that raised the offer.
            const int32_t i = side == a ? ia : ib;
            side->events.setHook([this, side, i](const RecordedEvent& e) {
                if (e.name != "udpFileReq") return;
                // The offered name follows the first '|' in the event text. With no '|', find
                // gives npos, and npos + 1 wraps to 0, so the whole text is taken as the name.
                const std::string name = e.text.substr(e.text.find('|') + 1);
                EXPECT_TRUE(side->conns->udpFileAccept(i, true, (dir / name).c_str()));
            });
        }
    }
    void TearDown() override {
        for (Side* side : {a, b}) {
            // The hooks capture this and side, so they are removed before the sides are released.
            // The null check covers a SetUp that stopped before connecting.
            if (side) side->events.setHook(nullptr);
        }
        // The clients are released first and only then is their directory deleted, followed by the
        // base teardown.
        sides.clear();
        stdfs::remove_all(dir);
        ConnectionRun::TearDown();
    }

    // Advances the manual clock in 15 ms steps until done() holds or maxMs has passed. With the
    // default 12000 that is at most 800 steps, and no time passes if done() already holds. It
    // never fails on its own, so callers check the outcome afterwards.
    void runUntil(const std::function<bool()>& done, uint32_t maxMs = 12000) {
        for (uint32_t t = 0; t < maxMs && !done(); t += 15) run(15);
    }

    // The datagram that alice sent last of this block index.
    std::vector<uint8_t> lastBlockFromAlice(int32_t index) {
        // Later matches overwrite earlier ones, so a retransmitted block yields its most recent
        // copy. If alice sent no block with that index, the result is empty.
        std::vector<uint8_t> out;
        for (const Packet& p : net.sentBy(kLanA, wire::kDataBlockMsg)) {
            if (wire::readBlockHeader(p.bytes.data(), p.bytes.size())->index == index) out = p.bytes;
        }
        return out;
    }

    stdfs::path dir;
};

// Block 0 of a transfer bob has finished comes once more, just before the next exchange.
TEST_F(LateDuplicate, RepeatedFirstBlockOfAFinishedTransferIsAcknowledgedAndStartsNothing) {
    // Runs once with a memory block as the next exchange and once with a file offer, each time on
    // a fresh connection.
    enum Next { kMemoryBlock, kFileOffer };
    for (Next next : {kMemoryBlock, kFileOffer}) {
        SCOPED_TRACE(next == kMemoryBlock ? "before a memory block" : "before a file offer");
        connectAccepting();
        const int readyA = a->events.count("udpReady");
        // The enum value (0 or 1) serves as the seed, so the two passes send different content.
        const std::string first = pattern(3000, next);
        ASSERT_TRUE(a->conns->udpData(ia, first.data(), static_cast<int64_t>(first.size()), true));
        // Waits until both sides see the exchange as over, so the repeat lands after it has ended
        // everywhere.
        runUntil([&] { return a->events.count("udpReady") > readyA && b->events.count("udpDataArrived") > 0; });
        ASSERT_EQ(b->events.count("udpDataArrived"), 1);
        const std::vector<uint8_t> repeat = lastBlockFromAlice(0);
        ASSERT_FALSE(repeat.empty());
        const uint16_t id = wire::readBlockHeader(repeat.data(), repeat.size())->id;

        // The event count from this point marks where the repeat's own effects begin. Clearing the
        // log leaves only bob's answers to the repeat for sentBy.
        const size_t bobFrom = b->events.events().size();
        net.clearLog();
        // Hands the copy straight to bob's connection, as though it came from alice's data
        // endpoint, without going through the simulated network.
        b->conns->dispatch(ib, repeat.data(), repeat.size(), b->conns->snapshot(ib).peerData);
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
        EXPECT_TRUE(eventNames(*b, bobFrom).empty()) << "nothing raised";
        const auto acks = net.sentBy(kLanB, wire::kDataAckMsg);
        ASSERT_EQ(acks.size(), 1u) << "the repeat is acknowledged";
        const auto ack = wire::readDataAck(acks[0].bytes.data(), acks[0].bytes.size());
        EXPECT_EQ(ack->id, id);
        EXPECT_EQ(ack->caused, 0);
        // An answer with next 3 tells alice that every block is in, so she has no reason to
        // resend.
        EXPECT_EQ(ack->next, 3) << "every block of it is in";

        const size_t aliceFrom = a->events.events().size();
        // Either way the next exchange must run normally after the repeat.
        if (next == kMemoryBlock) {
            const std::string second = pattern(5000, 9);
            ASSERT_TRUE(a->conns->udpData(ia, second.data(), static_cast<int64_t>(second.size()), true));
            runUntil([&] { return b->events.count("udpDataArrived") > 1; });
            EXPECT_EQ(b->events.count("udpDataArrived"), 2);
            EXPECT_EQ(b->events.events("udpDataArrived").back().text, second);
        } else {
            const std::string content = pattern(4000, 3);
            std::ofstream(dir / "offer.bin") << content;
            ASSERT_TRUE(a->conns->udpFile(ia, (dir / "offer.bin").c_str(), "got.bin"));
            runUntil([&] { return a->events.count("udpReady") > readyA + 1; });
            EXPECT_EQ(readAll(dir / "got.bin"), content);
            // Alice sees two udpFileAccept events for the one offer, carrying the values 2 and
            // then 1.
            EXPECT_EQ(eventNames(*a, aliceFrom),
                      (std::vector<std::string>{"udpFileAccept", "udpFileAccept", "udpDataBegin", "udpDataComplete",
                                                "udpReady"}));
            std::vector<int64_t> answers;
            for (const auto& e : a->events.events("udpFileAccept")) answers.push_back(e.values[1]);
            EXPECT_EQ(answers, (std::vector<int64_t>{2, 1})) << "the host was asked";
        }
        // Six seconds let any timer the repeat might have started fire before cancels and
        // disconnects are counted.
        run(6000);
        for (Side* side : {a, b}) {
            const std::vector<std::string> names = eventNames(*side, side == a ? aliceFrom : bobFrom);
            EXPECT_EQ(std::count(names.begin(), names.end(), "udpCancel"), 0);
            EXPECT_EQ(std::count(names.begin(), names.end(), "udpDisconnect"), 0);
        }
        EXPECT_EQ(a->conns->snapshot(ia).state, kIdle);
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
    }
}

// A fifth of the transfers' datagrams arrive a second time, 30 ms late (in the next exchange)
// or 300 ms late (several exchanges on), over transfers of both kinds in both directions with
// random pauses between them: every one completes, and each offer is put to its host once.
TEST_F(LateDuplicate, RandomLateDuplicatesOverManyTransfers) {
    // The same 40 transfers run once with copies 30 ms late and once with copies 300 ms late.
    for (uint32_t delay : {30u, 300u}) {
        SCOPED_TRACE(testing::Message() << delay << " ms late");
        connectAccepting();
        // The fixed seed makes both the choice of copies and the sizes repeatable, and each delay
        // starts again from the same seed.
        std::mt19937 random(27);
        // One transfer datagram in five, by the random draw, is delivered a second time the given
        // number of ms later on the manual clock.
        net.duplicateLate([&random](const Packet& p) { return isTransferDatagram(p) && random() % 5 == 0; }, clock,
                          delay);
        for (int k = 0; k < 40; ++k) {
            SCOPED_TRACE(testing::Message() << "transfer " << k);
            // Even k sends from alice and odd k from bob. k % 4 of 0 or 1 sends memory data and 2
            // or 3 sends a file. So k = 2 is alice's file and k = 3 is bob's file, which gives
            // each side 10 offers over 40 transfers, the number checked at the end.
            const bool fromAlice = k % 2 == 0;
            Side* sender = fromAlice ? a : b;
            Side* receiver = fromAlice ? b : a;
            const int32_t is = fromAlice ? ia : ib;
            // Sizes run from 1 to 12000 bytes.
            const std::string content = pattern(1 + random() % 12000, k);
            if (k % 4 < 2) {
                const int before = receiver->events.count("udpDataArrived");
                ASSERT_TRUE(sender->conns->udpData(is, content.data(), static_cast<int64_t>(content.size()), true));
                runUntil([&] { return receiver->events.count("udpDataArrived") > before; }, 3000);
                ASSERT_EQ(receiver->events.count("udpDataArrived"), before + 1);
                EXPECT_EQ(receiver->events.events("udpDataArrived").back().text, content);
            } else {
                const std::string name = "file" + std::to_string(k) + ".bin";
                std::ofstream(dir / ("source-" + name)) << content;
                const int before = sender->events.count("udpReady");
                ASSERT_TRUE(sender->conns->udpFile(is, (dir / ("source-" + name)).c_str(), name.c_str()));
                runUntil([&] { return sender->events.count("udpReady") > before; }, 3000);
                EXPECT_EQ(readAll(dir / name), content);
                EXPECT_EQ(sender->events.events("udpFileAccept").back().values[1], 1);
            }
            // Pauses of 0, 15, 30 or 45 ms vary where the late copies fall relative to the next
            // transfer.
            run(15 * (random() % 4));
        }
        run(6000);
        for (Side* side : {a, b}) {
            EXPECT_EQ(side->events.count("udpCancel"), 0);
            EXPECT_EQ(side->events.count("udpDisconnect"), 0);
            EXPECT_EQ(side->events.count("udpFileReq"), 10);
        }
    }
}

// A cancel no longer meant (a late copy of alice's cancel, or of bob's answer, or the answer
// to the cancel alice sent as she gave a transfer up) leaves what her host started since alone.
TEST_F(LateDuplicate, CancelNoLongerMeantChangesNothing) {
    enum How { kHostCancels, kWriteFails };
    const struct {
        const char* name;
        How how;
        uint8_t copied;
    } cases[] = {
        {"a late copy of the cancel", kHostCancels, wire::kCancelMsg},
        {"a late copy of the answer", kHostCancels, wire::kCancelMsgAck},
        {"the answer to a receiver giving up", kWriteFails, wire::kCancelMsgAck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSettings settings;
        // These are alice's settings. Every write after offset 0 fails, so alice, receiving bob's
        // file, gives the transfer up and sends the cancel herself.
        if (c.how == kWriteFails) settings.faults.failWrite = [](int64_t offset) { return offset > 0; };
        connectAccepting(std::move(settings));
        const uint8_t copied = c.copied;
        // Only datagrams of the chosen type are copied, each arriving 30 ms late.
        net.duplicateLate([copied](const Packet& p) { return p.bytes[0] == copied; }, clock, 30);
        // Dropping bob's data acknowledgements keeps alice's transfer open, so it is still running
        // when a cancel or a late copy arrives.
        auto holdBobsAcks = [this] {
            net.dropWhen([](const Packet& p) { return p.bytes[0] == wire::kDataAckMsg && p.from.ip == kLanB; });
        };
        // As soon as the transfer is over alice's host sends new data, which stays open a while.
        const std::string next = pattern(20000, 2);
        // Accepts bob's offer into got.bin. On alice's second udpReady it starts the next data
        // with acks held, so that exchange is still open when the late copy arrives. The count
        // check makes that step run once.
        a->events.setHook([&](const RecordedEvent& e) {
            if (e.name == "udpFileReq") {
                EXPECT_TRUE(a->conns->udpFileAccept(ia, true, (dir / "got.bin").c_str()));
            }
            if (e.name != "udpReady" || a->events.count("udpReady") != 2) return;
            holdBobsAcks();
            EXPECT_TRUE(a->conns->udpData(ia, next.data(), static_cast<int64_t>(next.size()), true));
        });
        if (c.how == kHostCancels) {
            // The 30000-byte transfer is stalled by the held acks when alice's host cancels it.
            holdBobsAcks();
            const std::string first = pattern(30000, 1);
            ASSERT_TRUE(a->conns->udpData(ia, first.data(), static_cast<int64_t>(first.size()), true));
            settle();
            ASSERT_TRUE(a->conns->udpCancel(ia));
        } else {
            std::ofstream(dir / "offer.bin") << pattern(5000, 3);
            ASSERT_TRUE(b->conns->udpFile(ib, (dir / "offer.bin").c_str(), "got.bin"));
        }
        settle();
        ASSERT_EQ(a->events.count("udpCancel"), 1);
        // 60 ms covers the 30 ms delay of the copy while acks are still held, so the copy meets
        // the open exchange. Only after that are the rules cleared and the data let through.
        run(60);
        net.clearDropRules();
        runUntil([&] { return b->events.count("udpDataArrived") > 0; }, 8000);
        ASSERT_EQ(b->events.count("udpDataArrived"), 1);
        EXPECT_EQ(b->events.events("udpDataArrived")[0].text, next);
        // Exactly one cancel on each side shows that the late copy raised no second one.
        for (Side* side : {a, b}) EXPECT_EQ(side->events.count("udpCancel"), 1);
    }
}

// bob's host takes its time over alice's second offer; a late copy of alice's acknowledgement
// of bob's answer to the first one arrives meanwhile and changes nothing.
TEST_F(LateDuplicate, LateAcknowledgementOfAnAnswerLeavesTheNextOfferAlone) {
    std::ofstream(dir / "one.bin") << pattern(3000, 1);
    std::ofstream(dir / "two.bin") << pattern(3000, 2);
    ASSERT_TRUE(a->conns->udpFile(ia, (dir / "one.bin").c_str(), "got1.bin"));
    // Waits until alice's udpReady count passes 1, when the first offer has been answered, sent
    // and written.
    runUntil([&] { return a->events.count("udpReady") > 1; });
    ASSERT_EQ(readAll(dir / "got1.bin"), pattern(3000, 1));
    const auto acks = net.sentBy(kLanA, wire::kFileAcceptMsgAck);
    // The one acknowledgement recorded here is the copy replayed later.
    ASSERT_EQ(acks.size(), 1u);

    // Without the hook, bob's host leaves the second offer undecided, so bob stays in kFileRequest
    // when the copy arrives.
    b->events.setHook(nullptr);
    ASSERT_TRUE(a->conns->udpFile(ia, (dir / "two.bin").c_str(), "got2.bin"));
    settle();
    ASSERT_EQ(b->events.count("udpFileReq"), 2);
    b->conns->dispatch(ib, acks[0].bytes.data(), acks[0].bytes.size(), b->conns->snapshot(ib).peerData);
    EXPECT_EQ(b->conns->snapshot(ib).state, kFileRequest) << "still the host's to decide";
    // The manual acceptance must still work after the stale acknowledgement.
    EXPECT_TRUE(b->conns->udpFileAccept(ib, true, (dir / "got2.bin").c_str()));
    runUntil([&] { return a->events.count("udpReady") > 2; });
    EXPECT_TRUE(readAll(dir / "got2.bin") == pattern(3000, 2));
}

// bob serves dir. A copy of a request of alice's that carries no number (an offer, a put, a
// get, a short query) comes once more just after its exchange ended: it starts nothing, and
// the same request made anew is taken when alice sends it again.
TEST_F(LateDuplicate, CopyOfARequestJustServedStartsNothing) {
    std::ofstream(dir / "local.bin") << pattern(3000, 5);
    const std::string sql = "INSERT INTO t VALUES (1)";
    const std::string rows = pattern(2000, 6);
    const struct {
        const char* name;
        uint8_t type;
        std::function<bool()> request;
    } cases[] = {
        {"file offer", wire::kFileReqMsg,
         [this] { return a->conns->udpFile(ia, (dir / "local.bin").c_str(), "offered.bin"); }},
        {"remote put", wire::kFileReqMsg,
         [this] { return a->conns->ftpPutFile(ia, (dir / "local.bin").c_str(), "put.bin"); }},
        {"remote get", wire::kFileReqMsg,
         [this] { return a->conns->ftpGetFile(ia, "local.bin", (dir / "fetched.bin").c_str()); }},
        {"short query", wire::kSQLQueryMsg,
         [this, &sql] { return a->conns->sqlQuery(ia, 8, 0, 0, sql.data(), static_cast<int32_t>(sql.size())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectAccepting();
        b->events.setHook([this, &rows](const RecordedEvent& e) {
            if (e.name == "udpFileReq") {
                EXPECT_TRUE(b->conns->udpFileAccept(ib, true, (dir / "offered.bin").c_str()));
            }
            if (e.name == "sqlQueryCommand") {
                EXPECT_TRUE(b->conns->sqlResult(ib, 8, true, 0, rows.data(), static_cast<int32_t>(rows.size())));
            }
        });
        // Bob serves dir and alice logs in, which the put, get and query cases need.
        ASSERT_TRUE(b->conns->ftpRegService(ib, dir.c_str()));
        ASSERT_TRUE(a->conns->ftpLogin(ia, "u", "p"));
        settle();
        const int ready = a->events.count("udpReady");
        ASSERT_TRUE(c.request());
        runUntil([&] { return a->events.count("udpReady") > ready; });
        // Bob's exchange must already be over when the copy is replayed.
        ASSERT_EQ(b->conns->snapshot(ib).state, kIdle);
        const auto sent = net.sentBy(kLanA, c.type);
        ASSERT_EQ(sent.size(), 1u);

        const size_t bobFrom = b->events.events().size();
        // Letting 30 ms pass makes the replay a late copy rather than part of the exchange.
        run(30);
        b->conns->dispatch(ib, sent[0].bytes.data(), sent[0].bytes.size(), b->conns->snapshot(ib).peerData);
        settle();
        EXPECT_TRUE(eventNames(*b, bobFrom).empty()) << "started again";
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);

        // Making the identical request again must start a new exchange, so bob must not mistake it
        // for the ignored copy.
        ASSERT_TRUE(c.request());
        runUntil([&] { return a->events.count("udpReady") > ready + 1; }, 3000);
        EXPECT_EQ(a->events.count("udpReady"), ready + 2) << "the same request anew";
        b->events.setHook(nullptr);
    }
}

// bob serves queries; alice's query is accepted (status 0) and a copy of that acceptance
// arrives again while alice waits for the result, or while the result's transfer runs.
TEST_F(LateDuplicate, RepeatedAcceptanceOfAQueryChangesNothing) {
    enum When { kBeforeTheResult, kDuringTheResult };
    // The acceptance is repeated either before the result is sent or while the result's transfer
    // runs.
    for (When when : {kBeforeTheResult, kDuringTheResult}) {
        SCOPED_TRACE(when == kBeforeTheResult ? "before the result" : "during the result's transfer");
        connectAccepting();
        ASSERT_TRUE(b->conns->ftpRegService(ib, dir.c_str()));
        ASSERT_TRUE(a->conns->ftpLogin(ia, "u", "p"));
        settle();
        const std::string sql = "SELECT * FROM t";
        ASSERT_TRUE(a->conns->sqlQuery(ia, 5, 0, 0, sql.data(), static_cast<int32_t>(sql.size())));
        settle();
        ASSERT_EQ(a->conns->snapshot(ia).state, kAwaitSqlResult);
        const auto accepted = net.sentBy(kLanB, wire::kSQLStatusMsg);
        ASSERT_EQ(accepted.size(), 1u);
        const Endpoint fromBob = a->conns->snapshot(ia).peerData;
        // Replays bob's one recorded acceptance to alice, as though it came from bob's data
        // endpoint.
        auto repeat = [&] { a->conns->dispatch(ia, accepted[0].bytes.data(), accepted[0].bytes.size(), fromBob); };

        // 60000 bytes spread the result over many blocks, so the transfer is still open when the
        // repeat arrives.
        const std::string rows = pattern(60000, 1);
        if (when == kBeforeTheResult) repeat();
        // alice's acknowledgements are held back, so the result's transfer stays open.
        net.dropWhen([](const Packet& p) { return p.from.ip == kLanA && p.bytes[0] == wire::kDataAckMsg; });
        ASSERT_TRUE(b->conns->sqlResult(ib, 5, true, 0, rows.data(), static_cast<int32_t>(rows.size())));
        settle();
        ASSERT_EQ(a->conns->snapshot(ia).state, kTransfer);
        if (when == kDuringTheResult) repeat();
        EXPECT_EQ(a->conns->snapshot(ia).state, kTransfer);
        net.clearDropRules();
        // Waits until bob's udpReady count passes 1, meaning the result's transfer has finished.
        runUntil([&] { return b->events.count("udpReady") > 1; });

        std::vector<int64_t> statuses;
        // The third value of each sqlQueryResult event is its status. Exactly 0 and then 1 means
        // the repeated acceptance raised no event of its own.
        for (const auto& e : a->events.events("sqlQueryResult")) statuses.push_back(e.values[2]);
        EXPECT_EQ(statuses, (std::vector<int64_t>{0, 1}));
        EXPECT_TRUE(a->events.events("sqlQueryResult").back().text == rows) << "the result, whole";
        EXPECT_EQ(a->events.count("udpDisconnect"), 0);
        EXPECT_EQ(b->events.count("udpDisconnect"), 0);
        EXPECT_EQ(a->conns->snapshot(ia).state, kIdle);
        EXPECT_EQ(b->conns->snapshot(ib).state, kIdle);
    }
}

}  // namespace
}  // namespace tarnlink::test
