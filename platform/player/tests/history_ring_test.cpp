#include "platform/player/history_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace player {
namespace {

float sampleAt(int64_t pos) { return static_cast<float>(pos % 1000) / 32768.0f; }

TEST(HistoryRing, ReadsWhatWasWrittenAcrossTheWrapAndZerosElsewhere) {
  HistoryRing ring;
  ring.reset(0);
  std::vector<int16_t> frames(40000);
  for (int64_t i = 0; i < 40000; ++i) frames[i] = static_cast<int16_t>(i % 1000);
  // Written in uneven blocks, so one block crosses the end of the ring.
  for (int64_t at = 0; at < 40000; at += 7000)
    ring.push(frames.data() + at, std::min<int64_t>(7000, 40000 - at), 1);

  const struct {
    int64_t end;
    int32_t n;
    int64_t heldFrom, heldTo;  // positions that read back as written
  } table[] = {
      {40000, 1024, 38976, 40000},  // the newest block
      {32790, 30, 32760, 32790},    // across the ring's end
      {7240, 20, 7232, 7240},       // older than the ring holds: zeros first
      {40010, 20, 39990, 40000},    // not yet written: zeros last
      {100, 50, 0, 0},              // long overwritten
  };
  for (const auto& row : table) {
    std::vector<float> out(row.n, -1.0f);
    ring.read(row.end, out);
    for (int32_t i = 0; i < row.n; ++i) {
      const int64_t pos = row.end - row.n + i;
      const bool held = pos >= row.heldFrom && pos < row.heldTo;
      ASSERT_EQ(out[i], held ? sampleAt(pos) : 0.0f) << row.end << " at " << pos;
    }
  }
}

TEST(HistoryRing, MixesChannelsToTheirMean) {
  HistoryRing ring;
  ring.reset(100);
  const int16_t stereo[] = {1000, 3000, -32768, -32768, 32767, -32767};
  ring.push(stereo, 3, 2);
  std::vector<float> out(4);
  ring.read(103, out);
  EXPECT_EQ(out[0], 0.0f);  // before the start
  EXPECT_FLOAT_EQ(out[1], 2000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[2], -1.0f);
  EXPECT_FLOAT_EQ(out[3], 0.0f);
}

}  // namespace
}  // namespace player
