// Records the client's events with copies of their arguments, lets tests wait for them,
// and can run a hook (for example an export call) from inside the callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "peerclient/core/event_sink.h"

namespace tarnlink::test {

struct RecordedEvent {
    std::string name;
    std::vector<int64_t> values;
    std::string text;
    std::vector<UserEntry> users;
};

class EventRecorder final : public EventSink {
public:
    // Runs after each event is recorded, on the raising thread (replaceable at any time).
    void setHook(std::function<void(const RecordedEvent&)> hook);

    std::vector<RecordedEvent> events(const std::string& name = "");
    int count(const std::string& name);
    bool waitFor(const std::string& name, int count, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    void clear();

    void debug(const char* line) override { record({"debug", {}, line, {}}); }
    void reLogin() override { record({"reLogin", {}, "", {}}); }
    void login(int32_t r) override { record({"login", {r}, "", {}}); }
    void listUser(int32_t count, const UserEntry* entries) override {
        RecordedEvent e{"listUser", {count}, "", {}};
        for (int32_t i = 0; i < count && entries; ++i) e.users.push_back(entries[i]);
        record(e);
    }
    void userOnline(const UserEntry* u) override { record({"userOnline", {}, "", {*u}}); }
    void userOffline(const UserEntry* u) override { record({"userOffline", {}, "", {*u}}); }
    void selfOffline(int32_t a, int32_t b, int32_t c) override { record({"selfOffline", {a, b, c}, "", {}}); }
    void sendText(int32_t s) override { record({"sendText", {s}, "", {}}); }
    void recvText(const char* text, const UserEntry* u) override { record({"recvText", {}, text, {*u}}); }
    void udpDisconnect(int32_t i) override { record({"udpDisconnect", {i}, "", {}}); }
    void udpDataArrived(int32_t i, uint8_t kind, int32_t last, int32_t blocks, const void* data,
                        int32_t len) override {
        record({"udpDataArrived", {i, kind, last, blocks, len}, std::string(static_cast<const char*>(data), len), {}});
    }

private:
    void record(RecordedEvent event);
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    std::function<void(const RecordedEvent&)> hook_;
};

}  // namespace tarnlink::test
