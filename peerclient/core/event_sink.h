// Where the client core raises its 33 events. The shared library routes them to the
// host's registered callbacks; tests record them. Pointers are valid during the call only.
#pragma once

#include <cstdint>

#include "peerclient/export/tarnlink.h"

namespace tarnlink {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Whether the host decides on connection requests and file offers itself; when it does
    // not, the library accepts them.
    virtual bool wantsConnectRequests() const { return true; }
    virtual bool wantsFileRequests() const { return true; }
    virtual void debug(const char*) {}
    virtual void reLogin() {}
    virtual void login(int32_t) {}
    virtual void listUser(int32_t, const UserEntry*) {}
    virtual void userOnline(const UserEntry*) {}
    virtual void userOffline(const UserEntry*) {}
    virtual void selfOffline(int32_t, int32_t, int32_t) {}
    virtual void sendText(int32_t) {}
    virtual void recvText(const char*, const UserEntry*) {}
    virtual void udpConnectReq(int32_t, const UserRecord*, uint32_t, uint16_t) {}
    virtual void udpCreated(int32_t) {}
    virtual void udpConnected(int32_t, int32_t, int32_t) {}
    virtual void udpAccept(int32_t, int32_t) {}
    virtual void udpReady(int32_t) {}
    virtual void udpFileReq(int32_t, const char*, const char*, uint32_t) {}
    virtual void udpFileAccept(int32_t, int32_t) {}
    virtual void udpDataBegin(int32_t, int32_t) {}
    virtual void udpDataComplete(int32_t) {}
    virtual void udpProgress(int32_t, uint8_t, int32_t) {}
    virtual void udpDisconnect(int32_t) {}
    virtual void udpCancel(int32_t) {}
    virtual void udpDataArrived(int32_t, uint8_t, int32_t, int32_t, const void*, int32_t) {}
    virtual void ftpLogined(int32_t, int32_t) {}
    virtual void ftpListDir(int32_t, int32_t, const char*) {}
    virtual void ftpChangeDir(int32_t, int32_t, const char*) {}
    virtual void ftpMakeDir(int32_t, int32_t, const char*) {}
    virtual void ftpRemoveDir(int32_t, int32_t, const char*) {}
    virtual void ftpFileSize(int32_t, int32_t, const char*) {}
    virtual void ftpDeleteFile(int32_t, int32_t, const char*) {}
    virtual void ftpPutFile(int32_t, int32_t) {}
    virtual void ftpGetFile(int32_t, int32_t) {}
    virtual void sqlQueryCommand(int32_t, uint32_t, uint8_t, uint8_t, const char*, uint16_t) {}
    virtual void sqlQueryResult(int32_t, uint32_t, int32_t, uint8_t, const void*, int32_t) {}
};

}  // namespace tarnlink
