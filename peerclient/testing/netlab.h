// A NAT lab in network namespaces (tests/netlab/topo.sh): made on construction, removed on
// destruction, with helpers that start the test server and hosts inside it. Needs root.
#pragma once

#include <memory>
#include <string>

#include "peerclient/testing/child_process.h"

namespace tarnlink::test {

class NetLab {
public:
    // natB: "cone" or "symmetric"; scripts: the folder holding topo.sh and teardown.sh;
    // lossPerMille: datagrams dropped on their way into each LAN.
    NetLab(const std::string& scripts, const std::string& natB, int lossPerMille = 0);
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    // Whether this process may make namespaces at all.
    static bool available();
    bool ok() const { return ok_; }
    // The rendezvous server on 203.0.113.1, started and ready; null on failure.
    std::unique_ptr<ChildProcess> server(const std::string& serverBinary);
    // A host in "ha" or "hc" (behind NAT A) or "hb" (behind NAT B) advertising `address`.
    std::unique_ptr<ChildProcess> peer(const std::string& host, const std::string& address,
                                       const std::vector<std::string>& program,
                                       const std::vector<std::string>& extraEnv = {});

private:
    std::string scripts_;
    std::string prefix_;
    bool ok_ = false;
};

}  // namespace tarnlink::test
