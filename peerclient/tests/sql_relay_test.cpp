// The SQL relay between two clients over loopback: first-word screening, status answers,
// result data as a transfer, and long queries that travel as a transfer themselves.
#include "peerclient/tests/service_fixture.h"

namespace tarnlink::test {
namespace {

using SqlRelay = FolderService;

// The service's host answers every accepted query with `answer`.
void answerWith(Peer& service, std::function<void(int32_t index, uint32_t id)> answer) {
    // The hook sees every event the service records, but only "sqlQueryCommand" triggers the
    // answer, which reads values[0] as the connection index and values[1] as the query id.
    service.events.setHook([answer](const RecordedEvent& e) {
        if (e.name == "sqlQueryCommand") answer(static_cast<int32_t>(e.values[0]), static_cast<uint32_t>(e.values[1]));
    });
}

// Each case sends one query and compares the status values the client receives. An accepted query
// shows up as two results, 0 and then 1, even though the answer passes 7, while a screened query
// gets a single -2. Mode 3 lets any text through, and mode 6 refuses even a plain select.
TEST_F(SqlRelay, FirstWordScreeningAndStatusAnswers) {
    // The answer reports success with no result data, so each accepted query needs no transfer
    // back.
    answerWith(*service, [this](int32_t i, uint32_t id) { EXPECT_TRUE(service->connections->sqlResult(i, id, true, 7, nullptr, 0)); });
    const struct {
        int32_t mode;
        std::string text;
        std::vector<int64_t> statuses;  // as the querier sees them
    } cases[] = {
        {0, "select * from t", {0, 1}}, {0, "SELECT*FROM t", {-2}},   {0, " select x", {-2}},
        {0, "select\tx", {-2}},         {0, "EXEC p", {0, 1}},         {0, "averyveryverylongword x", {-2}},
        {3, "anything at all", {0, 1}}, {6, "select * from t", {-2}},
    };
    // Ids start at 101 and rise per case, so the check at 38 can match each result to its own
    // query.
    uint32_t id = 100;
    for (const auto& c : cases) {
        ++id;
        // Clearing first lets waitFor count only this case's results, not those left over from the
        // case before.
        client->events.clear();
        ASSERT_TRUE(client->connections->sqlQuery(ic, id, c.mode, 0, c.text.data(), static_cast<int32_t>(c.text.size())))
            << c.text;
        ASSERT_TRUE(client->events.waitFor("sqlQueryResult", static_cast<int>(c.statuses.size()), 5s)) << c.text;
        std::vector<int64_t> seen;
        for (const auto& e : client->events.events("sqlQueryResult")) {
            EXPECT_EQ(e.values[1], id);
            seen.push_back(e.values[2]);
        }
        EXPECT_EQ(seen, c.statuses) << c.text;
        // Polls for up to 100 × 10 ms, about one second, so the next case starts on an idle
        // connection.
        for (int k = 0; k < 100 && client->connections->snapshot(ic).state != kIdle; ++k) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(client->connections->snapshot(ic).state, kIdle) << c.text;
    }
    for (int k = 0; k < 100 && service->connections->snapshot(is).state != kIdle; ++k) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(service->connections->snapshot(is).state, kIdle) << "the acknowledgement returned the service to idle";
    const auto commands = service->events.events("sqlQueryCommand");
    // Only the three accepted cases reach the service's host: "select * from t", "EXEC p" and the
    // mode-3 text. Screened queries never arrive there.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].text, "select * from t");
    EXPECT_EQ(commands[2].values[2], 3) << "the mode is passed on";
}

// The 3000-byte result and the 1016-byte query both travel as transfers. The client still sees the
// same two statuses, and the second one carries the data.
TEST_F(SqlRelay, ResultDataAndLongQueriesTravelAsTransfers) {
    const std::string result(3000, 'r');
    answerWith(*service, [this, result](int32_t i, uint32_t id) {
        EXPECT_TRUE(service->connections->sqlResult(i, id, true, 0, result.data(), static_cast<int32_t>(result.size())));
    });
    const std::string query = "select " + std::string(1009, 'q');  // 1016 bytes: no longer one datagram
    ASSERT_EQ(query.size(), 1016u);
    // The arguments are index ic, id 9, mode 0 and flag 1. The flag comes back at 70 as values[3]
    // on the service side.
    ASSERT_TRUE(client->connections->sqlQuery(ic, 9, 0, 1, query.data(), static_cast<int32_t>(query.size())));
    ASSERT_TRUE(client->events.waitFor("sqlQueryResult", 2, 5s));
    const auto results = client->events.events("sqlQueryResult");
    EXPECT_EQ(results[0].values[2], 0);
    // The values are index, id 9, status 1, mode 0 and result length 3000.
    EXPECT_EQ(results[1].values, (std::vector<int64_t>{ic, 9, 1, 0, 3000}));
    EXPECT_EQ(results[1].text, result);
    EXPECT_EQ(client->events.events("udpDataBegin").at(0).values[1], 2) << "1025 bytes in two blocks";
    const auto commands = service->events.events("sqlQueryCommand");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].text, query);
    EXPECT_EQ(commands[0].values[3], 1) << "the flag is passed on";
    // Once the query has been answered, a second result for the same id is refused.
    EXPECT_FALSE(service->connections->sqlResult(is, 9, true, 0, nullptr, 0)) << "nothing is being served now";
}

}  // namespace
}  // namespace tarnlink::test
