// Window services for the script object's tests: each call is logged as a line, answers
// come from fields the test sets, and the data methods run on a database the test names.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/external/external_services.h"
#include "host/external/tests/fake_telephone.h"
#include "host/ftp/doubles/recording_progress_panel.h"
#include "host/sms/plugin_sms_gateway.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/ui/doubles/recording_file_dialogs.h"
#include "platform/ui/doubles/recording_message_box.h"
#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane::testing {

// Call recording for the script object's tests: logs the paths it is given.
class StubRecording : public CallRecordingService {
public:
    // Returns a fixed name on every call, so a test can expect that exact text wherever a
    // recording name shows up.
    std::string newRecordingName() override { return "06E_7DA0C0C0A0B0C000_0"; }
    // Records the path before it can throw, so a start that fails because of `failStart` still
    // appears in `started`.
    void startCallRecording(std::string_view pagePath) override {
        started.emplace_back(pagePath);
        if (failStart) throw std::runtime_error("the telephone box's sound device is not connected");
    }
    // Stopping does nothing except answer `stopResult`, which a test sets to make the script
    // object see a failed stop.
    bool stopCallRecording() override { return stopResult; }

    // Page paths in the order they were passed to `startCallRecording`, including any start that
    // then threw.
    std::vector<std::string> started;
    bool failStart = false;
    bool stopResult = true;
};

// Implements every window service for the tests. Each call that matters is added to `log` as one
// line in a fixed format. Answers come from `boxAnswer` and `childResult`, and the data, file,
// Excel, SMS and number-import method objects run over members declared below. Callback, drag and
// script calls do nothing and log nothing, so they never appear in an expected log.
class StubServices : public ExternalServices {
public:
    // The page path and screen size are constants, so a test can predict anything built from them.
    std::string applicationPagePath() const override { return "Z:\\app\\"; }
    platform::ui::ScreenSize screenSize() const override { return {1024, 768}; }
    void regCallBack(int32_t, std::string_view, std::string_view, std::string_view) override {}
    void clearRegEvent(int32_t, std::string_view) override {}
    void setDragFile(int32_t, int32_t) override {}
    void execScript(int32_t, std::string_view, std::string_view) override {}

    DataMethods& data() override { return dataMethods; }
    CallRecordingService& recording() override { return recordingService; }
    FileMethods& files() override { return fileMethods; }
    ExcelMethods& excel() override { return excelMethods; }
    SmsMethods& sms() override { return smsMethods; }
    NumberImportMethods& numberImport() override { return numberImportMethods; }
    // Logs as "box <form> <text>|<caption> <b>,<i>,<d>". For example, form -1 with text "hi", an
    // empty caption and 0,4,0 gives "box -1 hi| 0,4,0". The call then answers `boxAnswer`.
    int32_t showMessageBox(int32_t formIdx, std::string_view text, std::string_view caption, int8_t b, int8_t i,
                           int8_t d) override {
        add("box " + std::to_string(formIdx) + " " + std::string(text) + "|" + std::string(caption) + " " +
            std::to_string(b) + "," + std::to_string(i) + "," + std::to_string(d));
        return boxAnswer;
    }
    // Only the form index, ID string, URL and form mode are logged; the other request fields are
    // ignored.
    com::Variant newChildForm(int32_t formIdx, ChildFormRequest r) override {
        add("child " + std::to_string(formIdx) + " " + r.IDString + " " + r.URL + " mode " +
            std::to_string(r.FormMode));
        return childResult;
    }
    void closeForm(int32_t formIdx) override { add("close " + std::to_string(formIdx)); }
    void setFormPosition(int32_t formIdx, int32_t x, int32_t y, int32_t w, int32_t h) override {
        add("position " + std::to_string(formIdx) + " " + std::to_string(x) + "," + std::to_string(y) + "," +
            std::to_string(w) + "," + std::to_string(h));
    }
    void setFormResult(int32_t formIdx, const com::VARIANT& value) override {
        add("result " + std::to_string(formIdx) + " vt " + std::to_string(value.vt));
    }
    void setFormCloseQueryText(int32_t formIdx, std::string_view text) override {
        add("query " + std::to_string(formIdx) + " " + std::string(text));
    }
    void flashWindow(int32_t formIdx) override { add("flash " + std::to_string(formIdx)); }
    // The name is logged before it is checked. A name containing '/' fails, so "a/b" logs "skin
    // a/b" and answers false, while "blue" answers true.
    bool setFormSkin(std::string_view name) override {
        add("skin " + std::string(name));
        return name.find('/') == std::string_view::npos;
    }
    void setApplication(std::string_view title, int8_t tray, int8_t minOnClose, int8_t sizeable) override {
        // The three flags are joined without spaces, so tray 1, minOnClose 0 and sizeable 1 log as
        // "101".
        add("application " + std::string(title) + " " + std::to_string(tray) + std::to_string(minOnClose) +
            std::to_string(sizeable));
    }
    com::Variant documentObject(int32_t formIdx) override {
        add("document " + std::to_string(formIdx));
        // Form 9 logs first and then throws, so a test can see both that the call was made and how
        // its error is handled; every other form gets a null variant.
        if (formIdx == 9) throw std::runtime_error("the page did not answer");
        return com::Variant(com::Null);
    }
    void regCBTimer(int32_t formIdx, int32_t idx, int32_t interSec, std::string_view fn) override {
        add("timer " + std::to_string(formIdx) + " " + std::to_string(idx) + " " + std::to_string(interSec) + " " +
            std::string(fn));
    }
    // Only the three texts and `t` are logged; the last two numbers are dropped.
    void showBalloonHint(std::string_view a, std::string_view b, std::string_view c, int32_t t, int32_t, int32_t) override {
        add("hint " + std::string(a) + "|" + std::string(b) + "|" + std::string(c) + " " + std::to_string(t));
    }
    void showPopupMenu(int32_t formIdx, PopupMenuTexts texts, platform::ui::ScreenPoint at) override {
        add("menu " + std::to_string(formIdx) + " " + std::to_string(texts.Count) + " " + texts.Caption + " at " +
            std::to_string(at.x) + "," + std::to_string(at.y));
    }
    // Logs the on/off state followed by the callback's form, type, id and sixth parameter, for
    // example "tray on 3 1 7 x".
    void flashTrayIcon(bool on, const TCALLBACK& c) override {
        add(std::string("tray ") + (on ? "on " : "off ") + std::to_string(c.FormIdx) + " " + std::to_string(c.nType) +
            " " + std::to_string(c.nId) + " " + c.sParam6);
    }
    // `openIE` only logs the URL and opens nothing.
    void openIE(std::string_view url) override { add("open " + std::string(url)); }
    // Tests reach the fake phone through this accessor, and a derived class can override it to
    // supply a real one.
    TelephoneService& telephone() override { return phone; }

    // Takes the line by value and moves it in, so the caller's temporary is not copied.
    void add(std::string line) { log.push_back(std::move(line)); }

    std::vector<std::string> log;
    // Default answer of `showMessageBox`, used when a test does not set its own.
    int32_t boxAnswer = 6;
    com::Variant childResult{com::Null};
    // One fake loop is shared by every method object below. It is declared before them, so it is
    // constructed first and destroyed last.
    platform::FakeEventLoop loop;
    FakeTelephone phone;
    // No database file: every statement fails.
    SqlHelper sql{[] { return std::string("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/x.mdb;"); }};
    // Builds on `sql` and `loop`, which are declared above it, so both already exist when this
    // member is constructed.
    DataMethods dataMethods{sql, loop, [] { return std::string("the string"); }};
    StubRecording recordingService;
    // No page paths: every member that needs one fails.
    platform::ui::RecordingFileDialogService dialogs;
    platform::ui::RecordingShellOpen shell;
    RecordingProgressPanels panels;
    // With a null page path mapper, every `paths()` call in `FileMethods` throws. The main window
    // is handle 1, and `today` is fixed, so no test depends on the clock.
    FileMethods fileMethods{FileEnvironment{nullptr, dialogs, shell, panels, loop, "/nonexistent",
                                            [] { return platform::ui::WindowHandle{1}; }, [] { return "20240105"; }}};
    platform::ui::RecordingMessageBoxService boxes;
    ExcelMethods excelMethods{loop, sql, boxes, dialogs,
                              [](std::string_view p, bool) { return std::filesystem::path(std::string(p)); }};
    // Every SMS settings request returns a fresh plugin gateway built from an empty name.
    SmsMethods smsMethods{loop, sql, [] { return SmsSettings{std::make_shared<PluginSmsGateway>(""), ""}; }};
    NumberImportMethods numberImportMethods{loop, sql,
                                            [](std::string_view p) { return std::filesystem::path(std::string(p)); }};
};

}  // namespace halvane::testing
