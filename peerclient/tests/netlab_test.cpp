// Hosts behind real Linux NATs in network namespaces this test makes and removes: normal
// and reverse traversal, two hosts behind one NAT, and the failure through a symmetric NAT.
// Needs root; reports "skipped" where namespaces cannot be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "peerclient/testing/netlab.h"

namespace tarnlink::test {
namespace {

using namespace std::chrono_literals;

// Pulls one value out of a JSON-like line without parsing it. It skips the quoted name and colon,
// name.size() + 3 characters, then an opening quote, and stops at the next comma, brace or quote.
// For {"result":5} and "result" it returns "5"; an absent name gives "".
std::string field(const std::string& line, const std::string& name) {
    const size_t at = line.find("\"" + name + "\":");
    if (at == std::string::npos) return "";
    size_t start = at + name.size() + 3;
    if (line[start] == '"') ++start;
    return line.substr(start, line.find_first_of(",}\"", start) - start);
}

// responderHost and responderAddress place bob; natB picks bob's NAT kind; reverse sets the flag
// before connecting; connects says whether the traversal should succeed.
struct Case {
    const char* name;
    const char* natB;
    const char* responderHost;
    const char* responderAddress;
    bool reverse;
    bool connects;
};

class Traversal : public ::testing::TestWithParam<Case> {};

TEST_P(Traversal, ThroughLinuxNats) {
    if (!NetLab::available()) GTEST_SKIP() << "network namespaces cannot be made here";
    const Case& c = GetParam();
    NetLab lab(TARNLINK_NETLAB, c.natB);
    ASSERT_TRUE(lab.ok());
    auto server = lab.server(TARNLINK_SERVER);
    ASSERT_TRUE(server);
    const std::vector<std::string> host{TARNLINK_PEER, TARNLINK_SO};
    auto bob = lab.peer(c.responderHost, c.responderAddress, host);
    auto alice = lab.peer("ha", "198.18.1.2", host);
    // Bob accepts incoming connections without a prompt, so alice's connect completes on its own.
    bob->writeLine("autoaccept 1");
    bob->writeLine("login 203.0.113.1 bob");
    ASSERT_NE(bob->waitForLine("\"event\":\"login\",\"values\":[0]", 5s), "");
    alice->writeLine("login 203.0.113.1 alice");
    ASSERT_NE(alice->waitForLine("\"event\":\"login\",\"values\":[0]", 5s), "");
    ASSERT_NE(bob->waitForLine("\"event\":\"userOnline\"", 5s), "");
    alice->writeLine("list 1");
    ASSERT_NE(alice->waitForLine("\"event\":\"listUser\"", 5s), "");
    // The flag is set on alice before the connect, so this case takes the reversed path.
    if (c.reverse) alice->writeLine("setflag 1");
    alice->writeLine("connect bob");
    // The connect call's result is the connection index used below; -1 means the call failed at
    // once.
    const std::string index = field(alice->waitForLine("\"call\":\"connect\""), "result");
    ASSERT_NE(index, "-1");
    const std::string connected = alice->waitForLine("\"event\":\"udpConnected\"", 15s);
    ASSERT_NE(connected, "");
    if (!c.connects) {
        // Through the symmetric NAT the udpConnected event must carry a 0 status; the line is
        // printed for the run's log.
        EXPECT_NE(connected.find(",0,"), std::string::npos) << connected;
        std::printf("symmetric NAT: %s\n", connected.c_str());
        return;
    }
    // Success shows as the values [index, 1, 0] on alice's side and the same tail on bob's.
    EXPECT_NE(connected.find("[" + index + ",1,0]"), std::string::npos) << connected;
    EXPECT_NE(bob->waitForLine("\"event\":\"udpConnected\"", 5s).find(",1,0]"), std::string::npos);
    // A 1000000-byte blob; bob's reported length and checksum must equal what alice reports
    // sending.
    alice->writeLine("blob " + index + " 1000000 1");
    const std::string sent = alice->waitForLine("\"call\":\"blob\"", 5s);
    const std::string arrived = bob->waitForLine("\"event\":\"udpDataArrived\"", 20s);
    ASSERT_NE(arrived, "");
    EXPECT_EQ(field(arrived, "length"), "1000000");
    EXPECT_EQ(field(arrived, "sum"), field(sent, "sum"));
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    NetLab, Traversal,
    ::testing::Values(Case{"ConeToCone", "cone", "hb", "198.18.2.2", false, true},
                      Case{"ReversePunch", "cone", "hb", "198.18.2.2", true, true},
                      Case{"BehindOneNat", "cone", "hc", "198.18.3.2", false, true},
                      Case{"SymmetricResponder", "symmetric", "hb", "198.18.2.2", false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnlink::test
