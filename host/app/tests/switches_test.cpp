/*
 * Runs the built program as a shell command with no display variables and its registry file in a
 * per-process temporary folder. It checks the registration switches by exit code and by whether
 * the library id is in that file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class Switches : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("halvane-switches-" + std::to_string(::getpid()));
        // Cleared first so a folder left by an earlier run with the same pid brings no registry
        // along.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with no display at all; answers its exit code.
    int run(const std::string& argument) {
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HALVANE_REGISTRY_FILE='" + (dir / "registry").string() +
                              "' '" HALVANE_PROGRAM "' '" + argument + "' > /dev/null 2>&1";
        int status = std::system(command.c_str());
        // A run ended by a signal answers -1, which matches neither 0 nor 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string registry() const {
        // A missing file reads as empty, so the id counts as absent, as after unregistering.
        std::ifstream in(dir / "registry");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

TEST_F(Switches, RegisterAndUnregisterWithoutADisplay) {
    const std::string libid = "C4A8FD5E-0310-4D92-A465-C1B5884A2CE2";
    // Dash or slash and any letter case are all taken as the switch; each run sees the registry
    // the previous one left.
    EXPECT_EQ(run("-REGSERVER"), 0);
    EXPECT_NE(registry().find(libid), std::string::npos);
    EXPECT_EQ(run("/UnRegServer"), 0);
    EXPECT_EQ(registry().find(libid), std::string::npos);
    EXPECT_EQ(run("/regserver"), 0);
    EXPECT_NE(registry().find(libid), std::string::npos);
    // Not a switch: a normal start, which needs the display it does not have.
    EXPECT_EQ(run("--regserver"), 1);
}

}  // namespace
