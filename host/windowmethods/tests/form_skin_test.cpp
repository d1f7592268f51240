/*
 * Checks SetFormSkin against a real folder holding config.ini. A good name is resolved under the
 * skins folder and handed to the switch callback, and the new SKIN is written back without
 * touching other keys or sections. A refused name changes neither the file, the config nor the
 * callback.
 */
#include "host/windowmethods/form_skin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "host/config/tests/temp_folder.h"

namespace halvane {
namespace {

// Reads the whole file in binary mode, so CRLF endings take part in the byte-exact comparisons
// below.
std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FormSkin, SwitchesTheSkinAndKeepsItInConfig) {
    testing::TempFolder app;
    app.write("config.ini", "[URL]\r\nPATH=web/\r\nPAGE=a.htm\r\n[FORM]\r\nSKIN=Old.skn\r\n[Data]\r\nType=access\r\n");
    TCONFIG config = ReadConfig(app.path()).AppConfig;
    std::vector<std::optional<std::filesystem::path>> switched;
    // Logs each path given to the switch; nullopt there means no skin.
    const SkinSwitch record = [&](const std::optional<std::filesystem::path>& f) { switched.push_back(f); };

    ASSERT_TRUE(SetFormSkin(app.path(), "Blue.skn", config, record));
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0], app.path() / "SKINS" / "Blue.skn");
    EXPECT_EQ(ReadConfig(app.path()).AppConfig.SKIN, "Blue.skn");
    EXPECT_EQ(ReadConfig(app.path()).AppConfig.PAGE, "a.htm");
    EXPECT_NE(Slurp(app.file("config.ini")).find("Type=access"), std::string::npos);

    // A name that would leave SKINS or add lines to config.ini changes nothing.
    const std::string before = Slurp(app.file("config.ini"));
    // Each of these is refused: a parent-folder step, an embedded CRLF, a bare "..", and a
    // backslash.
    for (const char* bad : {"../config.ini", "x\r\nPATH=http://evil.test/", "..", "a\\b"}) {
        EXPECT_FALSE(SetFormSkin(app.path(), bad, config, record)) << bad;
    }
    EXPECT_EQ(switched.size(), 1u);
    EXPECT_EQ(config.SKIN, "Blue.skn");
    EXPECT_EQ(Slurp(app.file("config.ini")), before);

    // The file is found in any letter case, as at start-up; the name is kept as given.
    std::filesystem::create_directories(app.path() / "skins");
    app.write("skins/office.css", "");
    ASSERT_TRUE(SetFormSkin(app.path(), "Office.CSS", config, record));
    EXPECT_EQ(switched.back(), app.path() / "skins" / "office.css");
    EXPECT_EQ(ReadConfig(app.path()).AppConfig.SKIN, "Office.CSS");

    // An empty name clears the skin: the callback gets nullopt and SKIN is written as empty.
    ASSERT_TRUE(SetFormSkin(app.path(), "", config, record));
    EXPECT_EQ(switched.back(), std::nullopt);
    EXPECT_EQ(ReadConfig(app.path()).AppConfig.SKIN, "");
}

}  // namespace
}  // namespace halvane
