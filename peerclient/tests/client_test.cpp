// Login, list, presence and peer-message choreography on the fake network with a
// manual clock and manual ticks (no threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "peerclient/core/log_lines.h"
#include "peerclient/tests/choreography.h"
#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/signalling.h"
#include "peerclient/wire/user_record.h"

namespace tarnlink::test {
namespace {

// Starts the clock 4 s before the 32-bit wrap so every timer runs across it.
class WrappingChoreography : public Choreography {
protected:
    // 0xFFFFF000 is 4096 ms below 2^32, so the clock wraps within the first seconds; every gap
    // below uses unsigned subtraction, which still gives the right difference across the wrap,
    // e.g. 0x00000010 - 0xFFFFFFF0 = 0x20.
    WrappingChoreography() : Choreography(0xFFFFF000u) {}
};

// With a silent server the client resends LoginMsg each time its timer runs out; the loop runs 800
// ticks of 15 ms (12 s) and records the clock whenever the count of sent logins grows.
TEST_F(WrappingChoreography, UnansweredLoginIsSentTenTimesThenFails) {
    server->setSilent(true);
    Peer& a = addPeer(kLanA, 0);
    ASSERT_TRUE(a.client->login(kServerText, "x", "y", "alice"));
    // Starts with the clock of the send made inside login itself, which is why seen starts at 1.
    std::vector<uint32_t> sendTimes{clock.nowMs()};
    size_t seen = 1;
    for (int step = 0; step < 800; ++step) {
        run(15);
        const size_t now = net.sentBy(kLanA, wire::kLoginMsg).size();
        if (now != seen) sendTimes.push_back(clock.nowMs());
        seen = now;
    }
    // Ten sends in all, the first from login and nine retries; each gap is in (500, 515] because a
    // retry goes out on the first 15 ms tick after 500 ms have passed.
    ASSERT_EQ(sendTimes.size(), 10u);
    for (size_t i = 1; i < sendTimes.size(); ++i) {
        const uint32_t gap = sendTimes[i] - sendTimes[i - 1];
        EXPECT_GT(gap, 500u);
        EXPECT_LE(gap, 515u);
    }
    // Only after the tenth send goes unanswered is login raised, once, with -1, a little over 5000
    // ms after the first send (ten waits of just over 500 ms), and the client stays logged out.
    ASSERT_EQ(a.events.count("login"), 1);
    EXPECT_EQ(a.events.events("login")[0].values[0], -1);
    const uint32_t failedAfter = a.times["login"][0] - sendTimes[0];
    EXPECT_GT(failedAfter, 5000u);
    EXPECT_LT(failedAfter, 5200u);
    EXPECT_FALSE(a.client->loggedIn());
}

// Answered heartbeats keep the client online for a full minute; once the server stops answering,
// selfOffline 0, 0, 0 is raised between 55 and 56 s after the first unanswered heartbeat.
TEST_F(WrappingChoreography, ServerLostIsReportedAtThe55thUnansweredSecond) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    run(60000);
    EXPECT_EQ(a.events.count("selfOffline"), 0) << "answered heartbeats keep the client online";
    EXPECT_GE(server->receivedCount(wire::kHeartbeatMsg), 5);

    server->muteHeartbeats(true);
    const size_t before = net.sentBy(kLanA, wire::kHeartbeatMsg).size();
    uint32_t firstUnanswered = 0;
    while (net.sentBy(kLanA, wire::kHeartbeatMsg).size() == before) run(15);
    firstUnanswered = clock.nowMs();
    run(56500);
    ASSERT_EQ(a.events.count("selfOffline"), 1);
    EXPECT_EQ(a.events.events("selfOffline")[0].values, (std::vector<int64_t>{0, 0, 0}));
    const uint32_t after = a.times["selfOffline"][0] - firstUnanswered;
    EXPECT_GT(after, 55000u);
    EXPECT_LT(after, 56000u);
    // Losing the server this way leaves loggedIn true, unlike the pushed SelfOfflineMsg in
    // ForcedOfflineAndReLogin.
    EXPECT_TRUE(a.client->loggedIn());
    // The next heartbeat arms the answer timer again.
    run(60000);
    // The server stays muted, so a second 55 s window ends within the next 60 s and raises a
    // second selfOffline.
    EXPECT_EQ(a.events.count("selfOffline"), 2);
}

// The server's result is set to 3, yet the accepted login still reports 0; the group comes from
// the server's default of 1 and the direct address is the public one the server saw.
TEST_F(Choreography, LoginAnswerSetsThePublicAddressAndRefusalsAreReported) {
    server->setLoginResult(3);
    Peer& a = addPeer(kLanA, kNatA);
    ASSERT_TRUE(a.client->login(kServerText, "", "", "alice"));
    settle();
    ASSERT_EQ(a.events.events("login").at(0).values[0], 0);
    const UserRecord own = a.client->ownRecord();
    EXPECT_EQ(own.group_id, 1);
    // Behind the NAT the own record holds kNatA, the address the server answered with, not the LAN
    // address.
    EXPECT_EQ(own.direct.ip, kNatA);
    EXPECT_NE(own.direct.port, 0);
    // 10.1 s lets exactly one heartbeat out; the IP read at byte 1 + 72 + 4 is the public address
    // learnt from the login answer.
    run(10100);
    auto beats = net.sentBy(kLanA, wire::kHeartbeatMsg);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(wire::getIp(beats[0].bytes.data() + 1 + 72 + 4), kNatA);

    // The refusal code -2 arrives as the login value, the client stays logged out, and a server
    // list request is refused at once.
    server->refuse("bob", -2);
    Peer& b = addPeer(kLanB, 0);
    ASSERT_TRUE(b.client->login(kServerText, "", "", "bob"));
    settle();
    EXPECT_EQ(b.events.events("login").at(0).values[0], -2);
    EXPECT_FALSE(b.client->loggedIn());
    EXPECT_FALSE(b.client->getUserList(true));
}

// Names and login1 are limited to 19 characters, so 20 is refused and 19 accepted; a null server
// text or name is refused too. The host has six addresses but the LoginMsg carries a count of 4.
TEST_F(Choreography, LoginChecksNamesAndAdvertisesAtMostFourAddresses) {
    std::vector<uint32_t> six;
    for (uint8_t i = 1; i <= 6; ++i) six.push_back(ipv4(198, 18, 9, i));
    Peer& a = addPeer(ipv4(198, 18, 9, 1), 0, NatKind::kFullCone, six);
    struct Case {
        const char* name;
        const char* login1;
        bool accepted;
    } cases[] = {
        {"abcdefghijklmnopqrst", "", false},  // 20 characters
        {"ab", "abcdefghijklmnopqrst", false},
        {"abcdefghijklmnopqrs", nullptr, true},  // 19 characters
    };
    for (const Case& c : cases) EXPECT_EQ(a.client->login(kServerText, c.login1, "", c.name), c.accepted) << c.name;
    EXPECT_FALSE(a.client->login(nullptr, "", "", "a"));
    EXPECT_FALSE(a.client->login(kServerText, "", "", nullptr));
    settle();
    a.client->logout();
    // Logout, then log in again as bob, so exactly two LoginMsgs exist: the 19-character one and
    // this one; none of the refused calls sent anything.
    ASSERT_TRUE(a.client->login(kServerText, "", "", "bob"));
    auto logins = net.sentBy(ipv4(198, 18, 9, 1), wire::kLoginMsg);
    ASSERT_EQ(logins.size(), 2u);
    const auto& last = logins.back().bytes;
    // The name field is bytes 1 to 20 of the datagram, zero padded.
    EXPECT_EQ(std::vector<uint8_t>(last.begin() + 1, last.begin() + 21),
              std::vector<uint8_t>({'b', 'o', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wire::getI32(last.data() + 1 + 28), 4);
    EXPECT_EQ(wire::getIp(last.data() + 1 + 32 + 3 * 8 + 4), ipv4(198, 18, 9, 4));
    EXPECT_EQ(wire::getIp(last.data() + 1 + 32 + 4 * 8 + 4), 0u);
}

// A server text that is not an address sends no LoginMsg, yet login returns true and the failure
// comes as login -1 after the usual wait of about 5 s.
TEST_F(Choreography, ABadServerAddressSendsNothingAndTimesOut) {
    Peer& a = addPeer(kLanA, 0);
    ASSERT_TRUE(a.client->login("not-an-address", "", "", "alice"));
    run(5500);
    EXPECT_EQ(net.sentBy(kLanA, wire::kLoginMsg).size(), 0u);
    ASSERT_EQ(a.events.count("login"), 1);
    EXPECT_EQ(a.events.events("login")[0].values[0], -1);
}

// The server list leaves out the asker and keeps login order; each entry's ip is the last address
// entry, so bob behind his NAT shows kNatB.
TEST_F(Choreography, UserListFromServerAndLocalCopy) {
    Peer& b = loggedIn(kLanB, kNatB, "bob");
    Peer& c = loggedIn(ipv4(198, 18, 3, 2), 0, "carol");
    Peer& a = loggedIn(kLanA, kNatA, "alice");
    (void)b;
    (void)c;
    ASSERT_TRUE(a.client->getUserList(true));
    settle();
    ASSERT_EQ(a.events.count("listUser"), 1);
    auto list = a.events.events("listUser")[0];
    ASSERT_EQ(list.values[0], 2);
    EXPECT_STREQ(list.users[0].name, "bob");
    EXPECT_EQ(list.users[0].ip, kNatB) << "the last address entry is the public one";
    EXPECT_STREQ(list.users[1].name, "carol");

    // The local list is raised on the caller's thread before the call returns.
    ASSERT_TRUE(a.client->getUserList(false));
    EXPECT_EQ(a.events.count("listUser"), 2);
    EXPECT_EQ(a.events.events("listUser")[1].values[0], 2);

    // After logout a local list request is refused, but users() still returns both records.
    a.client->logout();
    EXPECT_FALSE(a.client->getUserList(false));
    EXPECT_EQ(a.client->users().size(), 2u) << "the list survives logout";
}

// The server ignores the first list request, leaving it pending, so the test sends the answer
// itself from the server's IP on port 4097; the client accepts it from that address.
TEST_F(Choreography, ABurstOfSixtyThousandUsersArrivesComplete) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    // The server's answer is one datagram per user, sent back to back.
    server->dropIncoming(wire::kUserListMsg, 1);
    ASSERT_TRUE(a.client->getUserList(true));
    settle();
    auto burst = net.host(kServerIp).open(0, 4097);
    const Endpoint to{kLanA, a.client->signallingPort()};
    constexpr int kUsers = 60000;
    // Record i is named user<i> with port 1024 + i and IP 10.a.b.c from the low three bytes of i;
    // e.g. i = 300 gives port 1324 and 10.0.1.44.
    auto userRecord = [](int i) {
        UserRecord r{};
        wire::setName(r.name, ("user" + std::to_string(i)).c_str());
        r.group_id = 1;
        r.addr_count = 1;
        r.addr[0] = AddrEntry{static_cast<uint16_t>(1024 + i), {0, 0},
                              ipv4(10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i))};
        return r;
    };
    for (int i = 0; i < kUsers; ++i) {
        const wire::Datagram d = wire::buildRecordMsg(wire::kUserListMsg, userRecord(i));
        burst->sendTo(to, d.data(), d.size());
        // Every thousandth arrives twice; the copy changes nothing.
        if (i % 1000 == 0) burst->sendTo(to, d.data(), d.size());
    }
    const uint8_t end = wire::kUserListEndMsg;
    burst->sendTo(to, &end, 1);
    // pumpSignalling returns false once nothing waits, so this drains all 60,061 datagrams: 60,000
    // records, 60 repeats (i = 0, 1000, ..., 59000) and the end marker.
    while (a.client->pumpSignalling()) {
    }
    // One listUser event covers the whole burst: 60,000 entries in arrival order, with the
    // repeated records not added a second time.
    ASSERT_EQ(a.events.count("listUser"), 1);
    const RecordedEvent list = a.events.events("listUser")[0];
    ASSERT_EQ(list.values[0], kUsers);
    ASSERT_EQ(list.users.size(), static_cast<size_t>(kUsers));
    for (int i = 0; i < kUsers; ++i) {
        const UserEntry expected = wire::entryOf(userRecord(i));
        ASSERT_STREQ(list.users[i].name, expected.name);
        ASSERT_EQ(list.users[i].ip, expected.ip) << i;
        ASSERT_EQ(list.users[i].port, expected.port) << i;
    }

    // Presence notices keep the large list in order.
    const wire::Datagram offline = wire::buildRecordMsg(wire::kUserOfflineMsg, userRecord(30000));
    burst->sendTo(to, offline.data(), offline.size());
    while (a.client->pumpSignalling()) {
    }
    // Removing user30000 shifts later entries down one place, so index 30000 now holds user30001;
    // a text to the removed name fails while the last name still resolves.
    const std::vector<UserRecord> users = a.client->users();
    ASSERT_EQ(users.size(), static_cast<size_t>(kUsers - 1));
    EXPECT_EQ(wire::nameOf(users[29999].name), "user29999");
    EXPECT_EQ(wire::nameOf(users[30000].name), "user30001");
    EXPECT_TRUE(a.client->sendText("user59999", "x", 1));
    EXPECT_FALSE(a.client->sendText("user30000", "x", 1));
}

TEST_F(Choreography, ListRequestTimeoutReportsFailureAndKeepsPresenceWorking) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    server->dropIncoming(wire::kUserListMsg, -1);
    ASSERT_TRUE(a.client->getUserList(true));
    run(5300);
    ASSERT_EQ(a.events.count("listUser"), 1);
    EXPECT_EQ(a.events.events("listUser")[0].values[0], -1);
    EXPECT_EQ(net.sentBy(kLanA, wire::kUserListMsg).size(), 10u);
    // Bob's login makes the server send an online notice, which must reach alice's list now that
    // no request is pending.
    loggedIn(kLanB, 0, "bob");
    EXPECT_EQ(a.events.count("userOnline"), 1) << "online notices are not ignored after a failed list";
}

// With no NAT the online entry shows bob's LAN address; the offline entry keeps only the name, ip
// and port are zero, and the local list empties.
TEST_F(Choreography, PresenceNotices) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    Peer& b = loggedIn(kLanB, 0, "bob");
    ASSERT_EQ(a.events.count("userOnline"), 1);
    EXPECT_STREQ(a.events.events("userOnline")[0].users[0].name, "bob");
    EXPECT_EQ(a.events.events("userOnline")[0].users[0].ip, kLanB);
    ASSERT_EQ(a.client->users().size(), 1u);

    b.client->logout();
    settle();
    ASSERT_EQ(a.events.count("userOffline"), 1);
    const UserEntry gone = a.events.events("userOffline")[0].users[0];
    EXPECT_STREQ(gone.name, "bob");
    EXPECT_EQ(gone.ip, 0u);
    EXPECT_EQ(gone.port, 0);
    EXPECT_TRUE(a.client->users().empty());
}

// The list answer is dropped, so the request stays pending; an online notice arriving meanwhile is
// neither reported nor stored.
TEST_F(Choreography, OnlineNoticeDuringAListRequestIsIgnored) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    server->dropIncoming(wire::kUserListMsg, 1);
    ASSERT_TRUE(a.client->getUserList(true));
    settle();
    loggedIn(kLanB, 0, "bob");
    EXPECT_EQ(a.events.count("userOnline"), 0);
    EXPECT_TRUE(a.client->users().empty());
}

// A pushed SelfOfflineMsg with code 7 is raised as 1, 7, 0; the client already counts itself
// logged out inside the handler, and no LogoutMsg goes back.
TEST_F(Choreography, ForcedOfflineAndReLogin) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    bool loggedInDuringEvent = true;
    a.events.setHook([&](const RecordedEvent& e) {
        if (e.name == "selfOffline") loggedInDuringEvent = a.client->loggedIn();
    });
    server->pushSelfOffline("alice", 7);
    settle();
    ASSERT_EQ(a.events.count("selfOffline"), 1);
    EXPECT_EQ(a.events.events("selfOffline")[0].values, (std::vector<int64_t>{1, 7, 0}));
    EXPECT_FALSE(loggedInDuringEvent);
    EXPECT_EQ(server->receivedCount(wire::kLogoutMsg), 0);

    // While logged out ReLoginMsg does nothing; once logged in again it raises reLogin and logs
    // the client out, again without sending LogoutMsg.
    server->pushReLogin("alice");
    settle();
    EXPECT_EQ(a.events.count("reLogin"), 0) << "ReLoginMsg while logged out changes nothing";

    ASSERT_TRUE(a.client->login(kServerText, "", "", "alice"));
    settle();
    server->pushReLogin("alice");
    settle();
    EXPECT_EQ(a.events.count("reLogin"), 1);
    EXPECT_FALSE(a.client->loggedIn());
    EXPECT_EQ(server->receivedCount(wire::kLogoutMsg), 0);
}

// Server-only message types from an IP other than the server's are ignored: no logout, no stored
// user, no events, and the forged reverse-hole request makes no HoleMsg.
TEST_F(Choreography, ServerOnlyTypesFromOtherAddressesAreDropped) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    auto rogue = net.host(ipv4(198, 51, 100, 66)).open(0, 4096);
    const Endpoint to{kLanA, a.client->signallingPort()};
    UserRecord mallory{};
    wire::setName(mallory.name, "mallory");
    mallory.group_id = 1;
    const std::vector<wire::Datagram> forged = {
        {wire::kReLoginMsg},
        {wire::kSelfOfflineMsg, 1, 0, 0, 0},
        wire::buildRecordMsg(wire::kUserOnlineMsg, mallory),
        wire::buildRecordMsg(wire::kUserListMsg, mallory),
        wire::buildReverseHole(mallory, 0, "alice"),
    };
    for (const auto& d : forged) rogue->sendTo(to, d.data(), d.size());
    settle();
    EXPECT_TRUE(a.client->loggedIn());
    EXPECT_TRUE(a.client->users().empty());
    EXPECT_EQ(a.events.count("userOnline") + a.events.count("reLogin") + a.events.count("selfOffline"), 0);
    EXPECT_EQ(net.sentBy(kLanA, wire::kHoleMsg).size(), 0u);
}

// With no known route, the first text sends a HoleMsg to each of bob's addresses, LAN then public,
// plus one through the server, and holds the text back until the punch is answered.
TEST_F(Messaging, FirstTextPunchesAHoleAndLaterTextsGoDirectly) {
    ASSERT_TRUE(a->client->sendText("bob", "hi", 2));
    // One HoleMsg per address of bob and one to the server, no DirectMsg yet.
    auto holes = net.sentBy(kLanA, wire::kHoleMsg);
    ASSERT_EQ(holes.size(), 3u);
    EXPECT_EQ(holes[0].to.ip, kLanB);
    EXPECT_EQ(holes[1].to.ip, kNatB);
    EXPECT_EQ(holes[2].to.ip, kServerIp);
    EXPECT_EQ(net.sentBy(kLanA, wire::kDirectMsg).size(), 0u);
    const auto lines = a->events.events("debug");
    ASSERT_EQ(lines.size(), 3u);
    char expected[128];
    // The second debug line is the kHoleDirect template filled with bob's public address and the
    // port that punch went to.
    snprintf(expected, sizeof expected, log::kHoleDirect, "bob", "203.0.113.2", unsigned{holes[1].to.port}, 0);
    EXPECT_EQ(lines[1].text, expected);
    EXPECT_EQ(lines[2].text, "\xB7\xFE\xCE\xF1\xC6\xF7\xCF\xF2" "bob" "\xD7\xAA\xB7\xA2\xB4\xF2\xB6\xB4\xCF\xFB\xCF\xA2");
    // Once the punch is answered the text goes as a single DirectMsg to bob's public address, and
    // alice gets sendText 0.
    settle();
    auto direct = net.sentBy(kLanA, wire::kDirectMsg);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].to.ip, kNatB);
    ASSERT_EQ(b->events.count("recvText"), 1);
    const auto got = b->events.events("recvText")[0];
    EXPECT_EQ(got.text, "hi");
    EXPECT_STREQ(got.users[0].name, "alice");
    EXPECT_EQ(got.users[0].ip, kNatA) << "sender entry is the sender's public signalling address";
    EXPECT_EQ(a->events.events("sendText").size(), 1u);
    EXPECT_EQ(a->events.events("sendText")[0].values[0], 0);

    // The route is kept: the second text sends no HoleMsg, so the totals stay at three, one of
    // them through the server.
    ASSERT_TRUE(a->client->sendText("bob", "again", 5));
    settle();
    EXPECT_EQ(net.sentBy(kLanA, wire::kHoleMsg).size(), 3u) << "no second hole punch";
    EXPECT_EQ(sentTo(kServerIp, wire::kHoleMsg), 1u);
    EXPECT_EQ(b->events.count("recvText"), 2);
    EXPECT_EQ(a->events.count("sendText"), 2);
}

class ReverseMessaging : public Messaging, public ::testing::WithParamInterface<bool> {};

// With the hole flag set, the only punch is one HoleMsg to the server with byte 90 set to 1, and
// one ReverseHoleMsg reaches the server; delivery succeeds whether the server forwards it
// unchanged or writes the sender's name at byte 90.
TEST_P(ReverseMessaging, ReversePunchSucceedsWhateverTheServerDoesWithTheName) {
    server->setRewriteReverseName(GetParam());
    a->client->setHoleFlag(true);
    ASSERT_TRUE(a->client->sendText("bob", "rev", 3));
    auto holes = net.sentBy(kLanA, wire::kHoleMsg);
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].to.ip, kServerIp);
    EXPECT_EQ(holes[0].bytes[90], 1) << "reverse flag";
    settle();
    EXPECT_EQ(sentTo(kServerIp, wire::kReverseHoleMsg), 1u);
    ASSERT_EQ(b->events.count("recvText"), 1);
    EXPECT_EQ(b->events.events("recvText")[0].text, "rev");
    ASSERT_EQ(a->events.count("sendText"), 1);
    EXPECT_EQ(a->events.events("sendText")[0].values[0], 0);
}

// Runs the test once with the forward unchanged and once with the name rewritten.
INSTANTIATE_TEST_SUITE_P(ForwardedUnchangedOrRewritten, ReverseMessaging, ::testing::Values(false, true));

// Bob's symmetric NAT leaves the punch unanswered, so sendText fails with -1 on the first tick
// past 500 ms, between 500 and 515 ms after the send.
TEST_F(Choreography, SymmetricNatMakesAFreshPunchFailAfterHalfASecond) {
    Peer& a = loggedIn(kLanA, kNatA, "alice");
    loggedIn(kLanB, kNatB, "bob", NatKind::kSymmetric);
    const uint32_t sent = clock.nowMs();
    ASSERT_TRUE(a.client->sendText("bob", "x", 1));
    settle();
    run(1000);
    ASSERT_EQ(a.events.count("sendText"), 1);
    EXPECT_EQ(a.events.events("sendText")[0].values[0], -1);
    const uint32_t after = a.times["sendText"][0] - sent;
    EXPECT_GT(after, 500u);
    EXPECT_LE(after, 515u);
}

// A warm-up text sets up the route, then bob's packets are dropped: at 400 ms no new punch; by 600
// ms the unacknowledged send turned into a new punch of three HoleMsgs, and failure comes 5.4 to
// 5.7 s after the send.
TEST_F(Messaging, UnacknowledgedDirectTextTurnsIntoAPunchThenFails) {
    ASSERT_TRUE(a->client->sendText("bob", "warm", 4));
    settle();
    ASSERT_EQ(a->events.count("sendText"), 1);
    // bob stops answering: the direct send is never acknowledged.
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB; });
    // 928 bytes, the largest text sendText accepts, filled with i * 13 + 5 so a shifted or cut
    // byte changes the comparison.
    std::vector<uint8_t> big(928);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + 5);
    const uint32_t sent = clock.nowMs();
    ASSERT_TRUE(a->client->sendText("bob", reinterpret_cast<const char*>(big.data()), 928));
    run(400);
    EXPECT_EQ(net.sentBy(kLanA, wire::kHoleMsg).size(), 3u) << "still waiting for the ack";
    run(200);
    EXPECT_EQ(net.sentBy(kLanA, wire::kHoleMsg).size(), 6u) << "the direct send became a hole punch";
    run(6000);
    ASSERT_EQ(a->events.count("sendText"), 2);
    EXPECT_EQ(a->events.events("sendText")[1].values[0], -1);
    const uint32_t after = a->times["sendText"][1] - sent;
    EXPECT_GT(after, 5400u);
    EXPECT_LT(after, 5700u);
    // Every copy carried the whole payload.
    for (const Packet& p : net.sentBy(kLanA, wire::kDirectMsg)) {
        // Length at byte 91 and payload from byte 95, so 95 + 928 = 1023 and the 1024-byte
        // datagram ends with a zero byte; the warm-up copies have length 4 and are skipped.
        if (wire::getU32(p.bytes.data() + 91) != 928) continue;
        ASSERT_EQ(p.bytes.size(), 1024u);
        EXPECT_EQ(std::vector<uint8_t>(p.bytes.begin() + 95, p.bytes.begin() + 95 + 928), big);
        EXPECT_EQ(p.bytes[1023], 0);
    }
}

// 929 bytes fails and 928 passes; an unknown peer, a null name, null data with a length, or null
// text fail, while a command with null data and length 0 is accepted.
TEST_F(Messaging, SendArgumentChecks) {
    std::vector<char> text(929, 'a');
    ASSERT_TRUE(a->client->sendText("bob", "warm", 4));
    settle();
    EXPECT_FALSE(a->client->sendText("bob", text.data(), 929));
    EXPECT_TRUE(a->client->sendText("bob", text.data(), 928));
    EXPECT_FALSE(a->client->sendText("nobody", "x", 1));
    EXPECT_FALSE(a->client->sendData("bob", nullptr, 3));
    EXPECT_FALSE(a->client->sendText("bob", nullptr, 0));
    EXPECT_TRUE(a->client->sendCmd("bob", nullptr, 0));
    EXPECT_FALSE(a->client->sendText(nullptr, "x", 1));
    settle();
    // All ten slots busy (the acks are held back): the 11th send fails at once.
    net.dropWhen([](const Packet& p) { return p.from.ip == kLanB; });
    int accepted = 0;
    for (int i = 0; i < 10; ++i) accepted += a->client->sendText("bob", "x", 1);
    EXPECT_EQ(accepted, 10);
    EXPECT_FALSE(a->client->sendText("bob", "x", 1));
}

// Data arrives as udpDataArrived with values -1, 0, 0, 1 and the length 3, the payload keeping its
// embedded zero byte.
TEST_F(Messaging, DataMessagesArriveAsConnectionMinusOne) {
    ASSERT_TRUE(a->client->sendData("bob", "\x01\x00\x02", 3));
    settle();
    ASSERT_EQ(b->events.count("udpDataArrived"), 1);
    const auto e = b->events.events("udpDataArrived")[0];
    EXPECT_EQ(e.values, (std::vector<int64_t>{-1, 0, 0, 1, 3}));
    EXPECT_EQ(e.text, std::string("\x01\x00\x02", 3));
    EXPECT_EQ(a->events.count("sendText"), 0) << "data has no outcome event";
}

TEST_F(Messaging, DuplicatesAndStrayAnswers) {
    ASSERT_TRUE(a->client->sendText("bob", "one", 3));
    settle();
    ASSERT_EQ(a->events.count("sendText"), 1);
    // bob's acknowledgement, replayed from where it came: the slot is free, no second success.
    auto acks = net.sentBy(kLanB, wire::kDirectMsgAck);
    ASSERT_EQ(acks.size(), 1u);
    auto direct = net.sentBy(kLanA, wire::kDirectMsg);
    ASSERT_EQ(direct.size(), 1u);
    // Replaying bob's ack from the address alice sent to finds its slot already freed, so no
    // second sendText is raised.
    a->client->dispatchSignalling(acks[0].bytes.data(), acks[0].bytes.size(), direct[0].to);
    EXPECT_EQ(a->events.count("sendText"), 1);

    // The same DirectMsg twice is delivered twice.
    b->client->dispatchSignalling(direct[0].bytes.data(), direct[0].bytes.size(), Endpoint{kNatA, 1});
    EXPECT_EQ(b->events.count("recvText"), 2);

    // A HoleMsg straight from a peer naming someone else is neither answered nor used.
    UserRecord alice = a->client->ownRecord();
    // Alice's record in a HoleMsg that names carol, sent from an unknown endpoint: bob sends no
    // HoleMsgAck.
    const auto stray = wire::buildHole(alice, 3, false, "carol");
    const size_t acksBefore = net.sentBy(kLanB, wire::kHoleMsgAck).size();
    b->client->dispatchSignalling(stray.data(), stray.size(), Endpoint{ipv4(192, 0, 2, 9), 7});
    EXPECT_EQ(net.sentBy(kLanB, wire::kHoleMsgAck).size(), acksBefore);
}

// Empty, truncated and unknown-type datagrams from the server's address are dropped without
// logging the client out or raising anything.
TEST_F(Choreography, HostileDatagramsAreDropped) {
    Peer& a = loggedIn(kLanA, 0, "alice");
    const Endpoint server{kServerIp, 4096};
    const std::vector<std::vector<uint8_t>> hostile = {
        {},
        {wire::kLoginMsgAck, 1, 2},
        {wire::kUserOnlineMsg},
        {wire::kSelfOfflineMsg, 1},
        {wire::kHoleMsg, 0},
        {wire::kReverseHoleMsg, 1, 2, 3},
        {wire::kDirectMsg, 9},
        {200, 1, 2, 3},
    };
    for (const auto& d : hostile) a.client->dispatchSignalling(d.data(), d.size(), server);
    // Type byte plus 88 bytes of 0xff, so the name has no terminator; 1 is written at byte 25 and
    // 7 at byte 29. It is still raised once, the name cut to 19 characters and addr_count stored
    // as 5.
    std::vector<uint8_t> huge(89, 0xff);  // unterminated name, count out of range
    huge[0] = wire::kUserOnlineMsg;
    wire::putI32(huge.data() + 25, 1);
    wire::putI32(huge.data() + 29, 7);
    a.client->dispatchSignalling(huge.data(), huge.size(), server);
    EXPECT_TRUE(a.client->loggedIn());
    ASSERT_EQ(a.events.count("userOnline"), 1);
    const UserEntry e = a.events.events("userOnline")[0].users[0];
    EXPECT_EQ(strnlen(e.name, 20), 19u);
    EXPECT_EQ(a.client->users().at(0).addr_count, 5);
}

// Stands in for the connection table: one open connection per listed peer name.
class RecordingConnections final : public ConnectionTable {
public:
    // Peer name to connection index; closeForPeer erases the entry, so each listed connection is
    // reported closed once and a later call finds none.
    std::map<std::string, int32_t> open;
    // Every call the client makes on the table, in order, for the test to search.
    std::vector<std::string> calls;
    void resetForLogin() override { calls.push_back("reset"); }
    void closeAllForLogout(bool notify) override { calls.push_back(notify ? "logout-notify" : "logout-quiet"); }
    std::vector<int32_t> closeForPeer(const std::string& name, const char*) override {
        calls.push_back("close " + name);
        auto it = open.find(name);
        if (it == open.end()) return {};
        const int32_t index = it->second;
        open.erase(it);
        return {index};
    }
    void learnPeerDirect(const std::string& name, Endpoint) override { calls.push_back("learn " + name); }
    void onCommand(const UserRecord&, const std::string& payload, Endpoint) override {
        calls.push_back("command " + std::to_string(static_cast<uint8_t>(payload[0])));
    }
    void supervise(uint32_t) override {}
    void senderPass(uint32_t) override {}
};

// Bob's logout closes his connection 5 on alice's side before userOffline; after a pushed
// ReLoginMsg, connection 7 closes before the next userOnline; a text through the server and a
// command reach the table; alice's own logout raises no disconnects.
TEST_F(Choreography, PresenceAndLogoutCloseTheConnectionsOfThatUser) {
    RecordingConnections connections;
    Peer& a = addPeer(kLanA, 0);
    a.client->setConnectionTable(&connections);
    ASSERT_TRUE(a.client->login(kServerText, "", "", "alice"));
    settle();
    Peer& b = loggedIn(kLanB, 0, "bob");
    connections.open["bob"] = 5;
    ASSERT_TRUE(b.client->logout());
    ASSERT_TRUE(b.client->login(kServerText, "", "", "bob"));  // bob comes online again
    settle();
    std::vector<std::string> order;
    for (const RecordedEvent& e : a.events.events()) {
        if (e.name == "udpDisconnect") order.push_back("udpDisconnect " + std::to_string(e.values[0]));
        if (e.name == "userOnline" || e.name == "userOffline") order.push_back(e.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"userOnline", "udpDisconnect 5", "userOffline", "userOnline"}))
        << "going offline closes the connection; the next online notice finds none open";

    connections.open["bob"] = 7;
    server->pushReLogin("bob");  // bob is forced out and comes back from a new login
    settle();
    ASSERT_TRUE(b.client->login(kServerText, "", "", "bob"));
    settle();
    order.clear();
    for (const RecordedEvent& e : a.events.events()) {
        if (e.name == "udpDisconnect") order.push_back("udpDisconnect " + std::to_string(e.values[0]));
        if (e.name == "userOnline") order.push_back(e.name);
    }
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[order.size() - 2], "udpDisconnect 7") << "the disconnect comes before the online event";
    EXPECT_EQ(order.back(), "userOnline");

    // A text punched through the server teaches the connection table bob's address, and
    // connection commands reach it.
    ASSERT_TRUE(b.client->getUserList(true));
    settle();
    ASSERT_TRUE(b.client->sendText("alice", "hi", 2));
    settle();
    const uint8_t connectReq[] = {21, 0};
    ASSERT_TRUE(b.client->sendCmd("alice", connectReq, sizeof connectReq));
    settle();
    EXPECT_NE(std::find(connections.calls.begin(), connections.calls.end(), "learn bob"), connections.calls.end());
    EXPECT_NE(std::find(connections.calls.begin(), connections.calls.end(), "command 21"), connections.calls.end());

    a.client->logout();
    EXPECT_EQ(connections.calls.back(), "logout-notify");
    EXPECT_EQ(a.events.count("udpDisconnect"), 2) << "a logout raises no disconnect events";
    a.client->setConnectionTable(nullptr);  // the table goes before the client
}

// Opens sockets until told to fail.
class FailingTransport final : public DatagramTransport {
public:
    // Wraps another transport and returns nullptr from open while fail is set, otherwise passing
    // the call through.
    explicit FailingTransport(DatagramTransport& inner) : inner_(inner) {}
    bool fail = false;
    std::shared_ptr<DatagramSocket> open(uint32_t ip, uint16_t port) override {
        return fail ? nullptr : inner_.open(ip, port);
    }

private:
    DatagramTransport& inner_;
};

// Setting the reverse flag opens a new signalling socket: if that fails the flag stays off and the
// old port stays; once it works the port changes, and the next LoginMsg both carries the new port
// at byte 33 and is sent from it.
TEST_F(Choreography, ReverseFlagKeepsTheOldSocketWhenNoNewOneCanBeMade) {
    FailingTransport transport(net.host(kLanA));
    FixedAddresses addresses({kLanA});
    EventRecorder events;
    P2PClient client(ClientEnvironment{&clock, &transport, &addresses, &events, ThreadMode::kManual});
    const uint16_t port = client.signallingPort();
    ASSERT_NE(port, 0);
    transport.fail = true;
    EXPECT_FALSE(client.reverseHoleFlag());
    EXPECT_FALSE(client.holeFlag());
    EXPECT_EQ(client.signallingPort(), port);
    transport.fail = false;
    ASSERT_TRUE(client.reverseHoleFlag());
    EXPECT_TRUE(client.holeFlag());
    EXPECT_NE(client.signallingPort(), port);
    ASSERT_TRUE(client.login(kServerText, "", "", "alice"));
    auto logins = net.sentBy(kLanA, wire::kLoginMsg);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(wire::getU16(logins[0].bytes.data() + 1 + 32), client.signallingPort());
    EXPECT_EQ(logins[0].from.port, client.signallingPort());
}

}  // namespace
}  // namespace tarnlink::test
