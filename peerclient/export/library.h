// The one client object of the shared library and its connection table, built at load and
// destroyed (threads joined) at unload, with the host callback table they raise events into.
#pragma once

#include "peerclient/core/callback_table.h"
#include "peerclient/conn/connection_manager.h"
#include "peerclient/core/p2p_client.h"

namespace tarnlink {

CallbackTable& libraryCallbacks();
P2PClient& libraryClient();
ConnectionManager& libraryConnections();

}  // namespace tarnlink
