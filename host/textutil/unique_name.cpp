/*
 * Produces recording names from a clock reading, an upper-case hexadecimal layout and a draw from
 * a seeded generator that advances once per name.
 */
#include "host/textutil/unique_name.h"

#include <cstdio>
#include <ctime>

namespace halvane {

int32_t RuntimeRandom::next(int32_t range) {
    // The seed moves on even when range is not positive, so a refused draw still changes the
    // sequence.
    seed_ = seed_ * 134775813u + 1u;
    if (range <= 0) return 0;
    // The top 32 bits of seed * range always fall in 0..range-1.
    return static_cast<int32_t>((static_cast<uint64_t>(seed_) * static_cast<uint64_t>(range)) >> 32);
}

platform::text::DateTimeParts SystemLocalTime() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    platform::text::DateTimeParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    // Nanoseconds are cut to milliseconds, not rounded.
    parts.millisecond = static_cast<int32_t>(now.tv_nsec / 1'000'000);
    return parts;
}

std::string UniqueNameMaker::MakeUniqueName(std::string_view suffix, int32_t n) {
    const platform::text::DateTimeParts t = clock_();
    const int32_t draw = random_.next(65536);
    auto hex = [](int32_t value, int width) {
        char buffer[16];
        // Negative values show their 32-bit pattern, as the runtime's hex conversion did.
        std::snprintf(buffer, sizeof buffer, "%0*X", width, static_cast<uint32_t>(value));
        return std::string(buffer);
    };
    std::string name = hex(n, 3) + "_" + hex(t.year, 3) + hex(t.month, 2) + hex(t.day, 2) + hex(t.hour, 2) +
                       hex(t.minute, 2) + hex(t.second, 2) + hex(t.millisecond, 3) + "_" + std::to_string(draw);
    name.append(suffix);
    return name;
}

}  // namespace halvane
