/*
 * Builds the namespace lab by running topo.sh through std::system and removes it with teardown.sh,
 * using a name prefix unique to this process and instance. server() and peer() start ChildProcess
 * instances inside namespaces named by that prefix plus a suffix, through ip netns exec.
 */
#include "peerclient/testing/netlab.h"

#include <unistd.h>

#include <cstdlib>

namespace tarnlink::test {
namespace {

constexpr const char* kIp = "/usr/sbin/ip";

}  // namespace

NetLab::NetLab(const std::string& scripts, const std::string& natB, int lossPerMille) : scripts_(scripts) {
    static int serial = 0;
    // For example, pid 123456 with serial 0 gives "tl23456x0", and the server's namespace is then
    // "tl23456x0s".
    prefix_ = "tl" + std::to_string(::getpid() % 100000) + "x" + std::to_string(serial++);
    const std::string command = "sh " + scripts_ + "/topo.sh " + prefix_ + " " + natB + " " +
                                std::to_string(lossPerMille) + " >/dev/null 2>&1";
    // ok_ reflects only the script's exit status. Its output is discarded.
    ok_ = std::system(command.c_str()) == 0;
}

// Teardown runs even when construction failed, and its result is ignored.
NetLab::~NetLab() { std::system(("sh " + scripts_ + "/teardown.sh " + prefix_).c_str()); }

bool NetLab::available() {
    // Root is required. Creating and deleting a throwaway namespace then proves the ip tool works.
    if (::geteuid() != 0) return false;
    const std::string probe = "tlprobe" + std::to_string(::getpid() % 100000);
    if (std::system((std::string(kIp) + " netns add " + probe + " >/dev/null 2>&1").c_str()) != 0) return false;
    std::system((std::string(kIp) + " netns del " + probe).c_str());
    return true;
}

std::unique_ptr<ChildProcess> NetLab::server(const std::string& serverBinary) {
    auto s = std::make_unique<ChildProcess>(
        std::vector<std::string>{kIp, "netns", "exec", prefix_ + "s", serverBinary, "203.0.113.1"});
    // Gives the server the default wait for a line containing "ready". Otherwise the ChildProcess
    // is destroyed, which stops it.
    if (s->waitForLine("ready").empty()) return nullptr;
    return s;
}

std::unique_ptr<ChildProcess> NetLab::peer(const std::string& host, const std::string& address,
                                           const std::vector<std::string>& program,
                                           const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv{kIp, "netns", "exec", prefix_ + host};
    argv.insert(argv.end(), program.begin(), program.end());
    // The advertised address goes into the environment before any extra variables.
    std::vector<std::string> env{"TARNLINK_LOCAL_ADDRESSES=" + address};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return std::make_unique<ChildProcess>(argv, env);
}

}  // namespace tarnlink::test
