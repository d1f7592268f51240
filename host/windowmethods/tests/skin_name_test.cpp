/*
 * Checks which skin names IsValidSkinName accepts, and that SkinFilePath maps a valid non-empty
 * name to a file under the SKINS folder.
 */
#include "host/windowmethods/skin_name.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(SkinName, StaysInsideTheSkinsFolder) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"Blue.skn", true},  {"蓝色 风格.skn", true}, {"..skn", true},         {"", true},
        {"..", false},       {".", false},            {"../config.ini", false}, {"..\\config.ini", false},
        {"a/b.skn", false},  {"a\\b.skn", false},     {"a\r\nPATH=x", false},  {std::string("a\0b", 3), false},
        {"\x7f", false},     {"\xff\xfe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidSkinName(c.name), c.valid) << c.name;

    EXPECT_EQ(SkinFilePath("/opt/h", "Blue.skn"), std::filesystem::path("/opt/h/SKINS/Blue.skn"));
    // The empty name is valid, yet it maps to no file.
    EXPECT_EQ(SkinFilePath("/opt/h", ""), std::nullopt);
    EXPECT_EQ(SkinFilePath("/opt/h", "../x"), std::nullopt);
}

}  // namespace
}  // namespace halvane
