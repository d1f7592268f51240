// Hands the events of one raise to the host's sink one at a time, each only while the
// raising thread is not muted and no login has ended since the raise: the host's callback
// for one event may block while another thread logs out, or log out itself, before the next
// event of the same raise is due, and a new login may have reused the index it names.
#pragma once

#include <atomic>
#include <cstdint>

#include "peerclient/core/event_sink.h"
#include "peerclient/sys/event_mute.h"

namespace tarnlink {

// Wraps another sink for one batch of events. Each event method asks open() at the moment it runs
// and forwards to the wrapped sink only when that returns true. Example: a gate built with
// raisedAfter 3 passes its first event; that callback logs out, which stops the login's threads
// and counts to 4; every later event of the gate then sees 4 and is skipped, even if a new login
// starts.
class EventGate final : public EventSink {
public:
    // endedLogins: counted up whenever a login's threads are stopped; raisedAfter: its value
    // when the events were raised.
    EventGate(EventSink& sink, const std::atomic<uint32_t>& endedLogins, uint32_t raisedAfter)
        : sink_(sink), endedLogins_(endedLogins), raisedAfter_(raisedAfter) {}

    // The two want queries pass straight through without the open() check: they report the host's
    // registration and raise no event.
    bool wantsConnectRequests() const override { return sink_.wantsConnectRequests(); }
    bool wantsFileRequests() const override { return sink_.wantsFileRequests(); }
    // The check runs in each method, not once at construction, because an earlier event's callback
    // may have logged out or muted the thread before this event is due.
    void debug(const char* a) override {
        if (open()) sink_.debug(a);
    }
    void reLogin() override {
        if (open()) sink_.reLogin();
    }
    void login(int32_t a) override {
        if (open()) sink_.login(a);
    }
    void listUser(int32_t a, const UserEntry* b) override {
        if (open()) sink_.listUser(a, b);
    }
    void userOnline(const UserEntry* a) override {
        if (open()) sink_.userOnline(a);
    }
    void userOffline(const UserEntry* a) override {
        if (open()) sink_.userOffline(a);
    }
    void selfOffline(int32_t a, int32_t b, int32_t c) override {
        if (open()) sink_.selfOffline(a, b, c);
    }
    void sendText(int32_t a) override {
        if (open()) sink_.sendText(a);
    }
    void recvText(const char* a, const UserEntry* b) override {
        if (open()) sink_.recvText(a, b);
    }
    void udpConnectReq(int32_t a, const UserRecord* b, uint32_t c, uint16_t d) override {
        if (open()) sink_.udpConnectReq(a, b, c, d);
    }
    void udpCreated(int32_t a) override {
        if (open()) sink_.udpCreated(a);
    }
    void udpConnected(int32_t a, int32_t b, int32_t c) override {
        if (open()) sink_.udpConnected(a, b, c);
    }
    void udpAccept(int32_t a, int32_t b) override {
        if (open()) sink_.udpAccept(a, b);
    }
    void udpReady(int32_t a) override {
        if (open()) sink_.udpReady(a);
    }
    void udpFileReq(int32_t a, const char* b, const char* c, uint32_t d) override {
        if (open()) sink_.udpFileReq(a, b, c, d);
    }
    void udpFileAccept(int32_t a, int32_t b) override {
        if (open()) sink_.udpFileAccept(a, b);
    }
    void udpDataBegin(int32_t a, int32_t b) override {
        if (open()) sink_.udpDataBegin(a, b);
    }
    void udpDataComplete(int32_t a) override {
        if (open()) sink_.udpDataComplete(a);
    }
    void udpProgress(int32_t a, uint8_t b, int32_t c) override {
        if (open()) sink_.udpProgress(a, b, c);
    }
    void udpDisconnect(int32_t a) override {
        if (open()) sink_.udpDisconnect(a);
    }
    void udpCancel(int32_t a) override {
        if (open()) sink_.udpCancel(a);
    }
    void udpDataArrived(int32_t a, uint8_t b, int32_t c, int32_t d, const void* e, int32_t f) override {
        if (open()) sink_.udpDataArrived(a, b, c, d, e, f);
    }
    void ftpLogined(int32_t a, int32_t b) override {
        if (open()) sink_.ftpLogined(a, b);
    }
    void ftpListDir(int32_t a, int32_t b, const char* c) override {
        if (open()) sink_.ftpListDir(a, b, c);
    }
    void ftpChangeDir(int32_t a, int32_t b, const char* c) override {
        if (open()) sink_.ftpChangeDir(a, b, c);
    }
    void ftpMakeDir(int32_t a, int32_t b, const char* c) override {
        if (open()) sink_.ftpMakeDir(a, b, c);
    }
    void ftpRemoveDir(int32_t a, int32_t b, const char* c) override {
        if (open()) sink_.ftpRemoveDir(a, b, c);
    }
    void ftpFileSize(int32_t a, int32_t b, const char* c) override {
        if (open()) sink_.ftpFileSize(a, b, c);
    }
    void ftpDeleteFile(int32_t a, int32_t b, const char* c) override {
        if (open()) sink_.ftpDeleteFile(a, b, c);
    }
    void ftpPutFile(int32_t a, int32_t b) override {
        if (open()) sink_.ftpPutFile(a, b);
    }
    void ftpGetFile(int32_t a, int32_t b) override {
        if (open()) sink_.ftpGetFile(a, b);
    }
    void sqlQueryCommand(int32_t a, uint32_t b, uint8_t c, uint8_t d, const char* e, uint16_t f) override {
        if (open()) sink_.sqlQueryCommand(a, b, c, d, e, f);
    }
    void sqlQueryResult(int32_t a, uint32_t b, int32_t c, uint8_t d, const void* e, int32_t f) override {
        if (open()) sink_.sqlQueryResult(a, b, c, d, e, f);
    }

private:
    bool open() const {
        // Both conditions are read again on every call, so a change made by one callback takes
        // effect for the very next event.
        return !threadEventsMuted() && endedLogins_.load(std::memory_order_acquire) == raisedAfter_;
    }

    // The gate stores references, not copies, so it must not outlive the sink or the counter.
    EventSink& sink_;
    const std::atomic<uint32_t>& endedLogins_;
    // The snapshot taken at construction, which every later event is compared with.
    const uint32_t raisedAfter_;
};

}  // namespace tarnlink
