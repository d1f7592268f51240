/*
 * Plays the box's side for end-to-end tests. receive feeds the bridge's bytes through the host's
 * own parser and queue, and handle logs each complete frame, decodes its parameters into the
 * public model fields and acknowledges it through answer. The test drives the other direction with
 * incomingCall, lineEvent, key, playback and requestA7, each of which builds a frame and hands it
 * to the bridge.
 */
#include "host/phonebox/tests/sim/sim_box.h"

#include <gtest/gtest.h>

#include "host/phonebox/frame_packing.h"
#include "host/phonebox/phone_events.h"

namespace halvane::sim {

namespace {

// Digits as the box sends them: 0-9, "*" A, "#" C, an odd count ends in F.
std::vector<uint8_t> PackEventDigits(const std::string& digits) {
    // Example: "12#" gives the nibbles 1, 2, C and the pad F, packed high nibble first into 0x12
    // 0xCF.
    std::vector<uint8_t> nibbles;
    for (char c : digits) nibbles.push_back(c == '*' ? 0x0A : c == '#' ? 0x0C : static_cast<uint8_t>(c - '0'));
    if (nibbles.size() % 2) nibbles.push_back(0x0F);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < nibbles.size(); i += 2) out.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    return out;
}

}  // namespace

std::optional<std::array<uint8_t, 48>> SimBox::phoneBookRecord() const {
    // handle stores only blocks 0 to 2, so three entries mean every block has arrived; block n
    // fills bytes 16n to 16n+15.
    if (phoneBookBlocks.size() != 3) return std::nullopt;
    std::array<uint8_t, 48> record{};
    for (const auto& [block, bytes] : phoneBookBlocks) std::copy(bytes.begin(), bytes.end(), record.begin() + block * 16);
    return record;
}

std::vector<uint8_t> SimBox::codesReceived() const {
    std::vector<uint8_t> codes;
    // Byte 2 is the code after the two start bytes; a frame too short to have one counts as 0.
    for (const ReceivedFrame& f : frames) codes.push_back(f.bytes.size() > 2 ? f.bytes[2] : 0);
    return codes;
}

void SimBox::receive(const std::vector<uint8_t>& bytes) {
    // All bytes are fed before any frame is handled; the parser and queue are members, so their
    // state carries over between calls made for separate data reports.
    for (uint8_t b : bytes) parser_.Feed(b);
    while (!queue_.empty()) handle(queue_.pop());
}

void SimBox::handle(const PhoneFrame& f) {
    // Every frame is logged with its arrival time before decoding, including frames rejected
    // below.
    frames.push_back({loop_.now(), std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + f.length)});
    const uint8_t code = f.code();
    // Five bytes are framing (two start bytes, the code and two end bytes), so a 22-byte
    // phone-book frame has 17 parameters.
    const size_t params = f.length >= 5 ? f.length - 5 : 0;
    auto p = [&](size_t i) { return f.bytes[3 + i]; };
    switch (code) {
    // The query gets only the status frame, after the default delay, and never goes through the
    // per-code policy.
    case 0x80: sendFrame(0x80, {0, 0, 0, 0, 0, statusModel}, defaultPolicy.delayMs); return;
    case 0x82:
        if (params == 5) clock = std::array<uint8_t, 5>{p(0), p(1), p(2), p(3), p(4)};
        break;
    case 0x84:
        // One block index below 3 plus 16 data bytes; anything else fails the test but is still
        // acknowledged.
        if (params == 17 && p(0) < 3) {
            std::array<uint8_t, 16> block{};
            for (size_t i = 0; i < 16; ++i) block[i] = p(1 + i);
            phoneBookBlocks[p(0)] = block;
        } else {
            ADD_FAILURE() << "bad phone-book frame of " << params << " parameters";
        }
        break;
    case 0x86: ++phoneBookClears; break;
    case 0x88:
        if (params == 9) {
            std::array<uint8_t, 8> digits{};
            for (size_t i = 0; i < 8; ++i) digits[i] = p(1 + i);
            memoryKeys[p(0)] = digits;
        }
        break;
    case 0x8C:
        if (params == 4) outsideCodes = std::array<uint8_t, 2>{p(0), p(1)};
        break;
    case 0x8F:
        if (params == 2) recording = std::array<uint8_t, 2>{p(0), p(1)};
        break;
    case 0x90: ledPresses.push_back(p(0)); break;
    case 0x91: hangUps.push_back(p(0)); break;
    // The first parameter byte is skipped and only the digits after it are decoded.
    case 0x92: dialled.push_back(DecodeDialDigits(f.bytes.data() + 4, params - 1)); break;
    case 0x97: readRecords.emplace_back(f.bytes.begin() + 3, f.bytes.begin() + 3 + static_cast<std::ptrdiff_t>(params)); break;
    case 0x99: music = p(0) != 0; break;
    case 0x9A: waitingText.assign(f.bytes.begin() + 3, f.bytes.begin() + 3 + static_cast<std::ptrdiff_t>(params)); break;
    // These codes, and any unknown one, return without an acknowledgement.
    case 0xA2: keys.push_back(p(0)); return;
    case 0xA6: readRecordMode = p(0) != 0; return;
    case 0xA7: a7Replies.push_back(loop_.now()); return;
    default: ADD_FAILURE() << "the box got an unknown code " << int{code}; return;
    }
    // 0x8F and 0x99 are recorded but never acknowledged, whatever the policy says.
    if (code != 0x8F && code != 0x99) answer(code);
}

void SimBox::answer(uint8_t code) {
    auto it = policy.find(code);
    // Example: policy[0x84] = {50, 2} answers each phone-book block with two bare frames, each
    // sent with a 50 ms delay; a count of 0 sends none.
    const AckPolicy& rule = it == policy.end() ? defaultPolicy : it->second;
    for (int i = 0; i < rule.count; ++i) sendFrame(code, {}, rule.delayMs);
}

void SimBox::sendFrame(uint8_t code, const std::vector<uint8_t>& params, int64_t delayMs) {
    BoxFrame frame = MakeFrame(code, params);
    bridge_.sendToHost(frame, delayMs);
}

void SimBox::incomingCall(int line, int param, const std::string& digits) {
    // Lines are numbered from 1 in the test and sent as line − 1.
    std::vector<uint8_t> params{static_cast<uint8_t>(line - 1), static_cast<uint8_t>(param)};
    std::vector<uint8_t> packed = PackEventDigits(digits);
    params.insert(params.end(), packed.begin(), packed.end());
    sendFrame(0x11, params);
}

void SimBox::hangUpEvent() { sendFrame(0x12); }

void SimBox::lineEvent(uint8_t code, int line) { sendFrame(code, {static_cast<uint8_t>(line - 1)}); }

void SimBox::key(int line, uint8_t k) { sendFrame(0x1F, {static_cast<uint8_t>(line - 1), k}); }

void SimBox::playback(bool started) { sendFrame(started ? 0x20 : 0x21); }

void SimBox::requestA7() {
    // The request time is kept so a test can compare it with a7Replies, which are logged when the
    // host's own 0xA7 frame arrives.
    a7Requests.push_back(loop_.now());
    sendFrame(0xA7);
}

}  // namespace halvane::sim
