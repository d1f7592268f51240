// Records the client's events with copies of their arguments, lets tests wait for them,
// and can run a hook (for example an export call) from inside the callback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "peerclient/core/event_sink.h"

namespace tarnlink::test {

// values holds the integer arguments in call order. text holds string or byte payloads. users
// holds copies of the entries passed in.
struct RecordedEvent {
    std::string name;
    std::vector<int64_t> values;
    std::string text;
    std::vector<UserEntry> users;
};

// Every override turns its arguments into one RecordedEvent and passes it to record(), so each
// event is stored, signalled and hooked the same way. Pointer arguments are copied, so they may be
// released as soon as the call returns.
class EventRecorder final : public EventSink {
public:
    // Runs after each event is recorded, on the raising thread (replaceable at any time).
    void setHook(std::function<void(const RecordedEvent&)> hook);

    // The default empty name returns every event in arrival order.
    std::vector<RecordedEvent> events(const std::string& name = "");
    int count(const std::string& name);
    // Returns true as soon as at least `count` events of that name exist, and false when the
    // timeout passes first.
    bool waitFor(const std::string& name, int count, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    void clear();

    void debug(const char* line) override { record({"debug", {}, line, {}}); }
    void reLogin() override { record({"reLogin", {}, "", {}}); }
    void login(int32_t r) override { record({"login", {r}, "", {}}); }
    void listUser(int32_t count, const UserEntry* entries) override {
        RecordedEvent e{"listUser", {count}, "", {}};
        // A null entries pointer records an empty user list, whatever count says.
        for (int32_t i = 0; i < count && entries; ++i) e.users.push_back(entries[i]);
        record(e);
    }
    // *u is copied, so the recorded entry outlives the caller's.
    void userOnline(const UserEntry* u) override { record({"userOnline", {}, "", {*u}}); }
    void userOffline(const UserEntry* u) override { record({"userOffline", {}, "", {*u}}); }
    void selfOffline(int32_t a, int32_t b, int32_t c) override { record({"selfOffline", {a, b, c}, "", {}}); }
    void sendText(int32_t s) override { record({"sendText", {s}, "", {}}); }
    void recvText(const char* text, const UserEntry* u) override { record({"recvText", {}, text, {*u}}); }
    // Whether the recorded host decides on connection requests and file offers itself.
    void setDecides(bool connectRequests, bool fileRequests) {
        connectRequests_ = connectRequests;
        fileRequests_ = fileRequests;
    }
    bool wantsConnectRequests() const override { return connectRequests_; }
    bool wantsFileRequests() const override { return fileRequests_; }

    void udpConnectReq(int32_t r, const UserRecord* rec, uint32_t ip, uint16_t port) override {
        // The name field is at most 20 bytes with no guaranteed NUL, so strnlen bounds it.
        record({"udpConnectReq", {r, ip, port}, std::string(rec->name, strnlen(rec->name, 20)), {}});
    }
    void udpCreated(int32_t i) override { record({"udpCreated", {i}, "", {}}); }
    void udpConnected(int32_t i, int32_t ok, int32_t reason) override { record({"udpConnected", {i, ok, reason}, "", {}}); }
    void udpAccept(int32_t i, int32_t result) override { record({"udpAccept", {i, result}, "", {}}); }
    void udpReady(int32_t i) override { record({"udpReady", {i}, "", {}}); }
    void udpFileReq(int32_t i, const char* peer, const char* file, uint32_t size) override {
        // Peer and file names are joined with "|". The size goes into values.
        record({"udpFileReq", {i, size}, std::string(peer) + "|" + file, {}});
    }
    void udpFileAccept(int32_t i, int32_t answer) override { record({"udpFileAccept", {i, answer}, "", {}}); }
    void udpDataBegin(int32_t i, int32_t blocks) override { record({"udpDataBegin", {i, blocks}, "", {}}); }
    void udpDataComplete(int32_t i) override { record({"udpDataComplete", {i}, "", {}}); }
    // percent is widened into values alongside the index and block count.
    void udpProgress(int32_t i, uint8_t percent, int32_t blocks) override {
        record({"udpProgress", {i, percent, blocks}, "", {}});
    }
    void udpCancel(int32_t i) override { record({"udpCancel", {i}, "", {}}); }
    void ftpLogined(int32_t i, int32_t status) override { record({"ftpLogined", {i, status}, "", {}}); }
    void ftpListDir(int32_t i, int32_t status, const char* t) override { record({"ftpListDir", {i, status}, t, {}}); }
    void ftpChangeDir(int32_t i, int32_t status, const char* t) override { record({"ftpChangeDir", {i, status}, t, {}}); }
    void ftpMakeDir(int32_t i, int32_t status, const char* t) override { record({"ftpMakeDir", {i, status}, t, {}}); }
    void ftpRemoveDir(int32_t i, int32_t status, const char* t) override { record({"ftpRemoveDir", {i, status}, t, {}}); }
    void ftpFileSize(int32_t i, int32_t status, const char* t) override { record({"ftpFileSize", {i, status}, t, {}}); }
    void ftpDeleteFile(int32_t i, int32_t status, const char* t) override {
        record({"ftpDeleteFile", {i, status}, t, {}});
    }
    void sqlQueryCommand(int32_t i, uint32_t id, uint8_t mode, uint8_t flag, const char* sql, uint16_t n) override {
        // Exactly n bytes of sql are kept, including any NULs inside them.
        record({"sqlQueryCommand", {i, id, mode, flag, n}, std::string(sql, n), {}});
    }
    void sqlQueryResult(int32_t i, uint32_t id, int32_t status, uint8_t mode, const void* data, int32_t n) override {
        // A null data pointer gives empty text, while n is still recorded in values.
        record({"sqlQueryResult", {i, id, status, mode, n}, data ? std::string(static_cast<const char*>(data), n) : "", {}});
    }
    void ftpPutFile(int32_t i, int32_t status) override { record({"ftpPutFile", {i, status}, "", {}}); }
    void ftpGetFile(int32_t i, int32_t status) override { record({"ftpGetFile", {i, status}, "", {}}); }
    void udpDisconnect(int32_t i) override { record({"udpDisconnect", {i}, "", {}}); }
    void udpDataArrived(int32_t i, uint8_t kind, int32_t last, int32_t blocks, const void* data,
                        int32_t len) override {
        // len raw bytes are copied, so binary payloads compare exactly.
        record({"udpDataArrived", {i, kind, last, blocks, len}, std::string(static_cast<const char*>(data), len), {}});
    }

private:
    // Called by every override. It appends the event, notifies waiters, then runs the hook.
    void record(RecordedEvent event);
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    std::function<void(const RecordedEvent&)> hook_;
    // Both answers start as true until setDecides changes them.
    std::atomic<bool> connectRequests_{true};
    std::atomic<bool> fileRequests_{true};
};

}  // namespace tarnlink::test
