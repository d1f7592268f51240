// What every call recording's MP3 is: MPEG-2.5 Layer III, 8000 Hz stereo at 32 kbit/s,
// in frames of 288 bytes whose header starts FF E2 48 00.
#pragma once

#include <gtest/gtest.h>

#include "platform/mp3encoder/tests/mp3_check.h"

namespace platform::mp3encoder::testing {

inline void ExpectCallRecordingFormat(const Mp3Facts& facts) {
    EXPECT_EQ(facts.version, 2);  // MPEG-2.5
    EXPECT_EQ(facts.layer, 3);
    EXPECT_EQ(facts.rate, 8000);
    EXPECT_EQ(facts.channels, 2);
    EXPECT_EQ(facts.bitrate, 32);
    for (const auto& frame : facts.frames) {
        EXPECT_EQ(frame.bytes, 0xFFE24800u);
        EXPECT_EQ(frame.size, 288u);
    }
}

}  // namespace platform::mp3encoder::testing
