/*
 * Checks the name maker against fixed clocks, so each expected name can be worked out by hand from
 * the clock parts, the number and the generator's draw.
 */
#include "host/textutil/unique_name.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

platform::text::DateTimeParts fixedTime() { return {2026, 12, 11, 16, 59, 22, 345}; }

TEST(RuntimeRandom, ReproducesTheRuntimeSequence) {
    RuntimeRandom random;
    // From seed 0 the seed becomes 1 and the draw is (1 * 65536) >> 32 = 0; the next seed,
    // 134775814, gives 134775814 >> 16 = 2056.
    EXPECT_EQ(random.next(65536), 0);
    EXPECT_EQ(random.next(65536), 2056);
    EXPECT_EQ(random.seed(), 134775814u);
    RuntimeRandom wraps(0xFFFFFFFFu);
    EXPECT_EQ(wraps.next(100), 96);  // seed 0xFFFFFFFF * 134775813 + 1 wraps modulo 2^32
    EXPECT_EQ(wraps.seed(), 0xF7F77BFCu);
}

TEST(MakeUniqueName, BuildsNumberTimeStampAndDraw) {
    UniqueNameMaker maker(fixedTime);
    // 110 is 6E, padded to 06E; 2026 is 7EA, then 0C 0B 10 3B 16, and 345 is 159.
    EXPECT_EQ(maker.MakeUniqueName("", 110), "06E_7EA0C0B103B16159_0");
    EXPECT_EQ(maker.MakeUniqueName("", 110), "06E_7EA0C0B103B16159_2056");

    struct Case {
        int32_t n;
        const char* suffix;
        const char* prefix;
        const char* end;
    };
    const Case cases[] = {
        {0, "", "000_", ""},
        {4096, "", "1000_", ""},
        {110, ".wav", "06E_", ".wav"},
        {-1, "", "FFFFFFFF_", ""},
    };
    for (const auto& c : cases) {
        // A fresh maker for each case restarts the generator, so every draw here is 0.
        UniqueNameMaker fresh(fixedTime);
        const std::string name = fresh.MakeUniqueName(c.suffix, c.n);
        EXPECT_EQ(name, std::string(c.prefix) + "7EA0C0B103B16159_0" + c.end) << c.n;
    }
}

TEST(MakeUniqueName, PadsEveryTimeField) {
    UniqueNameMaker maker([] { return platform::text::DateTimeParts{999, 1, 2, 3, 4, 5, 6}; });
    EXPECT_EQ(maker.MakeUniqueName("", 1), "001_3E7010203040500" "6_0");
}

}  // namespace
}  // namespace halvane
