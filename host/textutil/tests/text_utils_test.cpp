#include "host/textutil/text_utils.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

// In CP936 the byte 5C ("\") is also a trail byte (e.g. 95 5C is "昞"); it
// must never be taken for a separator, which holds once texts are UTF-8.
TEST(ReplaceAllChar, DoublesBackslashes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"(C:\a\b)", R"(C:\\a\\b)"},
        {"", ""},
        {"no separators", "no separators"},
        {R"(\)", R"(\\)"},
        {R"(\\)", R"(\\\\)"},
        {R"(D:\文档\表格.xls)", R"(D:\\文档\\表格.xls)"},
        {R"(昞\x)", R"(昞\\x)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceAllChar(c.in, U'\\', R"(\\)"), c.out) << c.in;
    EXPECT_EQ(ReplaceAllChar("a中b中", U'中', "-"), "a-b-");
    EXPECT_EQ(ReplaceAllChar("aaa", U'a', "aa"), "aaaaaa");  // inserted text is not rescanned
}

TEST(SplitString, CutsAtEverySeparator) {
    struct Case {
        std::string in;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {R"(C:\dir\file.txt)", {"C:", "dir", "file.txt"}},
        {R"(dir\)", {"dir", ""}},
        {R"(\x)", {"", "x"}},
        {"", {}},
        {"abc", {"abc"}},
        {R"(\)", {"", ""}},
        {R"(a\\b)", {"a", "", "b"}},
        {R"(C:\录音\通话.mp3)", {"C:", "录音", "通话.mp3"}},
        {R"(昞\a)", {"昞", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitString(c.in, U'\\'), c.items) << c.in;
    EXPECT_EQ(SplitString("甲、乙", U'、'), (std::vector<std::string>{"甲", "乙"}));
}

}  // namespace
}  // namespace halvane
