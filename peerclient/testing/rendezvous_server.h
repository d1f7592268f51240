// A rendezvous server for tests, written from the message tables with its own byte
// handling: login, user list, heartbeat, logout, hole-punch and reverse relays and public
// address answers, plus controls to refuse, silence, drop and push messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peerclient/sys/datagram.h"

namespace tarnlink::test {

class RendezvousServer {
public:
    // socket: bound to the server's address on port 4096.
    explicit RendezvousServer(std::shared_ptr<DatagramSocket> socket);
    ~RendezvousServer();

    void start();  // serve on a thread of its own
    void stop();
    bool pump();   // manual: handle one waiting datagram

    // Login policy: accepted names get this group; a refused name gets its code.
    void setGroup(int32_t group) { group_ = group; }
    void refuse(const std::string& name, int32_t code);
    void setSilent(bool silent) { silent_ = silent; }
    void setLoginResult(int32_t result) { loginResult_ = result; }
    // ReverseHoleMsg: forwarded as is (default) or with byte 90 set to the sender's name.
    void setRewriteReverseName(bool rewrite) { rewriteReverse_ = rewrite; }
    // Ignore the next `count` received datagrams of a type (-1: all of them).
    void dropIncoming(uint8_t type, int count);
    void muteHeartbeats(bool mute) { muteHeartbeats_ = mute; }
    // When set, destinations outside 127.0.0.0/8 are refused (and counted).
    void requireLoopback(bool on) { requireLoopback_ = on; }

    void pushReLogin(const std::string& name);
    void pushSelfOffline(const std::string& name, int32_t code);

    int receivedCount(uint8_t type);
    bool waitForReceived(uint8_t type, int count, int timeoutMs);
    std::vector<std::string> onlineNames();
    int refusedDestinations() const { return refusedDestinations_.load(); }

private:
    struct User {
        std::string name;
        int32_t group;
        uint8_t record[88];
        Endpoint endpoint;
    };
    void handle(const uint8_t* data, size_t size, Endpoint from);
    void send(Endpoint to, const uint8_t* data, size_t size);
    void sendRecordMessage(uint8_t type, const User& about, const User& to);
    User* findUser(int32_t group, const std::string& name);
    User* findByName(const std::string& name);

    std::shared_ptr<DatagramSocket> socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<User> users_;
    std::map<std::string, int32_t> refusals_;
    std::map<uint8_t, int> drops_;
    std::map<uint8_t, int> counts_;
    std::atomic<int32_t> group_{1};
    std::atomic<int32_t> loginResult_{0};
    std::atomic<bool> silent_{false};
    std::atomic<bool> rewriteReverse_{false};
    std::atomic<bool> muteHeartbeats_{false};
    std::atomic<bool> requireLoopback_{false};
    std::atomic<int> refusedDestinations_{0};
    int32_t nextServerValue_ = 1000;
};

}  // namespace tarnlink::test
