// Single lost datagrams on the manual clock: each handshake of the file transfers, the
// folder service's put and get, memory blocks and the SQL relay loses one datagram of one
// kind, in each direction, and still ends once, with its success events and no disconnect.
// Also: a cancel leaves no request timer behind, a put onto a folder is refused at once, and
// a receiver whose sender falls silent (every completion lost, or a read error it could not
// report) ends the transfer on its own.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "peerclient/tests/connection_run.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink::test {
namespace {

namespace stdfs = std::filesystem;

class SingleLoss : public ConnectionRun {
protected:
    void SetUp() override {
        dir = stdfs::temp_directory_path() /
              ("tarnlink-loss-" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::create_directories(dir);
        content = std::string(3000, '\0');
        for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>('a' + k % 23);
        std::ofstream(dir / "local.bin") << content;
    }
    void TearDown() override {
        sides.clear();
        stdfs::remove_all(dir);
        ConnectionRun::TearDown();
    }

    // A fresh connection; the service side publishes dir/shared and the client logs in.
    void serve(bool serviceIsBob, ConnectionSettings aliceSettings = {}) {
        sides.clear();
        natsMade.clear();
        net.clearDropRules();
        stdfs::remove_all(dir / "shared");
        stdfs::create_directories(dir / "shared");
        pair(NatKind::kPortRestricted, NatKind::kPortRestricted, false, std::move(aliceSettings));
        ASSERT_TRUE(connect());
        client = serviceIsBob ? a : b;
        service = serviceIsBob ? b : a;
        ic = serviceIsBob ? ia : ib;
        is = serviceIsBob ? ib : ia;
        clientIp = serviceIsBob ? kLanA : kLanB;
        serviceIp = serviceIsBob ? kLanB : kLanA;
        ASSERT_TRUE(service->conns->ftpRegService(is, (dir / "shared").c_str()));
        ASSERT_TRUE(client->conns->ftpLogin(ic, "u", "p"));
        settle();
        ASSERT_EQ(client->events.count("ftpLogined"), 1);
        net.clearLog();
    }

    // Loses the first datagram of this type that this side sends.
    void loseFirst(uint32_t fromIp, uint8_t type) {
        auto lost = std::make_shared<int>(0);
        lostCount = lost;
        net.dropWhen([fromIp, type, lost](const Packet& p) {
            if (p.from.ip != fromIp || p.bytes[0] != type || *lost > 0) return false;
            ++*lost;
            return true;
        });
    }

    // Runs until done() or the time is up.
    void runUntil(const std::function<bool()>& done, uint32_t maxMs = 12000) {
        for (uint32_t t = 0; t < maxMs && !done(); t += 15) run(15);
    }

    void expectBothIdleAndConnected() {
        run(600);  // late repeats must change nothing
        EXPECT_EQ(client->events.count("udpDisconnect"), 0);
        EXPECT_EQ(service->events.count("udpDisconnect"), 0);
        EXPECT_EQ(client->conns->snapshot(ic).state, kIdle);
        EXPECT_EQ(service->conns->snapshot(is).state, kIdle);
    }

    stdfs::path dir;
    std::string content;
    std::shared_ptr<int> lostCount;
    Side* client = nullptr;
    Side* service = nullptr;
    int32_t ic = -1, is = -1;
    uint32_t clientIp = 0, serviceIp = 0;
};

struct Loss {
    uint8_t type;
    bool fromService;
};

const Loss kTransferLosses[] = {
    {wire::kFileReqMsg, false},       {wire::kFileAcceptMsg, true},        {wire::kFileAcceptMsgAck, false},
    {wire::kDataBlockMsg, false},     {wire::kDataAckMsg, true},           {wire::kDataCompleteMsg, false},
    {wire::kDataCompleteMsgAck, true},
};

TEST_F(SingleLoss, RemotePut) {
    for (bool serviceIsBob : {true, false}) {
        for (const Loss& loss : kTransferLosses) {
            SCOPED_TRACE(testing::Message() << "type " << int(loss.type) << (loss.fromService ? " from the service" : "")
                                            << (serviceIsBob ? "" : ", reversed"));
            serve(serviceIsBob);
            loseFirst(loss.fromService ? serviceIp : clientIp, loss.type);
            ASSERT_TRUE(client->conns->ftpPutFile(ic, (dir / "local.bin").c_str(), "up.bin"));
            runUntil([&] { return client->events.count("ftpPutFile") > 0 && service->events.count("udpReady") > 1; });
            EXPECT_EQ(*lostCount, 1);
            ASSERT_EQ(client->events.count("ftpPutFile"), 1);
            EXPECT_EQ(client->events.events("ftpPutFile")[0].values[1], 0);
            EXPECT_EQ(client->events.count("udpFileAccept"), 1);
            EXPECT_EQ(readAll(dir / "shared" / "up.bin"), content);
            expectBothIdleAndConnected();
        }
    }
}

TEST_F(SingleLoss, RemoteGet) {
    for (bool serviceIsBob : {true, false}) {
        for (Loss loss : kTransferLosses) {
            // The get runs the other way: the service sends the blocks.
            if (loss.type >= wire::kDataBlockMsg) loss.fromService = !loss.fromService;
            SCOPED_TRACE(testing::Message() << "type " << int(loss.type) << (loss.fromService ? " from the service" : "")
                                            << (serviceIsBob ? "" : ", reversed"));
            serve(serviceIsBob);
            std::ofstream(dir / "shared" / "down.bin") << content;
            stdfs::remove(dir / "got.bin");
            loseFirst(loss.fromService ? serviceIp : clientIp, loss.type);
            ASSERT_TRUE(client->conns->ftpGetFile(ic, "down.bin", (dir / "got.bin").c_str()));
            runUntil([&] { return client->events.count("ftpGetFile") > 0 && service->events.count("udpReady") > 1; });
            EXPECT_EQ(*lostCount, 1);
            ASSERT_EQ(client->events.count("ftpGetFile"), 1);
            EXPECT_EQ(client->events.events("ftpGetFile")[0].values[1], 0);
            EXPECT_EQ(readAll(dir / "got.bin"), content);
            expectBothIdleAndConnected();
        }
    }
}

// The receiver answers a memory block from inside its arrival event, so it is sending
// when the repeated completion comes.
TEST_F(SingleLoss, MemoryBlockAnsweredFromTheArrivalEvent) {
    const Loss losses[] = {{wire::kDataBlockMsg, false}, {wire::kDataAckMsg, true}, {wire::kDataCompleteMsg, false},
                           {wire::kDataCompleteMsgAck, true}};
    for (bool serviceIsBob : {true, false}) {
        for (const Loss& loss : losses) {
            SCOPED_TRACE(testing::Message() << "type " << int(loss.type) << (serviceIsBob ? "" : ", reversed"));
            serve(serviceIsBob);
            const std::string reply(2000, 'r');
            Side* receiver = service;
            const int32_t ir = is;
            receiver->events.setHook([receiver, ir, &reply](const RecordedEvent& e) {
                if (e.name == "udpDataArrived") { EXPECT_TRUE(receiver->conns->udpData(ir, reply.data(), 2000, true)); }
            });
            loseFirst(loss.fromService ? serviceIp : clientIp, loss.type);
            ASSERT_TRUE(client->conns->udpData(ic, content.data(), static_cast<int64_t>(content.size()), true));
            runUntil([&] { return client->events.count("udpDataArrived") > 0 && service->events.count("udpReady") > 2; });
            receiver->events.setHook(nullptr);
            EXPECT_EQ(*lostCount, 1);
            ASSERT_EQ(service->events.count("udpDataArrived"), 1);
            EXPECT_EQ(service->events.events("udpDataArrived")[0].text, content);
            ASSERT_EQ(client->events.count("udpDataArrived"), 1);
            EXPECT_EQ(client->events.events("udpDataArrived")[0].text, reply);
            expectBothIdleAndConnected();
        }
    }
}

// A query is run once however its answers are lost, whether the host answers from inside
// the event, later, or with data.
TEST_F(SingleLoss, SqlQueryRunsOnce) {
    enum Answer { kInside, kLater, kData };
    const struct {
        Loss loss;
        Answer answer;
        std::vector<int64_t> statuses;  // as the querier sees them
    } cases[] = {
        {{wire::kSQLQueryMsg, false}, kInside, {0, 1}},    {{wire::kSQLStatusMsg, true}, kInside, {1}},
        {{wire::kSQLStatusMsgAck, false}, kInside, {0, 1}}, {{wire::kSQLStatusMsg, true}, kLater, {0, 1}},
        {{wire::kSQLStatusMsg, true}, kData, {0, 1}},      {{wire::kDataCompleteMsgAck, false}, kData, {0, 1}},
    };
    for (bool serviceIsBob : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.loss.type) << " answer " << c.answer
                                            << (serviceIsBob ? "" : ", reversed"));
            serve(serviceIsBob);
            Side* host = service;
            const int32_t ih = is;
            const Answer answer = c.answer;
            host->events.setHook([host, ih, answer](const RecordedEvent& e) {
                if (e.name != "sqlQueryCommand") return;
                const uint32_t id = static_cast<uint32_t>(e.values[1]);
                if (answer == kInside) { EXPECT_TRUE(host->conns->sqlResult(ih, id, true, 0, nullptr, 0)); }
                if (answer == kData) { EXPECT_TRUE(host->conns->sqlResult(ih, id, true, 0, "rows", 4)); }
            });
            loseFirst(c.loss.fromService ? serviceIp : clientIp, c.loss.type);
            const std::string sql = "INSERT INTO t VALUES (1)";
            ASSERT_TRUE(client->conns->sqlQuery(ic, 7, 0, 0, sql.c_str(), static_cast<int32_t>(sql.size())));
            runUntil([&] { return client->events.count("sqlQueryResult") > 0; }, 3000);
            if (c.answer == kLater) {
                run(1000);
                ASSERT_TRUE(host->conns->sqlResult(ih, 7, true, 0, nullptr, 0));
            }
            runUntil([&] {
                const auto results = client->events.events("sqlQueryResult");
                return !results.empty() && results.back().values[2] == 1 && service->conns->snapshot(is).state == kIdle;
            });
            host->events.setHook(nullptr);
            EXPECT_EQ(*lostCount, 1);
            EXPECT_EQ(service->events.count("sqlQueryCommand"), 1) << "run once";
            std::vector<int64_t> statuses;
            for (const auto& e : client->events.events("sqlQueryResult")) statuses.push_back(e.values[2]);
            EXPECT_EQ(statuses, c.statuses);
            if (c.answer == kData) { EXPECT_EQ(client->events.events("sqlQueryResult").back().text, "rows"); }
            expectBothIdleAndConnected();
        }
    }
}

// The querier's wait ends with -1, before the transfer's or the connection's own events, when
// the exchange that was to bring its answer dies.
TEST_F(SingleLoss, QuerierHearsMinusOneWhenItsAnswerCannotCome) {
    enum Answer { kNone, kData };
    const struct {
        const char* name;
        Answer answer;
        std::function<void()> fault;  // once the query is accepted
        std::vector<std::string> clientEnd;
    } cases[] = {
        {"the service cancels the result", kData,
         [this] { EXPECT_TRUE(service->conns->udpCancel(is)); },
         {"sqlQueryResult", "udpCancel", "udpReady"}},
        {"the service falls silent during the result", kData,
         [this] { net.dropWhen([this](const Packet& p) { return p.from.ip == serviceIp; }); },
         {"sqlQueryResult", "udpCancel", "udpReady"}},
        {"the service's sender gives up", kData,
         [this] {
             net.dropWhen([this](const Packet& p) { return p.from.ip == clientIp && p.bytes[0] == wire::kDataAckMsg; });
         },
         {"sqlQueryResult", "udpDisconnect"}},
        {"the service disconnects while the result is awaited", kNone,
         [this] { EXPECT_TRUE(service->conns->udpDisconnect(is)); },
         {"sqlQueryResult", "udpDisconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(true);
        const std::string sql = "SELECT * FROM t";
        ASSERT_TRUE(client->conns->sqlQuery(ic, 7, 0, 0, sql.c_str(), static_cast<int32_t>(sql.size())));
        settle();
        ASSERT_EQ(client->conns->snapshot(ic).state, kAwaitSqlResult);
        const size_t from = client->events.events().size();
        if (c.answer == kData) {
            // The first blocks go, then the fault strikes while the rest are due.
            net.dropWhen([this](const Packet& p) { return p.from.ip == clientIp && p.bytes[0] == wire::kDataAckMsg; });
            const std::string rows(50000, 'r');
            ASSERT_TRUE(service->conns->sqlResult(is, 7, true, 0, rows.data(), static_cast<int32_t>(rows.size())));
            settle();
            net.clearDropRules();
            ASSERT_EQ(client->conns->snapshot(ic).state, kTransfer);
        }
        c.fault();
        runUntil([&] { return client->events.count("udpReady") > 1 || client->events.count("udpDisconnect") > 0; }, 20000);
        EXPECT_EQ(eventNames(*client, from), c.clientEnd);
        const auto results = client->events.events("sqlQueryResult");
        EXPECT_EQ(results.size(), 2u);
        EXPECT_EQ(results.back().values, (std::vector<int64_t>{ic, 7, -1, 0, 0}));
    }
}

// The service logs out while the querier waits: the server's notice and the service's close
// both reach the querier, the second while its host still handles the -1 of the first (its
// connection's datagrams and the server's are handled on threads of their own). The wait
// ends once, and the connection once.
TEST_F(SingleLoss, QuerierHearsMinusOneOnceWhenTheServiceLogsOut) {
    serve(true);
    const std::string sql = "SELECT * FROM t";
    ASSERT_TRUE(client->conns->sqlQuery(ic, 7, 0, 0, sql.c_str(), static_cast<int32_t>(sql.size())));
    settle();
    ASSERT_EQ(client->conns->snapshot(ic).state, kAwaitSqlResult);
    client->events.setHook([this](const RecordedEvent& e) {
        if (e.name != "sqlQueryResult" || e.values[2] != -1) return;
        client->client->pumpSignalling();
        client->conns->pumpConnections();
    });
    ASSERT_TRUE(service->client->logout());
    settle();
    client->events.setHook(nullptr);
    const auto results = client->events.events("sqlQueryResult");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.back().values, (std::vector<int64_t>{ic, 7, -1, 0, 0}));
    EXPECT_EQ(client->events.count("udpDisconnect"), 1);
}

// The getter cannot create its file and acknowledges with 0: the service is ready again.
TEST_F(SingleLoss, GetRefusedByItsOwnClientReadiesTheService) {
    serve(true);
    std::ofstream(dir / "shared" / "down.bin") << content;
    const int before = service->events.count("udpReady");
    ASSERT_TRUE(client->conns->ftpGetFile(ic, "down.bin", (dir / "local.bin" / "x.bin").c_str()));
    settle();
    ASSERT_EQ(client->events.count("ftpGetFile"), 1);
    EXPECT_EQ(client->events.events("ftpGetFile")[0].values[1], -2);
    EXPECT_EQ(service->events.count("udpReady"), before + 1);
    EXPECT_EQ(service->conns->snapshot(is).state, kIdle);
    EXPECT_EQ(sentFrom(kLanB, wire::kDataBlockMsg), 0u);
}

TEST_F(SingleLoss, PutOntoAFolderIsRefusedWhenOffered) {
    serve(true);
    stdfs::create_directories(dir / "shared" / "taken");
    ASSERT_TRUE(client->conns->ftpPutFile(ic, (dir / "local.bin").c_str(), "taken"));
    settle();
    ASSERT_EQ(client->events.count("ftpPutFile"), 1);
    EXPECT_EQ(client->events.events("ftpPutFile")[0].values[1], -2);
    EXPECT_EQ(sentFrom(kLanA, wire::kDataBlockMsg), 0u);
    EXPECT_TRUE(stdfs::is_directory(dir / "shared" / "taken"));
}

// The receiver's final rename fails (a folder took the name meanwhile): it cancels while
// the sender waits for the completion answer. The sender's timer is gone with the cancel.
TEST_F(SingleLoss, CancelDuringTheCompletionWaitLeavesNoTimer) {
    serve(true);
    loseFirst(kLanA, wire::kDataCompleteMsg);
    ASSERT_TRUE(client->conns->ftpPutFile(ic, (dir / "local.bin").c_str(), "up.bin"));
    settle();
    ASSERT_EQ(client->conns->snapshot(ic).state, kAwaitCompleteAck);
    stdfs::create_directories(dir / "shared" / "up.bin");
    runUntil([&] { return client->events.count("udpCancel") > 0; }, 2000);
    ASSERT_EQ(client->events.count("udpCancel"), 1);
    EXPECT_EQ(client->conns->snapshot(ic).requestTries, 0);
    const std::string next(50000, 'n');
    ASSERT_TRUE(client->conns->udpData(ic, next.data(), static_cast<int64_t>(next.size()), true));
    run(7000);
    EXPECT_EQ(client->events.count("ftpPutFile"), 0) << "a failed put is never reported done";
    EXPECT_EQ(client->events.count("udpDataComplete"), 1) << "only the memory block's";
    EXPECT_EQ(sentFrom(kLanA, wire::kDataCompleteMsg), 3u) << "lost, resent, and the memory block's";
    ASSERT_EQ(service->events.count("udpDataArrived"), 1);
    EXPECT_EQ(service->events.events("udpDataArrived")[0].text, next);
    expectBothIdleAndConnected();
}

enum class Transfer { kMemory, kPut, kGet };

// Files of dir (not below it) whose name starts with the prefix: a partial target left
// behind would show here.
std::vector<std::string> filesStartingWith(const stdfs::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}

// Every completion message is lost: the sender's wait runs out and the receiver, hearing no
// more of the transfer, finishes it with the data it has in full. Both report it once, and
// the connection carries the next transfer.
TEST_F(SingleLoss, EveryCompletionLost) {
    const struct {
        const char* name;
        Transfer transfer;
        std::vector<std::string> senderEvents, receiverEvents;
    } cases[] = {
        {"memory block", Transfer::kMemory, {"udpDataBegin", "udpDataComplete", "udpReady"},
         {"udpDataArrived", "udpDataComplete", "udpReady"}},
        {"put", Transfer::kPut, {"udpFileAccept", "udpDataBegin", "udpDataComplete", "ftpPutFile", "udpReady"},
         {"udpDataBegin", "udpDataComplete", "udpReady"}},
        {"get", Transfer::kGet, {"udpDataBegin", "udpDataComplete", "udpReady"},
         {"udpDataBegin", "ftpGetFile", "udpDataComplete", "udpReady"}},
    };
    for (bool serviceIsBob : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (serviceIsBob ? "" : ", reversed"));
            serve(serviceIsBob);
            const bool get = c.transfer == Transfer::kGet;
            Side* sender = get ? service : client;
            Side* receiver = get ? client : service;
            const int32_t isend = get ? is : ic;
            const uint32_t senderIp = get ? serviceIp : clientIp;
            const size_t senderFrom = sender->events.events().size();
            const size_t receiverFrom = receiver->events.events().size();
            net.dropWhen([senderIp](const Packet& p) {
                return p.from.ip == senderIp && p.bytes[0] == wire::kDataCompleteMsg;
            });
            switch (c.transfer) {
                case Transfer::kMemory:
                    ASSERT_TRUE(client->conns->udpData(ic, content.data(), static_cast<int64_t>(content.size()), true));
                    break;
                case Transfer::kPut:
                    ASSERT_TRUE(client->conns->ftpPutFile(ic, (dir / "local.bin").c_str(), "up.bin"));
                    break;
                case Transfer::kGet:
                    std::ofstream(dir / "shared" / "down.bin") << content;
                    stdfs::remove(dir / "got.bin");
                    ASSERT_TRUE(client->conns->ftpGetFile(ic, "down.bin", (dir / "got.bin").c_str()));
                    break;
            }
            runUntil([&] {
                return sender->events.count("udpDataComplete") > 0 && receiver->events.count("udpDataComplete") > 0;
            });
            EXPECT_EQ(sentFrom(senderIp, wire::kDataCompleteMsg), 10u);
            EXPECT_EQ(eventNames(*sender, senderFrom), c.senderEvents);
            EXPECT_EQ(eventNames(*receiver, receiverFrom), c.receiverEvents);
            if (c.transfer == Transfer::kMemory) {
                EXPECT_EQ(receiver->events.events("udpDataArrived").at(0).text, content);
            }
            if (c.transfer == Transfer::kPut) {
                EXPECT_EQ(readAll(dir / "shared" / "up.bin"), content);
                EXPECT_EQ(client->events.events("ftpPutFile").at(0).values[1], 0);
            }
            if (get) {
                EXPECT_EQ(readAll(dir / "got.bin"), content);
                EXPECT_EQ(client->events.events("ftpGetFile").at(0).values[1], 0);
            }
            expectBothIdleAndConnected();

            net.clearDropRules();
            const int arrived = receiver->events.count("udpDataArrived");
            const std::string next(2500, 'n');
            ASSERT_TRUE(sender->conns->udpData(isend, next.data(), static_cast<int64_t>(next.size()), true));
            runUntil([&] { return receiver->events.count("udpDataArrived") > arrived; }, 3000);
            ASSERT_EQ(receiver->events.count("udpDataArrived"), arrived + 1);
            EXPECT_EQ(receiver->events.events("udpDataArrived").back().text, next);
            expectBothIdleAndConnected();
        }
    }
}

// The sender cannot read its file and goes idle, and its cancel is lost (a sender built to
// the letter of the protocol does not even send one). Its heartbeats keep the connection
// up; the receiver ends the transfer as cancelled, removes the partial file and is ready
// for the next one.
TEST_F(SingleLoss, SenderFallsSilentWhileItsHeartbeatsGoOn) {
    const struct {
        const char* name;
        Transfer transfer;
        std::vector<std::string> senderEvents, receiverEvents;
    } cases[] = {
        {"put", Transfer::kPut, {"udpFileAccept", "udpDataBegin", "udpDataComplete", "ftpPutFile", "udpReady"},
         {"udpDataBegin", "udpCancel", "udpReady"}},
        {"get", Transfer::kGet, {"udpDataBegin", "udpDataComplete", "udpReady"},
         {"udpDataBegin", "udpCancel", "udpReady"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool get = c.transfer == Transfer::kGet;
        // alice sends: the client of a put, the service of a get. Block 2 cannot be read.
        ConnectionSettings faulty;
        faulty.faults.failRead = [](int64_t offset) { return offset >= 2 * int64_t{wire::kBlockData}; };
        serve(!get, faulty);
        Side* sender = get ? service : client;
        Side* receiver = get ? client : service;
        const int32_t isend = get ? is : ic;
        const int32_t ireceive = get ? ic : is;
        const size_t senderFrom = sender->events.events().size();
        const size_t receiverFrom = receiver->events.events().size();
        net.dropWhen([](const Packet& p) { return p.from.ip == kLanA && p.bytes[0] == wire::kCancelMsg; });
        const stdfs::path targetFolder = get ? dir : dir / "shared";
        const std::string targetName = get ? "got.bin" : "up.bin";
        if (get) {
            std::ofstream(dir / "shared" / "down.bin") << content;
            ASSERT_TRUE(client->conns->ftpGetFile(ic, "down.bin", (dir / "got.bin").c_str()));
        } else {
            ASSERT_TRUE(client->conns->ftpPutFile(ic, (dir / "local.bin").c_str(), "up.bin"));
        }
        runUntil([&] { return sender->events.count("udpDataComplete") > 0; }, 1000);
        ASSERT_EQ(sender->conns->snapshot(isend).state, kIdle);
        ASSERT_EQ(receiver->conns->snapshot(ireceive).state, kTransfer);
        EXPECT_EQ(filesStartingWith(targetFolder, targetName).size(), 1u) << "the partial file";
        run(4800);
        EXPECT_EQ(receiver->conns->snapshot(ireceive).state, kTransfer) << "not before about 5 s";
        runUntil([&] { return receiver->events.count("udpCancel") > 0; }, 400);
        EXPECT_EQ(receiver->conns->snapshot(ireceive).state, kIdle);
        run(6000);
        EXPECT_GE(sentFrom(kLanA, wire::kConnectionHeartbeatMsg), 1u);
        EXPECT_EQ(eventNames(*sender, senderFrom), c.senderEvents);
        EXPECT_EQ(eventNames(*receiver, receiverFrom), c.receiverEvents);
        if (!get) { EXPECT_EQ(client->events.events("ftpPutFile").at(0).values[1], -2); }
        EXPECT_TRUE(filesStartingWith(targetFolder, targetName).empty()) << "nothing partial is left";
        expectBothIdleAndConnected();

        net.clearDropRules();
        const std::string next(2500, 'n');
        ASSERT_TRUE(sender->conns->udpData(isend, next.data(), static_cast<int64_t>(next.size()), true));
        runUntil([&] { return receiver->events.count("udpDataArrived") > 0; }, 3000);
        ASSERT_EQ(receiver->events.count("udpDataArrived"), 1);
        EXPECT_EQ(receiver->events.events("udpDataArrived")[0].text, next);
    }
}

}  // namespace
}  // namespace tarnlink::test
