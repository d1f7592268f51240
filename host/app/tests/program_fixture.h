// The program on a folder of its own (the test pages, the demo database, config.ini),
// in a private X server with the real engine: what the desktop tests of the program share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/app/host_session.h"
#include "host/windows/form_child.h"
#include "host/windows/form_main.h"
#include "platform/ado/tests/temp_database.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/testdesktop/desktop_session.h"

namespace halvane::testing {

inline std::string SourceFile(const std::string& relative) {
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop = std::make_unique<platform::testing::DesktopSession>();
        ASSERT_TRUE(platform::browser::initToolkit());
    }
    static void TearDownTestSuite() { desktop.reset(); }

    // The test pages in web/ with `pages` (name -> text) beside them, `startPage` as the
    // start page in an 800 by 500 window centred on the screen; `moreConfig` is added to
    // config.ini.
    void StartProgram(const std::map<std::string, std::string>& pages = {}, const std::string& moreConfig = {},
                      const std::string& startPage = "office.htm") {
        namespace fs = std::filesystem;
        // A folder name with characters that mean something in a URL, as a user may choose.
        folder = fs::path(desktop->scratchDir()) / ("程序 #" + std::to_string(++runs) + "%?") / "";
        fs::create_directories(folder);
        fs::copy(fs::path(HALVANE_SOURCE_DIR) / "host/app/tests/pages", folder / "web", fs::copy_options::recursive);
        for (const auto& [name, text] : pages) std::ofstream(folder / "web" / name) << text;
        std::ofstream(folder / "config.ini") << "[URL]\nPATH=.\\web\\\nPAGE=" << startPage << "\n\n"
                                                "[FORM]\nPOSITION=1\nWIDTH=800\nHEIGHT=500\n\n"
                                                "[Data]\nType=access\nPath="
                                             << db.path() << "\n\n"
                                             << moreConfig;
        Launch();
    }
    // Starts the program on the prepared `folder`.
    void Launch() {
        ::setenv("HALVANE_REGISTRY_FILE", (std::filesystem::path(desktop->scratchDir()) / "registry").c_str(), 1);
        loop = std::make_unique<platform::GlibEventLoop>();
        session = std::make_unique<HostSession>(*loop, folder, ReadConfig(folder));
        app().Start();
    }
    void TearDown() override {
        session.reset();
        loop.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    HalvaneApp& app() { return session->app(); }
    bool waitFor(const std::function<bool()>& done, int64_t timeoutMs = 20000) {
        const int64_t end = loop->now() + timeoutMs;
        loop->waitPumping([&] { return done() || loop->now() > end; }, 10);
        return done();
    }
    void pause(int64_t ms) { waitFor([] { return false; }, ms); }
    // True when the page's script `condition` holds (a failing or refused script: false).
    static bool pageHolds(BrowserWindow& w, const std::string& condition) {
        try {
            w.ScriptCall("if (!(" + condition + ")) throw new Error('not yet');", "javascript");
            return true;
        } catch (const ScriptCallError&) {
            return false;
        }
    }
    bool mainLoaded() {
        return waitFor([&] { return pageHolds(app().FormMain(), "window.loaded === true"); });
    }

    static inline std::unique_ptr<platform::testing::DesktopSession> desktop;
    static inline int runs = 0;
    platform::ado::testing::TempDatabase db{SourceFile("demo/db/schema.sql") + SourceFile("demo/db/seed.sql")};
    std::filesystem::path folder;
    std::unique_ptr<platform::GlibEventLoop> loop;
    std::unique_ptr<HostSession> session;
};

}  // namespace halvane::testing
