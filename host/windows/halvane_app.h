// The running host: the main window, the child-window table, the script timers and
// their tick, the auto-hide timer, the tray, error reporting, and the services the
// script object reaches the windows through.
#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "host/config/config.h"
#include "host/database/data_methods.h"
#include "host/database/sql_helper.h"
#include "host/database/timer_actions.h"
#include "host/external/my_external.h"
#include "host/notifier/notifier.h"
#include "host/recording/recording_host.h"
#include "host/script/script_timers.h"
#include "host/windows/desktop.h"
#include "host/windows/form3.h"
#include "platform/browser/dispatch_adapter.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/loop_timer.h"
#include "platform/hid/hid_system.h"
#include "platform/paths/page_path_mapper.h"

namespace halvane {

class BrowserWindow;
class TFormMain;
class TFormChild;
class PhoneBoxHost;

class HalvaneApp final : public ExternalServices {
public:
    static constexpr const char* kTitle = "Marlo话务秘书";
    static constexpr int32_t kChildSlots = 100;
    static constexpr uint32_t kScriptTickMs = 1000;
    static constexpr uint32_t kAutoHideMs = 100;

    // appFolder: the program folder (config.ini, web pages, skins). connectionString gives
    // the database's connection string (the same text readConnectionString hands to pages).
    // hid: where the telephone box is looked for (none: the host runs without one).
    HalvaneApp(platform::EventLoop& loop, Desktop& desktop, std::filesystem::path appFolder, StartupConfig config,
               std::function<std::string()> connectionString = {}, platform::hid::HidSystem* hid = nullptr);
    ~HalvaneApp() override;
    HalvaneApp(const HalvaneApp&) = delete;
    HalvaneApp& operator=(const HalvaneApp&) = delete;

    // Start-up: the main window set up from the settings, its start page, shown.
    void Start();
    // Ends the program: every window goes, the loop is asked to quit.
    void Quit();
    bool Quitting() const { return quitting_; }

    TFormMain& FormMain() { return *main_; }
    TFormChild* ChildForm(int32_t slot) const;
    // -1: the main window; 0..99: that child slot; else or empty: null.
    BrowserWindow* WindowOf(int32_t formIdx) const;
    const TCONFIG& Config() const { return config_.AppConfig; }
    const std::filesystem::path& AppFolder() const { return appFolder_; }
    std::string StartPageUrl() const;
    ScriptTimers& Timers() { return timers_; }
    TrayModel& Tray() { return tray_; }
    SqlHelper& Sql() { return sql_; }
    TForm3& Form3() { return form3_; }
    Notifier& Notifications();
    PhoneBoxHost& PhoneBox() { return *phone_; }
    // [USERINFO] AREACODE, kept and written to config.ini; throws when it cannot be written.
    void StoreAreaCode(std::string_view code);
    bool ApplicationSetDone = false;

    // A child for a page's new window, parented to window parentFormIdx; its slot or -1.
    int32_t OpenNewWindowChild(int32_t parentFormIdx, PageView* opener);
    // Closes every child opened by window formIdx, deepest first, in slot order.
    void CloseChildrenOf(int32_t formIdx);
    // Frees the child of this slot now and, with it, the children it owns.
    void FreeChild(int32_t slot);

    // Tray and its menu (from the desktop).
    void TrayLeftDown();
    void TrayDoubleClick();
    void MenuMax();
    void MenuMin();
    void MenuExit();
    void HideApplication();
    void RestoreApplication();

    // Where uncaught errors go: stderr and one message box at a time.
    void ReportError(std::exception_ptr error);
    void Post(std::function<void()> task) { loop_.post(std::move(task)); }
    uint64_t NextWindowId() { return ++lastWindowId_; }
    std::shared_ptr<platform::browser::ExternalHandler> MakeExternal(int32_t formIdx);

    // Held while the host runs script in a page or serves a page's call: released
    // windows and pages are freed only when none is held, so no page goes while any of
    // its frames may still be on the stack.
    class PageWork {
    public:
        explicit PageWork(HalvaneApp& app) : app_(app) { ++app_.pageWork_; }
        ~PageWork();
        PageWork(const PageWork&) = delete;
        PageWork& operator=(const PageWork&) = delete;

    private:
        HalvaneApp& app_;
    };
    // The URL text OnDropFiles receives: file URLs become page paths ("C:\a\b.txt").
    std::string DroppedUrlText(const std::string& url) const;

    platform::ui::MessageBoxService& Boxes() { return desktop_.messageBoxes(); }
    const platform::ui::ScreenQueries& Screen() const { return desktop_.screen(); }

    // ExternalServices
    std::string applicationPagePath() const override;
    platform::ui::ScreenSize screenSize() const override { return Screen().screenSize(); }
    void regCallBack(int32_t formIdx, std::string_view event, std::string_view function,
                     std::string_view language) override;
    void clearRegEvent(int32_t formIdx, std::string_view event) override;
    void setDragFile(int32_t formIdx, int32_t isDragFile) override;
    void execScript(int32_t formIdx, std::string_view text, std::string_view language) override;
    DataMethods& data() override { return data_; }
    CallRecordingService& recording() override { return *recording_; }
    // The box's sound device, mixer routes and recorder.
    RecordingHost& Recording() { return *recording_; }
    FileMethods& files() override { return *files_; }
    ExcelMethods& excel() override { return excel_; }
    SmsMethods& sms() override { return sms_; }
    NumberImportMethods& numberImport() override { return numberImport_; }
    int32_t showMessageBox(int32_t formIdx, std::string_view text, std::string_view caption, int8_t button,
                           int8_t icon, int8_t defaultButton) override;
    com::Variant newChildForm(int32_t formIdx, ChildFormRequest request) override;
    void closeForm(int32_t formIdx) override;
    void setFormPosition(int32_t formIdx, int32_t posX, int32_t posY, int32_t width, int32_t height) override;
    void setFormResult(int32_t formIdx, const com::VARIANT& value) override;
    void setFormCloseQueryText(int32_t formIdx, std::string_view text) override;
    void flashWindow(int32_t formIdx) override;
    bool setFormSkin(std::string_view skinName) override;
    void setApplication(std::string_view title, int8_t trayIcon, int8_t minOnClose, int8_t sizeable) override;
    com::Variant documentObject(int32_t formIdx) override;
    void regCBTimer(int32_t formIdx, int32_t idx, int32_t interSec, std::string_view cbFun) override;
    void showBalloonHint(std::string_view text1, std::string_view text2, std::string_view text3, int32_t timeOutSec,
                         int32_t type, int32_t param) override;
    void showPopupMenu(int32_t formIdx, PopupMenuTexts texts, platform::ui::ScreenPoint at) override;
    void flashTrayIcon(bool on, const TCALLBACK& click) override;
    void openIE(std::string_view url) override;
    TelephoneService& telephone() override;

private:
    // The window a page's own FormIdx names: below 0 the main window, else that child.
    BrowserWindow& CallingWindow(int32_t formIdx) const;
    void ScriptTick();
    void ReleaseWindow(std::unique_ptr<BrowserWindow> window);
    // Frees the released windows and pages later, once no page work is under way.
    void ScheduleRelease();
    // A page's path as a native one, through the drive table when the program has one.
    std::filesystem::path NativePagePath(std::string_view pagePath, bool mustExist) const;
    // [Sms] Library and ProxyHost, read anew for each run.
    SmsSettings ReadSmsSettings() const;

    platform::EventLoop& loop_;
    Desktop& desktop_;
    std::filesystem::path appFolder_;
    StartupConfig config_;
    std::optional<platform::paths::PagePathMapper> paths_;
    // One for all pages, so the same host object keeps one proxy.
    std::shared_ptr<platform::browser::DispatchMarshaller> marshaller_ =
        std::make_shared<platform::browser::DispatchMarshaller>();
    uint64_t lastWindowId_ = 0;
    std::unique_ptr<TFormMain> main_;
    platform::hid::AbsentHidSystem noHid_;
    std::unique_ptr<PhoneBoxHost> phone_;
    std::array<std::unique_ptr<TFormChild>, kChildSlots> children_;
    ScriptTimers timers_;
    TrayModel tray_;
    SqlHelper sql_;
    DataMethods data_;
    std::unique_ptr<FileMethods> files_;
    TTimerCB timerCB_{sql_};
    ExcelMethods excel_{loop_, sql_, desktop_.messageBoxes(), desktop_.fileDialogs(),
                        [this](std::string_view path, bool mustExist) { return NativePagePath(path, mustExist); }};
    SmsMethods sms_{loop_, sql_, [this] { return ReadSmsSettings(); }};
    NumberImportMethods numberImport_{loop_, sql_, [this](std::string_view path) { return NativePagePath(path, true); }};
    TForm3 form3_{sql_};
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<BoxRecordingSwitch> recordingBox_;
    std::unique_ptr<RecordingHost> recording_;
    platform::LoopTimer cbTimer_;
    platform::LoopTimer autoHideTimer_;
    bool quitting_ = false;
    bool errorBoxOpen_ = false;
    int32_t pageWork_ = 0;
    // Released windows and their pages waiting to be freed; posted work holds it weakly.
    std::shared_ptr<std::vector<std::shared_ptr<void>>> released_ =
        std::make_shared<std::vector<std::shared_ptr<void>>>();
};

}  // namespace halvane
