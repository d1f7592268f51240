// A desktop without a display for the window logic's tests: pages that log what the
// host runs in them, recorded message boxes and launches, popup menus answered by the
// test, a settable screen and cursor, and toasts without views.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <optional>

#include "host/ftp/doubles/recording_progress_panel.h"
#include "host/windows/desktop.h"
#include "host/windows/tests/fake_page_object.h"
#include "platform/ui/doubles/fixed_screen_queries.h"
#include "platform/ui/doubles/recording_file_dialogs.h"
#include "platform/ui/doubles/recording_message_box.h"
#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane::testing {

struct ScriptRecord {
    uint64_t window;
    std::string text;
    std::string language;
};

class FakeDesktop;

class FakePage : public PageView {
public:
    FakePage(FakeDesktop& desktop, ModelWindow& window, PageView* opener)
        : opener(opener), desktop_(desktop), window_(window.id) {}
    ~FakePage() override {
        if (gone) *gone = true;
    }

    std::string documentOrigin() const override { return origin; }
    uint64_t documentNumber() const override { return documents; }
    void execScript(const std::string& text, const std::string& language) override;
    std::optional<std::string> elementIdAt(int32_t x, int32_t y) override {
        auto it = elements.find({x, y});
        if (it == elements.end()) return std::nullopt;
        return it->second;
    }
    void setEvents(Events e) override { events = std::move(e); }
    void setExternalFactory(ExternalFactory f) override { factory = std::move(f); }
    void navigate(const std::string& url) override { navigations.push_back(url); }
    void reload() override { ++reloads; }
    void setPageStyled(bool s) override { styled = s; }
    std::string elementValue(const std::string& id) override {
        auto it = values.find(id);
        if (it == values.end()) throw ScriptCallError("no element '" + id + "'");
        return it->second;
    }
    platform::browser::Outcome documentObject() override {
        if (!document) return platform::browser::Outcome::fail(-1, "the page has no document");
        return platform::browser::Outcome::of(platform::browser::PageObjectPtr(document));
    }

    // The engine's side: a document loads (new script object), a link is followed.
    std::shared_ptr<platform::browser::ExternalHandler> loadDocument() {
        ++documents;
        external = factory ? factory() : nullptr;
        if (events.documentComplete) events.documentComplete();
        return external;
    }
    bool navigationCancelled(const std::string& url, NavigationKind kind = NavigationKind::LinkClicked) {
        return events.beforeNavigate && events.beforeNavigate(url, kind);
    }
    platform::browser::Outcome call(const std::string& name, std::vector<platform::browser::Value> args = {}) {
        return external->invoke(name, args);
    }

    Events events;
    ExternalFactory factory;
    std::shared_ptr<platform::browser::ExternalHandler> external;
    std::vector<std::string> navigations;
    int reloads = 0;
    std::map<std::pair<int32_t, int32_t>, std::string> elements;
    std::map<std::string, std::string> values;  // element id -> value
    std::shared_ptr<FakePageObject> document = std::make_shared<FakePageObject>();
    std::set<std::string> failingFunctions;  // a call text starting with one of these fails
    bool styled = false;
    std::string origin = "file://";  // empty: a document the host may not reach
    uint64_t documents = 0;           // loaded so far
    PageView* opener;
    std::function<void(const std::string& text)> whileRunning;  // runs inside each script call
    bool* gone = nullptr;                                        // set when the page is freed

private:
    FakeDesktop& desktop_;
    uint64_t window_;
};

// Popup menus: each popup is logged and answered with the Tag the test chose (none: dismissed).
class ScriptedMenus : public PopupMenuPresenter {
public:
    std::optional<int32_t> popup(const PopupMenuModel& menu, platform::ui::ScreenPoint at) override {
        shown.push_back(menu);
        points.push_back(at);
        return choice;
    }
    std::vector<PopupMenuModel> shown;
    std::vector<platform::ui::ScreenPoint> points;
    std::optional<int32_t> choice;
};

// Every text is one 14-pixel line.
class OneLineMeasurer : public TextMeasurer {
public:
    FittingText fit(std::string_view text, const PopupFont&, int32_t, int32_t) const override {
        return {text.size(), 14};
    }
};

class FakeDesktop : public Desktop {
public:
    std::unique_ptr<PageView> createPage(ModelWindow& window, PageView* opener) override {
        auto page = std::make_unique<FakePage>(*this, window, opener);
        pages[window.id] = page.get();
        return page;
    }
    void destroyWindow(const ModelWindow& window) override {
        destroyed.push_back(window.formIdx);
        pages.erase(window.id);
    }
    void trayChanged(const TrayModel& t) override { tray = t; }
    platform::ui::MessageBoxService& messageBoxes() override { return boxes; }
    const platform::ui::ScreenQueries& screen() const override { return screenQueries; }
    void setApplicationTitle(const std::string& t) override { title = t; }
    PopupMenuPresenter& popupMenus() override { return menus; }
    platform::ui::ShellOpen& shell() override { return shellOpen; }
    platform::ui::FileDialogService& fileDialogs() override { return dialogs; }
    ProgressPanelFactory& progressPanels() override { return panels; }
    const TextMeasurer& textMeasurer() const override { return measurer; }
    ToastViewFactory toastViews() override { return {}; }

    FakePage& page(const ModelWindow& window) { return *pages.at(window.id); }

    std::map<uint64_t, FakePage*> pages;
    std::vector<int32_t> destroyed;
    std::vector<ScriptRecord> scripts;
    platform::ui::RecordingMessageBoxService boxes;
    platform::ui::FixedScreenQueries screenQueries;
    TrayModel tray;
    std::string title;
    ScriptedMenus menus;
    platform::ui::RecordingShellOpen shellOpen;
    platform::ui::RecordingFileDialogService dialogs;
    RecordingProgressPanels panels;
    OneLineMeasurer measurer;
};

inline void FakePage::execScript(const std::string& text, const std::string& language) {
    desktop_.scripts.push_back({window_, text, language});
    if (whileRunning) whileRunning(text);
    for (const std::string& fn : failingFunctions)
        if (text.rfind(fn, 0) == 0) throw ScriptCallError("'" + fn + "' is undefined");
}

}  // namespace halvane::testing
