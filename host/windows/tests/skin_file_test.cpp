/*
 * SkinFile finds a skin under the app folder's skins directory whatever the letter case of the
 * file name, returning the path as it exists on disk; an unknown name is kept as written, and with
 * no skins folder the path uses SKINS.
 */
#include "host/windows/skin_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace halvane {
namespace {

namespace fs = std::filesystem;

TEST(SkinFile, FoundInAnyLetterCaseOrKeptAsWritten) {
    fs::path app = fs::temp_directory_path() / ("halvane-skin-" + std::to_string(::getpid()));
    fs::remove_all(app);
    fs::create_directories(app / "Skins");
    std::ofstream(app / "Skins" / "Blue.skn") << "x";

    EXPECT_EQ(SkinFile(app, "BLUE.SKN"), app / "Skins" / "Blue.skn");
    EXPECT_EQ(SkinFile(app, "Blue.skn"), app / "Skins" / "Blue.skn");
    EXPECT_EQ(SkinFile(app, "green.skn"), app / "Skins" / "green.skn");
    fs::remove_all(app / "Skins");
    EXPECT_EQ(SkinFile(app, "blue.skn"), app / "SKINS" / "blue.skn");
    fs::remove_all(app);
}

}  // namespace
}  // namespace halvane
