// The one client object of the shared library, built at load and destroyed (its threads
// joined) at unload, with the host callback table it raises events into.
#pragma once

#include "peerclient/core/callback_table.h"
#include "peerclient/core/p2p_client.h"

namespace tarnlink {

CallbackTable& libraryCallbacks();
P2PClient& libraryClient();

}  // namespace tarnlink
