// What the signalling side asks of the UDP connection table: closing connections
// on logout and presence changes, sharing learned peer addresses, connection commands
// and the per-tick supervision. The client works without one (no connections exist).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peerclient/export/tarnlink.h"
#include "peerclient/wire/endpoint.h"

namespace tarnlink {

class ConnectionTable {
public:
    virtual ~ConnectionTable() = default;
    // Login: every slot to its free state.
    virtual void resetForLogin() = 0;
    // Logout: each open slot is logged, told (when notify) and freed, without events.
    virtual void closeAllForLogout(bool notify) = 0;
    // Frees the open connections whose peer has this name; returns their indexes so the
    // caller raises the disconnect events. logFormat takes the index.
    virtual std::vector<int32_t> closeForPeer(const std::string& name, const char* logFormat) = 0;
    // The first open connection whose peer has this name learns the peer's direct address.
    virtual void learnPeerDirect(const std::string& name, Endpoint address) = 0;
    // A connection command (21, 22, 23, 60) from a DirectMsg of this sender; payload starts
    // at the command byte.
    virtual void onCommand(const UserRecord& sender, const std::string& payload, Endpoint from) = 0;
    // Housekeeping step for the connections, and one pass of the transfer sender.
    virtual void supervise(uint32_t now) = 0;
    virtual void senderPass(uint32_t now) = 0;
};

}  // namespace tarnlink
