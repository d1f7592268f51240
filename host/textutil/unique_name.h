// Names for call recordings: a number, the local time stamp and a draw from the
// run-time library's generator, which this object alone advances.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/text/format_settings.h"

namespace halvane {

// The run-time library's linear congruential generator: the seed starts at 0
// and is never taken from the clock, so every run draws 0, 2056, ...
class RuntimeRandom {
public:
    explicit RuntimeRandom(uint32_t seed = 0) : seed_(seed) {}
    // A number from 0 to range-1 (0 when range <= 0).
    int32_t next(int32_t range);
    uint32_t seed() const { return seed_; }

private:
    uint32_t seed_;
};

using LocalClock = std::function<platform::text::DateTimeParts()>;
// The local date and time to the millisecond.
platform::text::DateTimeParts SystemLocalTime();

class UniqueNameMaker {
public:
    explicit UniqueNameMaker(LocalClock clock = SystemLocalTime) : clock_(std::move(clock)) {}

    // hex(N, >=3) "_" hex(year, >=3) hex2(month day hour minute second) hex3(ms)
    // "_" decimal draw (0..65535) then Suffix; hexadecimal in upper case.
    std::string MakeUniqueName(std::string_view suffix, int32_t n);

private:
    LocalClock clock_;
    RuntimeRandom random_;
};

}  // namespace halvane
