// The box's controller behind the simulated bridge: cuts the host's frames out of the
// UART bytes with the host's own framing rules, keeps a decoded model of what it was told,
// answers each code by a per-code policy (after a delay, late, twice or never), answers the
// query with its status frame, and raises phone events on the test's command.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/phonebox/frame_parser.h"
#include "host/phonebox/frame_queue.h"
#include "host/phonebox/tests/sim/sim_bridge.h"

namespace halvane::sim {

struct AckPolicy {
    int64_t delayMs = 20;
    int count = 1;  // 0: never answers; 2: answers twice
};

struct ReceivedFrame {
    int64_t at;
    std::vector<uint8_t> bytes;  // FE FE … FF FF
};

class SimBox {
public:
    SimBox(platform::FakeEventLoop& loop, SimBridge& bridge) : loop_(loop), bridge_(bridge) { bridge.connect(*this); }

    // Policies: by code, else the default.
    std::map<uint8_t, AckPolicy> policy;
    AckPolicy defaultPolicy;
    uint8_t statusModel = 0x20;  // p6 of the status frame: 20 E8, 10 E7, 00 E6

    // The decoded model.
    std::vector<ReceivedFrame> frames;
    std::optional<std::array<uint8_t, 5>> clock;  // YY MM DD hh mm as sent (BCD)
    std::map<int, std::array<uint8_t, 16>> phoneBookBlocks;
    int phoneBookClears = 0;
    std::map<int, std::array<uint8_t, 8>> memoryKeys;
    std::optional<std::array<uint8_t, 2>> outsideCodes;
    std::vector<uint8_t> waitingText;
    std::optional<std::array<uint8_t, 2>> recording;
    std::optional<bool> readRecordMode;
    std::optional<bool> music;
    std::vector<int> ledPresses;  // the byte sent (BtnID − 1)
    std::vector<int> hangUps;     // the byte sent (Line − 1)
    std::vector<std::string> dialled;
    std::vector<int> keys;
    std::vector<std::vector<uint8_t>> readRecords;
    std::vector<int64_t> a7Requests;
    std::vector<int64_t> a7Replies;

    // The 48-byte record once its three blocks have arrived.
    std::optional<std::array<uint8_t, 48>> phoneBookRecord() const;
    std::vector<uint8_t> codesReceived() const;

    // Phone events to the host.
    void incomingCall(int line, int param, const std::string& digits);
    void hangUpEvent();
    void lineEvent(uint8_t code, int line);  // 19-1E
    void key(int line, uint8_t k);           // 1F
    void playback(bool started);             // 20 / 21
    void requestA7();
    void sendFrame(uint8_t code, const std::vector<uint8_t>& params = {}, int64_t delayMs = 1);

    // From the bridge: UART bytes of the host.
    void receive(const std::vector<uint8_t>& bytes);

private:
    void handle(const PhoneFrame& frame);
    void answer(uint8_t code);

    platform::FakeEventLoop& loop_;
    SimBridge& bridge_;
    FrameQueue queue_;
    FrameParser parser_{queue_};
};

}  // namespace halvane::sim
