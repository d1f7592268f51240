// The library object behind the exports: the client, its connection table and the host
// callback table they raise events into. Built when libtarnlink.so is loaded; at unload it
// logs out with the bounded wait of a logout, the host hears nothing more, and it is
// destroyed once its last thread has ended: at once, or later by a reaper thread when a
// host callback still holds one (that callback may wait for the very thread unloading).
#pragma once

#include "peerclient/conn/connection_manager.h"
#include "peerclient/core/callback_table.h"
#include "peerclient/core/p2p_client.h"

namespace tarnlink {

// The loaded library's parts; they throw std::logic_error when none is loaded.
CallbackTable& libraryCallbacks();
P2PClient& libraryClient();
ConnectionManager& libraryConnections();

// Loads nest: copies of libtarnlink.so loaded at once share one object, which goes with
// the last unload. A load after an unload builds a fresh object, even while the reaper
// still holds the old one.
void loadLibrary();
void unloadLibrary();

}  // namespace tarnlink
