/*
 * Builds a throwaway desktop in a mkdtemp directory for each test. One .desktop handler is
 * registered for the test scheme and made its default through mimeapps.list, and every XDG search
 * variable points only at this directory. The handler writes the argument it receives to a marker
 * file. The tests check that a URI reaches it as one unchanged argument, and that refusals and
 * unhandled schemes report an error without launching anything.
 */
#include "platform/ui/gio_shell_open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

// A private desktop: its only application handles the "x-halvane-test" scheme by writing
// the address it was given into a marker file.
class GioShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell_open.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "data" / "applications");
        fs::create_directories(dir_ / "config");
        marker_ = dir_ / "marker";

        fs::path handler = dir_ / "handler";
        // printf '%s' writes the argument without interpreting escapes. Writing to .tmp then
        // renaming means waitForMarker never reads a half-written file.
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marker_.string() << ".tmp' && mv '"
                               << marker_.string() << ".tmp' '" << marker_.string() << "'\n";
        ::chmod(handler.c_str(), 0755);
        // %u hands the URI to the handler as a single argument.
        std::ofstream(dir_ / "data" / "applications" / "halvane-test.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/x-halvane-test;\nNoDisplay=true\n";
        std::ofstream(dir_ / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/x-halvane-test=halvane-test.desktop\n";

        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir_ / "config").c_str(), 1);
        ::setenv("GIO_USE_VFS", "local", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string waitForMarker() const {
        // Polls up to 200 times at 25 ms, about 5 seconds. If the marker never appears, an empty
        // string is returned and the comparison fails instead of hanging.
        for (int i = 0; i < 200 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream in(marker_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    fs::path marker_;
};

TEST_F(GioShellOpenTest, AddressGoesToTheDefaultHandlerAsOneArgument) {
    GioShellOpen shell;
    // The %20, ';' and "$(touch x)" would change if the URI were decoded or run through a shell,
    // so an exact match in the marker shows it arrived verbatim.
    const std::string uri = "x-halvane-test:a%20b;$(touch x)";
    ShellOpenResult result = shell.openUri(uri);
    ASSERT_TRUE(result.launched) << result.error;
    EXPECT_EQ(waitForMarker(), uri);
}

TEST_F(GioShellOpenTest, RefusalsAndMissingHandlersAreReported) {
    GioShellOpen shell;
    struct Case {
        ShellOpenResult result;
        std::string message;
    };
    // Each call runs while the vector is built. The second has a scheme but no handler, so its
    // failure comes from the GIO launch rather than from the scheme check.
    const std::vector<Case> cases = {
        {shell.openUri("www.example.com"), "not an address with a scheme"},
        {shell.openUri("x-halvane-nothing:abc"), "cannot open x-halvane-nothing:abc"},
        {shell.openFile("relative/a.doc"), "not an absolute path"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.launched);
        EXPECT_NE(c.result.error.find(c.message), std::string::npos) << c.result.error;
    }
    // None of the refused calls may have reached the handler.
    EXPECT_FALSE(fs::exists(marker_));
}

}  // namespace
}  // namespace platform::ui
