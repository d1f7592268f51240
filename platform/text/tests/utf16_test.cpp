/*
 * Exercises the UTF-8/UTF-16 converters and isValidUtf8: a lossless round trip including a
 * surrogate pair, and the number of U+FFFD characters produced for each kind of malformed UTF-8.
 * It also checks that every input the converter replaces is rejected by isValidUtf8, and that
 * unpaired surrogates become U+FFFD going back to UTF-8.
 */
#include "platform/text/utf16.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(Utf16, RoundTripsChineseAndAstralText) {
    const std::string text = "呼叫中心 a\xF0\x9F\x98\x80z";  // includes U+1F600 (a surrogate pair)
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, u"呼叫中心 a\U0001F600z");
    EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(Utf16, BadUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string input;
        std::u16string expected;
    };
    // Replacement counts: 0xC0 is never a lead byte, so each of its two bytes is replaced alone.
    // In the encoded surrogate, A0 is above ED's limit, so ED, A0 and 80 are each replaced alone,
    // giving three. A truncated E4 B8 is one prefix and gives one U+FFFD.
    const Case cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"truncated at end", "ab\xE4\xB8", u"ab\uFFFD"},
        {"truncated before ASCII", "\xE4\xB8z", u"\uFFFDz"},
        {"GBK bytes", "\xD6\xD0", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.input), c.expected) << c.name;
        EXPECT_FALSE(isValidUtf8(c.input)) << c.name;
    }
}

TEST(Utf16, ValidUtf8IsRecognised) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("plain ascii"));
    EXPECT_TRUE(isValidUtf8("中文\xEF\xBF\xBD"));  // a genuine U+FFFD is valid
    EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
}

TEST(Utf16, LoneSurrogatesBecomeReplacementCharacters) {
    const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_EQ(utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // A high surrogate as the very last unit has no partner and is replaced.
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform::text
