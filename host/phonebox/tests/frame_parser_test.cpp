/*
 * Tests the receive side. FrameParser takes bytes from a ByteRing and pushes each complete frame
 * into a FrameQueue. The rows show how start and end markers are recognised, that stray bytes are
 * dropped and that an overlong frame is kept only up to 49 bytes. The helper pushes each piece and
 * drains it before the next one, as separate device reports would arrive, so the parser must carry
 * a partial frame across Drain calls. The queue tests cover dropping the oldest frame when 100 are
 * held, and reading nothing past a frame's own length.
 */
#include "host/phonebox/frame_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvane {
namespace {

using Bytes = std::vector<uint8_t>;

// The pieces go through the ring one parser tick each.
std::vector<Bytes> parse(const std::vector<Bytes>& pieces) {
    FrameQueue queue;
    FrameParser parser(queue);
    ByteRing ring;
    for (const Bytes& piece : pieces) {
        ring.push(piece);
        parser.Drain(ring);
    }
    std::vector<Bytes> frames;
    while (!queue.empty()) {
        PhoneFrame f = queue.pop();
        // Only the first length bytes of the stored frame are compared. Bytes beyond them are not
        // part of the frame.
        frames.emplace_back(f.bytes.begin(), f.bytes.begin() + f.length);
    }
    return frames;
}

TEST(FrameParser, CutsFramesByTheBoxRules) {
    // 3 header bytes, filler up to 58, then FF FF makes 60 bytes. The expected result is only the
    // first 49, with no end markers.
    Bytes sixty{0xFE, 0xFE, 0x11};
    sixty.resize(58, 0x01);
    sixty.push_back(0xFF);
    sixty.push_back(0xFF);
    Bytes firstFortyNine(sixty.begin(), sixty.begin() + 49);

    const struct {
        const char* name;
        std::vector<Bytes> pieces;
        std::vector<Bytes> frames;
    } cases[] = {
        {"split across reports", {{0xFE, 0xFE, 0x12}, {0xFF, 0xFF}}, {{0xFE, 0xFE, 0x12, 0xFF, 0xFF}}},
        {"split between the FEs", {{0xFE}, {0xFE, 0x12, 0xFF}, {0xFF}}, {{0xFE, 0xFE, 0x12, 0xFF, 0xFF}}},
        {"a lone FE is forgotten", {{0xFE, 0x00, 0xFE, 0xFE, 0x12, 0xFF, 0xFF}}, {{0xFE, 0xFE, 0x12, 0xFF, 0xFF}}},
        {"FF then data is data", {{0xFE, 0xFE, 0x12, 0xFF, 0x34, 0xFF, 0xFF}},
         {{0xFE, 0xFE, 0x12, 0xFF, 0x34, 0xFF, 0xFF}}},
        {"FF FE FF ends a frame", {{0xFE, 0xFE, 0x12, 0xFF, 0xFE, 0xFF}}, {{0xFE, 0xFE, 0x12, 0xFF, 0xFE, 0xFF}}},
        {"three FEs give code FE", {{0xFE, 0xFE, 0xFE, 0x12, 0xFF, 0xFF}}, {{0xFE, 0xFE, 0xFE, 0x12, 0xFF, 0xFF}}},
        {"FE x FE starts nothing", {{0xFE, 0x12, 0xFE, 0x12, 0xFF, 0xFF}}, {}},
        {"bytes outside frames", {{0x01, 0xFF, 0xFF, 0x02}}, {}},
        {"two frames back to back", {{0xFE, 0xFE, 0x92, 0xFF, 0xFF, 0xFE, 0xFE, 0x20, 0xFF, 0xFF}},
         {{0xFE, 0xFE, 0x92, 0xFF, 0xFF}, {0xFE, 0xFE, 0x20, 0xFF, 0xFF}}},
        {"60 bytes keep their first 49", {sixty}, {firstFortyNine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.pieces), c.frames);
    }
}

TEST(FrameQueue, DropsTheOldestWhenFullAndKeepsTheOrder) {
    FrameQueue queue;
    // 101 pushes into a queue that keeps 100. Frame 0 is dropped and counted once, and the pops
    // then return codes 1 to 100 in order.
    for (int i = 0; i < 101; ++i) queue.push(Bytes{0xFE, 0xFE, static_cast<uint8_t>(i), 0xFF, 0xFF});
    EXPECT_EQ(queue.size(), 100u);
    EXPECT_EQ(queue.dropped(), 1u);
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(queue.pop().code(), i);
}

TEST(FrameQueue, AShortFrameShowsNoBytesOfAnOlderOne) {
    FrameQueue queue;
    // Long frames pass through every slot, so a later short frame lands on a slot whose byte 8
    // once held 0x20.
    for (int i = 0; i < 100; ++i) queue.push(Bytes{0xFE, 0xFE, 0x80, 0, 0, 0, 0, 0, 0x20, 0xFF, 0xFF});
    for (int i = 0; i < 100; ++i) queue.pop();
    queue.push(Bytes{0xFE, 0xFE, 0x80, 0xFF, 0xFF});
    PhoneFrame f = queue.pop();
    // Byte 8 lies past the 5-byte frame and must read as 0, not as the old frame's 0x20.
    EXPECT_EQ(f.bytes[8], 0);
    // In this frame index 3 holds the first FF, so param(1) must stop at the frame's length and
    // give 0.
    EXPECT_EQ(f.param(1), 0);  // p1 would be the closing FF
}

}  // namespace
}  // namespace halvane
