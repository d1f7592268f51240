/*
 * Tests PrivateProfile with a table of cases for each concern: the read rules, parseProfileInteger
 * and readInteger, writes that must change only their target line and keep the file's encoding,
 * and writes that must be refused with the document unchanged. Write cases also parse the new
 * bytes again and check that the value reads back the same. Utf16 builds UTF-16 input of either
 * byte order from a literal, so those files can be compared as bytes.
 */
#include "host/config/private_profile.h"

#include <gtest/gtest.h>

#include "host/config/profile_error.h"

namespace halvane {
namespace {

// A file's bytes in UTF-16 of either byte order, with its byte-order mark.
std::string Utf16(std::u16string_view text, bool little) {
    // The mark comes first. Each 16-bit unit is then written low byte first for little-endian and
    // high byte first for big-endian, so u'[' (0x005B) gives 5B 00 or 00 5B.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

TEST(PrivateProfile, ReadRules) {
    struct Case {
        const char* name;
        std::string file;
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const std::string longValue(3000, 'x');
    // Each 中 is three bytes of UTF-8, so the 2047-character cut keeps 2047 * 3 = 6141 bytes, not
    // 2047 bytes.
    std::string longChinese;
    for (int i = 0; i < 2100; ++i) longChinese += "中";
    // When a UTF-8 mark opens a CP936 file, the mark is removed before the first line, so [URL]
    // still matches and the rest is read as CP936 because it is not valid UTF-8.
    const Case cases[] = {
        {"names ignore case", "[form]\r\nwidth=5\r\n", "FORM", "WIDTH", "5"},
        {"blanks trimmed", "  [ FORM ]  \n  WIDTH  =  5 6  \n", "FORM", "WIDTH", "5 6"},
        {"first section wins", "[A]\nk=1\n[a]\nk=2\nonly=3\n", "A", "k", "1"},
        {"later duplicate section unseen", "[A]\nk=1\n[a]\nonly=3\n", "A", "only", std::nullopt},
        {"first key wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
        {"double quotes unwrapped", "[A]\nk=\" a b \"\n", "A", "k", " a b "},
        {"single quotes unwrapped", "[A]\nk='x'\n", "A", "k", "x"},
        {"mismatched quotes kept", "[A]\nk=\"x'\n", "A", "k", "\"x'"},
        {"lone quote kept", "[A]\nk=\"\n", "A", "k", "\""},
        {"empty value is not missing", "[Data]\nType=\n", "Data", "Type", ""},
        {"missing key", "[Data]\nPath=x\n", "Data", "Type", std::nullopt},
        {"missing section", "[Data]\nType=x\n", "Ftp", "Type", std::nullopt},
        {"comment is no key", "[A]\n;k=1\n", "A", ";k", std::nullopt},
        {"key before any section", "k=1\n[A]\n", "A", "k", std::nullopt},
        {"line without equals", "[A]\nk\n", "A", "k", std::nullopt},
        {"value keeps later equals", "[A]\nk=a=b\n", "A", "k", "a=b"},
        {"no line end at the end", "[A]\r\nk=v", "A", "k", "v"},
        {"cut to 2047", "[A]\nk=" + longValue + "\n", "A", "k", std::string(2047, 'x')},
        {"cut counts characters", "[A]\nk=" + longChinese + "\n", "A", "k", longChinese.substr(0, 2047 * 3)},
        {"GBK file decoded", "[FORM]\r\nSKIN=\xD6\xD0\xCE\xC4.skn\r\n", "FORM", "SKIN", "中文.skn"},
        {"UTF-8 section name", "[\xE4\xB8\xAD]\nk=1\n", "中", "k", "1"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "1"},
        {"UTF-8 mark on a GBK file keeps the first section", "\xEF\xBB\xBF[URL]\r\nPAGE=\xD6\xD0.htm\r\n", "URL",
         "PAGE", "中.htm"},
        {"UTF-16LE", Utf16(u"[URL]\r\nPAGE=中文.htm\r\n", true), "url", "page", "中文.htm"},
        {"UTF-16BE", Utf16(u"[URL]\nPATH=.\\web\\\nPAGE=a.htm", false), "URL", "PAGE", "a.htm"},
    };
    for (const auto& c : cases) {
        // parse receives the raw bytes, so each case's encoding is decided from its own file.
        EXPECT_EQ(PrivateProfile::parse(c.file).readString(c.section, c.key), c.value) << c.name;
    }
}

TEST(PrivateProfile, IntegerRules) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // Hexadecimal is read as 32 bits and then taken as signed, so $FFFFFFFF is -1, while
    // $100000000 needs 33 bits and fails. Decimal 2147483648 is one past INT32_MAX and fails. A
    // sign may come before $ (-$10 is -16) but not after 0x.
    const Case cases[] = {
        {"500", 500},          {"0x1F4", 500},        {"0X1f4", 500},          {"$1F4", 500},
        {"-1", -1},            {"+7", 7},             {"-$10", -16},           {"$FFFFFFFF", -1},
        {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt}, {"99999999999", std::nullopt}, {"$100000000", std::nullopt},
        {"0x", std::nullopt},  {"$", std::nullopt},   {"12abc", std::nullopt}, {"", std::nullopt},
        {"1 2", std::nullopt}, {"--1", std::nullopt}, {"0x-1", std::nullopt},  {"1.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseProfileInteger(c.text), c.value) << c.text;
    // readInteger parses the trimmed value, so " 0x10 " gives 16. It uses the fallback both for
    // unreadable text and for a missing key.
    const auto ini = PrivateProfile::parse("[FORM]\nWIDTH=12abc\nTOP= 0x10 \n");
    EXPECT_EQ(ini.readInteger("FORM", "WIDTH", 7), 7);
    EXPECT_EQ(ini.readInteger("FORM", "TOP", 7), 16);
    EXPECT_EQ(ini.readInteger("FORM", "LEFT", 7), 7);
}

TEST(PrivateProfile, WritesKeepOtherLinesByteForByte) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    // A replaced line becomes key=value, keeping the file's spelling of the key and that line's
    // own ending but dropping the blanks. A new key goes after the last non-blank line of its
    // section. A new section follows a blank line, and a last line with no ending first gets CR
    // LF. New lines shown here use CR LF.
    const Case cases[] = {
        {"replace in place keeps the key's spelling and line end",
         "; top\r\n[form]\r\n  skin = old \r\nWIDTH=5\n\n[Data]\r\nPwd=p\r\n", "FORM", "SKIN", "new",
         "; top\r\n[form]\r\nskin=new\r\nWIDTH=5\n\n[Data]\r\nPwd=p\r\n"},
        {"missing key goes after the section's last line, before blank lines",
         "[URL]\r\nPAGE=a\r\n\r\n[FORM]\r\nX=1\r\n", "URL", "PATH2", "",
         "[URL]\r\nPAGE=a\r\nPATH2=\r\n\r\n[FORM]\r\nX=1\r\n"},
        {"missing key in an empty section", "[URL]\r\n[FORM]\r\n", "URL", "PAGE", "p",
         "[URL]\r\nPAGE=p\r\n[FORM]\r\n"},
        {"missing section after a last line without line end", "[Data]\r\nType=access", "USERINFO", "AREACODE", "010",
         "[Data]\r\nType=access\r\n\r\n[USERINFO]\r\nAREACODE=010\r\n"},
        {"new file", "", "URL", "PATH", ".\\web", "[URL]\r\nPATH=.\\web\r\n"},
        {"GBK file stays GBK", "[FORM]\r\nSKIN=\xD6\xD0\r\n;\xCE\xC4\r\n", "FORM", "SKIN", "文",
         "[FORM]\r\nSKIN=\xCE\xC4\r\n;\xCE\xC4\r\n"},
        {"new file is UTF-8", "", "FORM", "SKIN", "中", "[FORM]\r\nSKIN=\xE4\xB8\xAD\r\n"},
        // Written as GBK, these would read back as UTF-8 "你好".
        {"all-ASCII file takes UTF-8", "[FORM]\r\nSKIN=a\r\n", "FORM", "SKIN", "浣犲ソ",
         "[FORM]\r\nSKIN=浣犲ソ\r\n"},
        // Its last GBK bytes written over, the file would read as UTF-8: both values would change.
        {"GBK file that would read as UTF-8 turns UTF-8", "[FORM]\r\nSKIN=\xD6\xD0\r\nNOTE=\xE4\xBD\xA0\xE5\xA5\xBD\r\n",
         "FORM", "SKIN", "浣犲ソ", "[FORM]\r\nSKIN=浣犲ソ\r\nNOTE=浣犲ソ\r\n"},
        {"UTF-8 mark on a GBK file stays with GBK", "\xEF\xBB\xBF[FORM]\r\nSKIN=\xD6\xD0\r\n", "FORM", "SKIN", "文",
         "\xEF\xBB\xBF[FORM]\r\nSKIN=\xCE\xC4\r\n"},
        {"UTF-16LE file stays UTF-16LE", Utf16(u"[FORM]\r\nSKIN=a\r\n", true), "USERINFO", "AREACODE", "区号",
         Utf16(u"[FORM]\r\nSKIN=a\r\n\r\n[USERINFO]\r\nAREACODE=区号\r\n", true)},
        {"UTF-16BE file stays UTF-16BE", Utf16(u"[FORM]\nSKIN=a", false), "FORM", "SKIN", "文",
         Utf16(u"[FORM]\nSKIN=文", false)},
        {"stray last byte of a UTF-16 file goes, not the units after it",
         Utf16(u"[FORM]\r\nSKIN=a", true) + "\x41", "FORM", "WIDTH", "5",
         Utf16(u"[FORM]\r\nSKIN=a\r\nWIDTH=5\r\n", true)},
        {"UTF-8 file stays UTF-8 with its BOM", "\xEF\xBB\xBF[FORM]\nSKIN=中\n", "FORM", "SKIN", "文",
         "\xEF\xBB\xBF[FORM]\nSKIN=文\n"},
        {"damaged GBK bytes elsewhere survive", "[A]\r\nbad=\xFF\x80\xD6\r\n[B]\r\nk=1\r\n", "B", "k", "2",
         "[A]\r\nbad=\xFF\x80\xD6\r\n[B]\r\nk=2\r\n"},
    };
    // Each case starts from freshly parsed bytes, so one case's write cannot leak into the next.
    for (const auto& c : cases) {
        auto ini = PrivateProfile::parse(c.before);
        ini.writeString(c.section, c.key, c.value);
        EXPECT_EQ(ini.bytes(), c.after) << c.name;
        // The written bytes are parsed again, so a value round-trips only if the encoding chosen
        // for the file decodes it back to the same text. This is why an all-ASCII file takes UTF-8
        // and a CP936 file that becomes valid UTF-8 switches to it.
        EXPECT_EQ(PrivateProfile::parse(ini.bytes()).readString(c.section, c.key), c.value) << c.name;
    }
}

TEST(PrivateProfile, RefusesTextThatWouldInjectLinesOrCannotBeStored) {
    struct Case {
        const char* name;
        std::string section, key, value;
    };
    const Case cases[] = {
        {"CR LF in a value", "FORM", "SKIN", "x\r\n[Data]\r\nPath=evil.mdb"},
        {"LF in a value", "FORM", "SKIN", "x\nPath=1"},
        {"CR in a value", "FORM", "SKIN", "x\r"},
        {"NUL in a value", "FORM", "SKIN", std::string("x\0y", 3)},
        {"equals in a key", "FORM", "A=B", "1"},
        {"bracket in a section", "FO]RM", "A", "1"},
        {"empty key", "FORM", " ", "1"},
        {"invalid UTF-8 value", "FORM", "SKIN", "\xFF"},
    };
    const std::string original = "[FORM]\r\nSKIN=a\r\n";
    // Each refused write must leave bytes() equal to the original, so every check has to happen
    // before any line changes. A key of blanks is empty once trimmed, and a lone 0xFF byte is not
    // valid UTF-8.
    for (const auto& c : cases) {
        auto ini = PrivateProfile::parse(original);
        EXPECT_THROW(ini.writeString(c.section, c.key, c.value), ProfileError) << c.name;
        EXPECT_EQ(ini.bytes(), original) << c.name;
    }
    // Text that is valid UTF-8 can still be refused when this file's encoding cannot hold it; the
    // CP936 bytes must then stay as they were.
    const std::string gbk = "[FORM]\r\nSKIN=\xD6\xD0\r\n";
    auto ini = PrivateProfile::parse(gbk);
    EXPECT_THROW(ini.writeString("FORM", "SKIN", "\xF0\x9F\x98\x80"), ProfileError) << "not representable in GBK";
    EXPECT_EQ(ini.bytes(), gbk);
}

}  // namespace
}  // namespace halvane
