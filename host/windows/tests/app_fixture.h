// A started host on the virtual clock with a fake desktop.
#pragma once

#include <gtest/gtest.h>

#include "host/windows/form_child.h"
#include "host/windows/form_main.h"
#include "host/windows/halvane_app.h"
#include "host/windows/tests/fake_desktop.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane::testing {

namespace browser = platform::browser;

class AppFixture : public ::testing::Test {
protected:
    void start() {
        config.DriveRoots = {{'Z', "/"}};
        app = std::make_unique<HalvaneApp>(loop, desktop, "/opt/h/", config);
        app->Start();
        mainPage().loadDocument();
    }
    TFormMain& main() { return app->FormMain(); }
    FakePage& mainPage() { return desktop.page(main().Model()); }
    FakePage& childPage(int32_t slot) { return desktop.page(app->ChildForm(slot)->Model()); }
    // Registers a callback the way a page does.
    void reg(FakePage& page, const std::string& event, const std::string& fn, const std::string& lang = "javascript") {
        ASSERT_TRUE(page.call("RegCallBack", {event, fn, lang}).ok());
    }
    // A page's window.open: the engine asks the window for a new page.
    FakePage* windowOpen(FakePage& opener) {
        PageView* view = opener.events.newWindow();
        if (!view) return nullptr;
        auto* page = static_cast<FakePage*>(view);
        page->loadDocument();
        return page;
    }
    std::vector<std::string> scriptTexts() const {
        std::vector<std::string> out;
        for (const ScriptRecord& s : desktop.scripts) out.push_back(s.text);
        return out;
    }
    void settle() { loop.advance(0); }

    platform::FakeEventLoop loop;
    FakeDesktop desktop;
    StartupConfig config;
    std::unique_ptr<HalvaneApp> app;
};

}  // namespace halvane::testing
