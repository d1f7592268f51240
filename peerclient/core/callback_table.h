// The 33 host callback slots behind the PP_Reg exports, as an EventSink.
// Slots are atomics: registering from one thread while another raises is safe.
#pragma once

#include <atomic>

#include "peerclient/core/event_sink.h"

namespace tarnlink {

// Holds one host function pointer in an atomic, so set and call may run on different threads; the
// release store pairs with the acquire loads.
template <typename Fn>
class CallbackSlot {
public:
    // A null callback is refused and the earlier one kept.
    bool set(Fn fn) {
        if (!fn) return false;
        fn_.store(fn, std::memory_order_release);
        return true;
    }
    template <typename... Args>
    void call(Args... args) const noexcept {
        // The pointer is loaded once, so a set that lands during this call affects only later
        // calls.
        Fn fn = fn_.load(std::memory_order_acquire);
        if (!fn) return;
        // Whatever the host's callback throws is caught and dropped, so no exception leaves this
        // noexcept call.
        try {
            fn(args...);
        } catch (...) {
        }
    }
    // nullptr means no callback was ever registered, since set refuses null.
    Fn get() const { return fn_.load(std::memory_order_acquire); }

private:
    // Starts null, so call does nothing until a set succeeds.
    std::atomic<Fn> fn_{nullptr};
};

// Forwards each EventSink event to the slot of the same kind. An event whose slot is empty is
// dropped silently, and after close every event is dropped.
class CallbackTable final : public EventSink {
public:
    // One slot per callback kind, in the same order as the EventSink methods below.
    CallbackSlot<PP_DebugEventProc> debugSlot;
    CallbackSlot<PP_ReLoginEventProc> reLoginSlot;
    CallbackSlot<PP_LoginEventProc> loginSlot;
    CallbackSlot<PP_ListUserEventProc> listUserSlot;
    CallbackSlot<PP_UserOnlineEventProc> userOnlineSlot;
    CallbackSlot<PP_UserOfflineEventProc> userOfflineSlot;
    CallbackSlot<PP_SelfOfflineEventProc> selfOfflineSlot;
    CallbackSlot<PP_SendTextEventProc> sendTextSlot;
    CallbackSlot<PP_RecvTextEventProc> recvTextSlot;
    CallbackSlot<PP_UDPConnectReqEventProc> udpConnectReqSlot;
    CallbackSlot<PP_UDPCreatedEventProc> udpCreatedSlot;
    CallbackSlot<PP_UDPConnectedEventProc> udpConnectedSlot;
    CallbackSlot<PP_UDPAcceptEventProc> udpAcceptSlot;
    CallbackSlot<PP_UDPReadyEventProc> udpReadySlot;
    CallbackSlot<PP_UDPFileReqEventProc> udpFileReqSlot;
    CallbackSlot<PP_UDPFileAcceptEventProc> udpFileAcceptSlot;
    CallbackSlot<PP_UDPDataBeginEventProc> udpDataBeginSlot;
    CallbackSlot<PP_UDPDataCompleteEventProc> udpDataCompleteSlot;
    CallbackSlot<PP_UDPProgressEventProc> udpProgressSlot;
    CallbackSlot<PP_UDPDiscononectEventProc> udpDisconnectSlot;
    CallbackSlot<PP_UDPCancelEventProc> udpCancelSlot;
    CallbackSlot<PP_UDPDataArrivedEventProc> udpDataArrivedSlot;
    CallbackSlot<PP_FtpLoginedEventProc> ftpLoginedSlot;
    CallbackSlot<PP_FtpListDirEventProc> ftpListDirSlot;
    CallbackSlot<PP_FtpChangeDirEventProc> ftpChangeDirSlot;
    CallbackSlot<PP_FtpMakeDirEventProc> ftpMakeDirSlot;
    CallbackSlot<PP_FtpRemoveDirEventProc> ftpRemoveDirSlot;
    CallbackSlot<PP_FtpFileSizeEventProc> ftpFileSizeSlot;
    CallbackSlot<PP_FtpDeleteFileEventProc> ftpDeleteFileSlot;
    CallbackSlot<PP_FtpPutFileEventProc> ftpPutFileSlot;
    CallbackSlot<PP_FtpGetFileEventProc> ftpGetFileSlot;
    CallbackSlot<PP_SQLQueryCommandEventProc> sqlQueryCommandSlot;
    CallbackSlot<PP_SQLQueryResultEventProc> sqlQueryResultSlot;

    // After close no callback is called any more (the library is being unloaded).
    void close() { closed_.store(true, std::memory_order_release); }

    // These report false until the host registers a connection-request or file-request callback.
    bool wantsConnectRequests() const override { return udpConnectReqSlot.get() != nullptr; }
    bool wantsFileRequests() const override { return udpFileReqSlot.get() != nullptr; }

    // Each override passes its arguments unchanged, by value, through raise.
    void debug(const char* a) override { raise(debugSlot, a); }
    void reLogin() override { raise(reLoginSlot); }
    void login(int32_t a) override { raise(loginSlot, a); }
    void listUser(int32_t a, const UserEntry* b) override { raise(listUserSlot, a, b); }
    void userOnline(const UserEntry* a) override { raise(userOnlineSlot, a); }
    void userOffline(const UserEntry* a) override { raise(userOfflineSlot, a); }
    void selfOffline(int32_t a, int32_t b, int32_t c) override { raise(selfOfflineSlot, a, b, c); }
    void sendText(int32_t a) override { raise(sendTextSlot, a); }
    void recvText(const char* a, const UserEntry* b) override { raise(recvTextSlot, a, b); }
    void udpConnectReq(int32_t a, const UserRecord* b, uint32_t c, uint16_t d) override {
        raise(udpConnectReqSlot, a, b, c, d);
    }
    void udpCreated(int32_t a) override { raise(udpCreatedSlot, a); }
    void udpConnected(int32_t a, int32_t b, int32_t c) override { raise(udpConnectedSlot, a, b, c); }
    void udpAccept(int32_t a, int32_t b) override { raise(udpAcceptSlot, a, b); }
    void udpReady(int32_t a) override { raise(udpReadySlot, a); }
    void udpFileReq(int32_t a, const char* b, const char* c, uint32_t d) override { raise(udpFileReqSlot, a, b, c, d); }
    void udpFileAccept(int32_t a, int32_t b) override { raise(udpFileAcceptSlot, a, b); }
    void udpDataBegin(int32_t a, int32_t b) override { raise(udpDataBeginSlot, a, b); }
    void udpDataComplete(int32_t a) override { raise(udpDataCompleteSlot, a); }
    void udpProgress(int32_t a, uint8_t b, int32_t c) override { raise(udpProgressSlot, a, b, c); }
    void udpDisconnect(int32_t a) override { raise(udpDisconnectSlot, a); }
    void udpCancel(int32_t a) override { raise(udpCancelSlot, a); }
    // Pointer arguments such as the data here are passed on as pointers; the slot neither copies
    // nor keeps what they point to.
    void udpDataArrived(int32_t a, uint8_t b, int32_t c, int32_t d, const void* e, int32_t f) override {
        raise(udpDataArrivedSlot, a, b, c, d, e, f);
    }
    void ftpLogined(int32_t a, int32_t b) override { raise(ftpLoginedSlot, a, b); }
    void ftpListDir(int32_t a, int32_t b, const char* c) override { raise(ftpListDirSlot, a, b, c); }
    void ftpChangeDir(int32_t a, int32_t b, const char* c) override { raise(ftpChangeDirSlot, a, b, c); }
    void ftpMakeDir(int32_t a, int32_t b, const char* c) override { raise(ftpMakeDirSlot, a, b, c); }
    void ftpRemoveDir(int32_t a, int32_t b, const char* c) override { raise(ftpRemoveDirSlot, a, b, c); }
    void ftpFileSize(int32_t a, int32_t b, const char* c) override { raise(ftpFileSizeSlot, a, b, c); }
    void ftpDeleteFile(int32_t a, int32_t b, const char* c) override { raise(ftpDeleteFileSlot, a, b, c); }
    void ftpPutFile(int32_t a, int32_t b) override { raise(ftpPutFileSlot, a, b); }
    void ftpGetFile(int32_t a, int32_t b) override { raise(ftpGetFileSlot, a, b); }
    void sqlQueryCommand(int32_t a, uint32_t b, uint8_t c, uint8_t d, const char* e, uint16_t f) override {
        raise(sqlQueryCommandSlot, a, b, c, d, e, f);
    }
    void sqlQueryResult(int32_t a, uint32_t b, int32_t c, uint8_t d, const void* e, int32_t f) override {
        raise(sqlQueryResultSlot, a, b, c, d, e, f);
    }

private:
    template <typename Slot, typename... Args>
    void raise(const Slot& slot, Args... args) const {
        // closed_ is read on each raise, so every raise that reads it after close does nothing.
        if (!closed_.load(std::memory_order_acquire)) slot.call(args...);
    }

    // Only close writes it, and only ever to true; nothing resets it.
    std::atomic<bool> closed_{false};
};

}  // namespace tarnlink
