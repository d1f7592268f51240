/*
 * Tests the address-to-locality lookup against a database that DatBuilder writes from
 * localityFixture into a temporary folder, and the dotted-address parsing the lookup uses. Each
 * case passes the file path and an address text to lookupLocality. The expected results show an
 * empty string when the address text cannot be parsed or the file is absent, too short or has an
 * inverted index. They show kUnknown when a parsed address has no usable entry.
 */
#include "peerclient/core/locality.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "peerclient/testing/dat_builder.h"
#include "peerclient/wire/endpoint.h"

namespace tarnlink::test {
namespace {

// Held as std::string so that cases can build expected texts by concatenation, as in "C8" +
// kUnknown.
const std::string kUnknown = kUnknownLocality;

class Locality : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the process id names this folder, so both tests of this fixture share it; SetUp
        // writes the file afresh for each test and TearDown removes the folder again.
        dir = std::filesystem::temp_directory_path() / ("tarnlink-dat-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "TARNLINK.DAT").string();
        DatBuilder::write(path, localityFixture());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Every lookup in the cases reads the fixture file by its path; no state is kept between
    // calls.
    std::string lookup(const char* text) { return lookupLocality(path.c_str(), text); }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(Locality, LookupTable) {
    const struct {
        const char* address;
        std::string expected;
    } cases[] = {
        {"1.2.3.4", "C0A0"},
        {"2.0.0.9", "SharedCountryA1"},
        {"2.0.1.7", kUnknown},  // above the range's end
        {"3.0.0.1", "SharedCountrySharedArea"},
        {"4.0.0.1", "\xB1\xB1\xBE\xA9" "A3"},
        {"5.0.0.1", kUnknown},
        {"6.0.0.1", std::string(39, 'X') + "A5"},
        {"7.0.0.1", kUnknown},  // 1 -> 1 redirection
        {"8.0.0.1", "C8" + kUnknown},  // area redirects to itself
        {"9.0.0.1", std::string(38, 'a') + "b"},
        {"10.0.0.1", std::string(39, 'a') + "b"},
        {"11.0.0.1", std::string(39, 'a') + "b"},
        {"12.0.0.1", std::string(38, 'a') + "b"},  // a cut double-byte character is dropped
        {"0.0.0.0", kUnknown},  // below the first range
        {"200.0.0.1", "LASTZ"},  // the last index record is searched
        {"202.96.128.86", "LASTZ"},
        {"202.96.128.1", "LASTZ"},
        {"300.1.1.1", "FortyFour"},  // looked up as 44.1.1.5
        {"1.2.3.", "C0A0"},
        {"1.2.3.x", "C0A0"},
        {"1.2.3", ""},
        {"1.2.a.4", ""},
        {"001.002.003.0004", ""},
        {"1.9999999999.1.", "C0A0"},  // digits beyond int range, taken modulo 256
    };
    // Streaming the address into the failure message names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(lookup(c.address), c.expected) << c.address;
}

TEST_F(Locality, MissingOrDamagedFiles) {
    EXPECT_EQ(lookupLocality((dir / "absent.DAT").string().c_str(), "1.2.3.4"), "");
    const std::string damaged = (dir / "damaged.DAT").string();
    // A copy of the good fixture is changed in place; zeroing bytes 4 to 7 leaves the last index
    // offset below the first, and the lookup then returns an empty string, not kUnknown.
    std::vector<uint8_t> bytes = localityFixture();
    bytes[4] = 0;  // last < first
    bytes[5] = bytes[6] = bytes[7] = 0;
    DatBuilder::write(damaged, bytes);
    EXPECT_EQ(lookupLocality(damaged.c_str(), "1.2.3.4"), "");
    DatBuilder past;
    // A record whose area redirects to offset 0xFFFFFF, past the end of this small file, still
    // yields kUnknown rather than an empty result.
    past.record(dotted(1, 0, 0, 0), dotted(1, 255, 255, 255)).redirect(1, 0xFFFFFF);
    DatBuilder::write(damaged, past.finish());
    EXPECT_EQ(lookupLocality(damaged.c_str(), "1.2.3.4"), kUnknown);
    // Three bytes cannot hold a header, so the file is refused as a whole.
    DatBuilder::write(damaged, {1, 2, 3});
    EXPECT_EQ(lookupLocality(damaged.c_str(), "1.2.3.4"), "");
}

// strToDwip returns 0xFFFFFFFF for any text it rejects, so callers cannot tell that value apart
// from a real 255.255.255.255.
TEST(AddressText, StrToDwipAndBack) {
    EXPECT_EQ(strToDwip("192.168.1.10"), ipv4(192, 168, 1, 10));
    EXPECT_EQ(dwipToStr(ipv4(192, 168, 1, 10)), "192.168.1.10");
    // An empty last part reads as 0, and a part of 256 wraps to 0, as the next line shows.
    EXPECT_EQ(strToDwip("1.2.3."), ipv4(1, 2, 3, 0));
    EXPECT_EQ(strToDwip("256.1.1.1"), ipv4(0, 1, 1, 1));
    for (const char* bad : {"192.168.1", "1.2.3.4.5", "1.2.3.4x", "a.1.1.1"}) {
        EXPECT_EQ(strToDwip(bad), 0xFFFFFFFFu) << bad;
    }
    // One long run of digits has no dots, so it fails like any text with fewer than four parts.
    EXPECT_EQ(strToDwip(std::string(100, '1').c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(strToDwip(nullptr), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tarnlink::test
