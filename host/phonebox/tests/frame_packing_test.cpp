/*
 * Checks the bytes each host-to-box frame builder produces. Every builder returns an optional
 * frame, and an empty optional means the input was refused. Table rows compare whole frames
 * against a body wrapped in start and end markers. The refusal rows record whether each builder
 * returned nothing. The phone book tests join the three 22-byte frames of one record back into its
 * 48 record bytes, then check where each field lands and how long text is cut so that no
 * double-byte character is split.
 */
#include "host/phonebox/frame_packing.h"

#include <gtest/gtest.h>

#include <functional>

namespace halvane {
namespace {

using Bytes = std::vector<uint8_t>;

// FE FE … FF FF around the bytes the table gives.
Bytes framed(Bytes inner) {
    Bytes b{0xFE, 0xFE};
    b.insert(b.end(), inner.begin(), inner.end());
    b.push_back(0xFF);
    b.push_back(0xFF);
    return b;
}

// In each row the first body byte is the command code and the rest are parameters. Digits are
// packed two to a byte, high nibble first, with F filling an odd last nibble. For example,
// DialFrame "12345" gives 12 34 5F, while "1234" gives 12 34 with no filler.
TEST(FramePacking, FrameBytes) {
    // frame keeps the builder's optional, so a refused row fails the assert below instead of
    // comparing against an empty frame.
    const struct {
        const char* name;
        std::optional<BoxFrame> frame;
        Bytes inner;
    } cases[] = {
        {"clock", ClockFrame(2009, 3, 7, 14, 5), {0x82, 0x09, 0x03, 0x07, 0x14, 0x05}},
        {"leap day", ClockFrame(2008, 2, 29, 23, 59), {0x82, 0x08, 0x02, 0x29, 0x23, 0x59}},
        {"key 0 ignores digits", MemoryKeyFrame(0, "999"), {0x88, 0x00, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
        {"key 3", MemoryKeyFrame(3, "123"), {0x88, 0x03, 0x12, 0x3F, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
        {"key keeps 16 digits", MemoryKeyFrame(36, "12345678901234567890"),
         {0x88, 0x24, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}},
        {"codes blank and 9", OutsideLineCodesFrame("", "9"), {0x8C, 0x0F, 0x09, 0x0F, 0x0F}},
        {"codes # and *", OutsideLineCodesFrame("#", "*"), {0x8C, 0x0C, 0x0A, 0x0F, 0x0F}},
        {"code 12 gives 1", OutsideLineCodesFrame("12", " "), {0x8C, 0x01, 0x0F, 0x0F, 0x0F}},
        {"dial odd", DialFrame(0xFF, "12345"), {0x92, 0xFF, 0x12, 0x34, 0x5F}},
        {"dial even", DialFrame(0xFF, "1234"), {0x92, 0xFF, 0x12, 0x34}},
        {"dial keeps 16", DialFrame(0xFF, "1234567890123456789"),
         {0x92, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}},
        {"read record", ReadRecordFrame("123", "ab"), {0x97, 0x12, 0x3F, 0x61, 0x62, 0x00}},
        {"read record even", ReadRecordFrame("12", ""), {0x97, 0x12, 0xF0, 0x00}},
        {"read record empty", ReadRecordFrame("", ""), {0x97, 0xF0, 0x00}},
        // 8 bytes of text: the 7-byte cut would split the fourth character.
        {"read record whole characters", ReadRecordFrame("1", "\xC4\xE3\xBA\xC3\xC4\xE3\xBA\xC3"),
         {0x97, 0x1F, 0xC4, 0xE3, 0xBA, 0xC3, 0xC4, 0xE3, 0x00}},
        {"led 0", LedKeyFrame(0), {0x90, 0xFF}},
        {"hang up 1", HangUpFrame(1), {0x91, 0x00}},
        {"hang up 0", HangUpFrame(0), {0x91, 0xFF}},
        {"key #", KeyFrame("#1"), {0xA2, 0x0C}},
        {"key *", KeyFrame("*"), {0xA2, 0x0A}},
        {"key 7", KeyFrame("7"), {0xA2, 0x07}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the whole test at the first refused row, so rows after it are not checked.
        ASSERT_TRUE(c.frame.has_value());
        // The start and end markers are part of the comparison, not just the body.
        EXPECT_EQ(*c.frame, framed(c.inner));
    }
}

// Expected size is 2 start bytes, 1 code byte, up to 21 text bytes and 2 end bytes, so 26 at most.
TEST(FramePacking, WaitingTextKeeps21BytesAtWholeCharacters) {
    const std::string ascii(30, 'a');
    // 30 ASCII bytes are cut to 21, giving 2+1+21+2 = 26.
    EXPECT_EQ(WaitingTextFrame(ascii).size(), 2 + 1 + 21 + 2u);
    // "a" then ten double-byte characters: 21 bytes fit exactly.
    std::string mixed = "a";
    // One byte plus ten two-byte characters is 1+20 = 21 bytes, so nothing is cut.
    for (int i = 0; i < 10; ++i) mixed += "\xC4\xE3";
    EXPECT_EQ(WaitingTextFrame(mixed).size(), 2 + 1 + 21 + 2u);
    // Eleven double-byte characters: the 11th would straddle byte 21.
    std::string chinese;
    for (int i = 0; i < 11; ++i) chinese += "\xC4\xE3";
    // Eleven characters are 22 bytes. Keeping 21 would leave half of the 11th character, so only
    // 20 are kept and the frame is 25 bytes.
    EXPECT_EQ(WaitingTextFrame(chinese).size(), 2 + 1 + 20 + 2u);
}

// Each row's flag is computed when the array is built, so every builder runs before the loop. The
// rows show, for example, that 1999 and 2100 are refused while 2008 and 2009 pass in the table
// above, and that Feb 29 passes only in 2008.
TEST(FramePacking, Refusals) {
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"no Feb 29 2009", !ClockFrame(2009, 2, 29, 0, 0)},
        {"1999", !ClockFrame(1999, 1, 1, 0, 0)},
        {"2100", !ClockFrame(2100, 1, 1, 0, 0)},
        {"April 31", !ClockFrame(2009, 4, 31, 0, 0)},
        {"hour 24", !ClockFrame(2009, 4, 1, 24, 0)},
        {"minute 60", !ClockFrame(2009, 4, 1, 0, 60)},
        {"month 13", !ClockFrame(2009, 13, 1, 0, 0)},
        {"key 37", !MemoryKeyFrame(37, "1")},
        {"negative key", !MemoryKeyFrame(-1, "1")},
        {"key digits 12a", !MemoryKeyFrame(5, "12a")},
        {"code a", !OutsideLineCodesFrame("a", "")},
        {"code 90", !OutsideLineCodesFrame("90", "")},
        {"second code bad", !OutsideLineCodesFrame("", "x")},
        {"dial 12*", !DialFrame(0xFF, "12*")},
        {"dial empty", !DialFrame(0xFF, "")},
        {"read record letters", !ReadRecordFrame("1a", "")},
        {"led 4", !LedKeyFrame(4)},
        {"led -1", !LedKeyFrame(-1)},
        {"hang up 3", !HangUpFrame(3)},
        {"key empty", !KeyFrame("")},
        {"key letter", !KeyFrame("x")},
        {"record type 0", !PhoneBookFrames(0, "a", "", "1", "", "")},
        {"record type 4", !PhoneBookFrames(4, "a", "", "1", "", "")},
        {"record tel2 letters", !PhoneBookFrames(1, "a", "", "1", "2b", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so every row that was not refused is reported.
        EXPECT_TRUE(c.refused);
    }
}

TEST(FramePacking, PhoneBookRecordLayout) {
    std::optional<std::array<BoxFrame, 3>> frames = PhoneBookFrames(1, "Nama", "Compny", "123", "", "");
    ASSERT_TRUE(frames);
    Bytes record;
    for (int block = 0; block < 3; ++block) {
        const BoxFrame& f = (*frames)[block];
        // 22 bytes per frame: 2 start bytes, code 0x84, the block index, 16 record bytes and 2 end
        // bytes. Three blocks carry 48 record bytes.
        ASSERT_EQ(f.size(), 22u);
        EXPECT_EQ(f[2], 0x84);
        EXPECT_EQ(f[3], block);
        // Drops the four header bytes and the two end bytes, so only the 16 record bytes of each
        // block are joined.
        record.insert(record.end(), f.begin() + 4, f.end() - 2);
    }
    // Record byte 0 is the type: type 1 gives 0x00 here and type 2 gives 0x01 below. Then come the
    // name, a 00 separator and the company. The text area is zero-filled up to byte 24.
    Bytes expected{0x00, 'N', 'a', 'm', 'a', 0x00, 'C', 'o', 'm', 'p', 'n', 'y'};
    expected.resize(24, 0x00);
    // The first number starts at byte 24. "123" packs as 12 3F.
    expected.push_back(0x12);
    expected.push_back(0x3F);
    // The other number fields and unused digit bytes up to byte 48 are 0xF0.
    expected.resize(48, 0xF0);
    EXPECT_EQ(record, expected);
}

// The text area is bytes 1-23. "Li" takes bytes 1-2 and its separator byte 3, so the company has
// bytes 4-22, which is 19 bytes. An odd 19th byte would split a two-byte character, so 18 are kept
// (bytes 4-21). Bytes 22 and 23 stay 00.
TEST(FramePacking, LongRecordTextsAreCutCompanyFirstAtWholeCharacters) {
    std::string name = "Li";
    std::string company;
    for (int i = 0; i < 15; ++i) company += "\xB9\xAB";  // 30 bytes
    std::optional<std::array<BoxFrame, 3>> frames =
        PhoneBookFrames(2, name, company, "12345678901234567890", "", "");
    ASSERT_TRUE(frames);
    Bytes record;
    for (const BoxFrame& f : *frames) record.insert(record.end(), f.begin() + 4, f.end() - 2);
    // Name, 00, 18 company bytes (19 would split a character), 00: bytes 1-23.
    EXPECT_EQ(record[0], 0x01);
    EXPECT_EQ(record[3], 0x00);
    EXPECT_EQ(record[4], 0xB9);
    EXPECT_EQ(record[21], 0xAB);
    EXPECT_EQ(record[22], 0x00);
    EXPECT_EQ(record[23], 0x00);
    // 16 digits fill the first number's field.
    EXPECT_EQ(Bytes(record.begin() + 24, record.begin() + 32), (Bytes{0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}));
    // Byte 32 starts the next field, which is still filler.
    EXPECT_EQ(record[32], 0xF0);

    // A name alone longer than the room is cut too; the company is then empty.
    std::optional<std::array<BoxFrame, 3>> longName = PhoneBookFrames(1, std::string(40, 'n'), "co", "1", "", "");
    ASSERT_TRUE(longName);
    // Frame 1 holds record bytes 16-31. Skipping its 4 header bytes, offset 5 is record byte 21.
    EXPECT_EQ((*longName)[1][4 + 5], 'n');  // record byte 21
    EXPECT_EQ((*longName)[1][4 + 6], 0x00);
    EXPECT_EQ((*longName)[1][4 + 7], 0x00);
}

}  // namespace
}  // namespace halvane
