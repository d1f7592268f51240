/*
 * Owns and wires together the host: the main window, 100 child slots, the telephone box,
 * recording, files, data and the two loop timers. Start sets up and shows the main window; Quit
 * stops the timers and asks the loop to end. FreeChild and ReleaseWindow hide and detach a window
 * at once, but they park the window and its page in released_ until no PageWork is held, so
 * nothing is freed under a page call on the stack. The tray and menu handlers hide and restore all
 * windows together, and the ExternalServices methods route a page's FormIdx to its window.
 */
#include "host/windows/halvane_app.h"

#include <glib.h>

#include <iostream>

#include "host/sms/plugin_sms_gateway.h"
#include "host/windows/form_child.h"
#include "host/windows/form_main.h"
#include "host/windows/phone_box_host.h"
#include "host/windows/skin_file.h"
#include "host/windows/start_url.h"
#include "platform/browser/dispatch_adapter.h"

namespace halvane {

namespace {

// Rethrows the error to read its text; anything not derived from std::exception gives "unknown
// error".
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Without a configured database every statement fails as one with no connection.
std::function<std::string()> orNoDatabase(std::function<std::string()> connectionString) {
    if (connectionString) return connectionString;
    return [] { return std::string(); };
}

// Call recording's view of the telephone box.
class BoxLinkSwitch final : public BoxRecordingSwitch {
public:
    explicit BoxLinkSwitch(TelephoneBox& box) : box_(box) {}
    bool BoxAttached() const override { return box_.BoxAttached(); }
    bool SetRecording(bool a, bool b) override { return box_.Commands().SetRecording(a, b); }

private:
    TelephoneBox& box_;
};

}  // namespace

HalvaneApp::HalvaneApp(platform::EventLoop& loop, Desktop& desktop, std::filesystem::path appFolder,
                       StartupConfig config, std::function<std::string()> connectionString,
                       platform::hid::HidSystem* hid)
    : loop_(loop),
      desktop_(desktop),
      appFolder_(std::move(appFolder)),
      config_(std::move(config)),
      sql_(orNoDatabase(connectionString)),
      data_(sql_, loop, orNoDatabase(connectionString)),
      cbTimer_(loop),
      autoHideTimer_(loop) {
    // When the drive table cannot be built, paths_ stays empty: NativePagePath then throws, files
    // get a null mapper, DroppedUrlText returns URLs unchanged and applicationPagePath uses its Z:
    // fallback.
    try {
        paths_.emplace(platform::paths::DriveTable(config_.DriveRoots), appFolder_);
    } catch (const std::exception& e) {
        std::cerr << "halvane: warning: the program folder has no page path: " << e.what() << '\n';
    }
    // Uncaught loop errors go to ReportError; the destructor removes this handler before any
    // member goes.
    loop_.setUncaughtHandler([this](std::exception_ptr error) { ReportError(error); });
    // The order matters: phone_ takes *main_, recording_ takes recordingBox_, and the handlers set
    // on the box below call recording_.
    main_ = std::make_unique<TFormMain>(*this);
    // The box is looked for while the main window is created; a box present now is attached
    // now, its sound device once its arrival is handled.
    phone_ = std::make_unique<PhoneBoxHost>(*this, loop_, hid ? *hid : noHid_, *main_);
    recordingBox_ = std::make_unique<BoxLinkSwitch>(phone_->Box());
    recording_ = std::make_unique<RecordingHost>(
        loop_, Boxes(), kTitle,
        [this](std::string_view page, bool mustExist) { return NativePagePath(page, mustExist); },
        *recordingBox_, [this](std::string_view text) { main_->setStatusText(text); });
    files_ = std::make_unique<FileMethods>(FileEnvironment{
        paths_ ? &*paths_ : nullptr, desktop_.fileDialogs(), desktop_.shell(), desktop_.progressPanels(), loop_,
        appFolder_, [this] { return platform::ui::WindowHandle{main_->Model().id}; }, LocalDateFolder});
    phone_->Box().Link().setDetectBoxAudio([this] { recording_->Calls().DetectBoxAudio(); });
    phone_->setPlayRouteHandler([this] { recording_->Calls().SetPlayRoute(); });
    // The box starts only after its audio and play-route handlers are in place.
    phone_->Box().Start();
    // The script timer stays off until Start.
    cbTimer_.setEnabled(false);
    cbTimer_.setInterval(kScriptTickMs);
    cbTimer_.setOnTimer([this] { ScriptTick(); });
    autoHideTimer_.setInterval(kAutoHideMs);
    autoHideTimer_.setOnTimer([this] { main_->AutoHideTimerTimer(); });
}

HalvaneApp::~HalvaneApp() {
    loop_.setUncaughtHandler(nullptr);
    // Parked windows and pages are freed first. For each live window, onCommit is cleared, then
    // the page is detached before destroyWindow and kept in a local variable until the end of the
    // loop pass.
    released_->clear();
    cbTimer_.setEnabled(false);
    autoHideTimer_.setEnabled(false);
    for (auto& child : children_) {
        if (!child) continue;
        child->Model().onCommit = nullptr;
        std::unique_ptr<PageView> page = child->DetachPage();
        desktop_.destroyWindow(child->Model());
        child.reset();
    }
    main_->Model().onCommit = nullptr;
    std::unique_ptr<PageView> page = main_->DetachPage();
    desktop_.destroyWindow(main_->Model());
}

std::filesystem::path HalvaneApp::NativePagePath(std::string_view pagePath, bool mustExist) const {
    // Throws when the program folder has no page path.
    if (!paths_) throw std::runtime_error("the program folder has no page path");
    return mustExist ? paths_->existingNativePath(pagePath) : paths_->nativePath(pagePath);
}

SmsSettings HalvaneApp::ReadSmsSettings() const {
    std::filesystem::path library = ReadKey(appFolder_, "Sms", "Library", "");
    // A relative library path is taken from the program folder; an empty one stays empty.
    if (!library.empty() && library.is_relative()) library = appFolder_ / library;
    return {std::make_shared<PluginSmsGateway>(library), ReadKey(appFolder_, "Sms", "ProxyHost", kDefaultSmsProxyHost)};
}

void HalvaneApp::Start() {
    // Order of steps: the timer, the title, the settings, the skin, then the page is attached and
    // navigated, the window is shown, and the box is queried last.
    cbTimer_.setEnabled(true);
    desktop_.setApplicationTitle(kTitle);
    main_->SetUpWindow(config_.AppConfig);
    if (!config_.AppConfig.SKIN.empty()) {
        main_->Model().skinFile = SkinFile(appFolder_, config_.AppConfig.SKIN).string();
        main_->Model().skinActive = true;
    }
    main_->AttachPage(desktop_.createPage(main_->Model(), nullptr));
    if (PageView* page = main_->Page()) {
        page->setPageStyled(true);
        page->navigate(StartPageUrl());
    }
    main_->Show();
    // The shown window asks the box for its state (its model and clock come back).
    phone_->boxCommands().QueryBox();
}

std::string HalvaneApp::StartPageUrl() const {
    return StartUrl(config_.AppConfig.PATH, config_.AppConfig.PAGE, appFolder_);
}

void HalvaneApp::Quit() {
    // A second call does nothing. quitting_ also stops new children from opening and error boxes
    // from showing.
    if (quitting_) return;
    quitting_ = true;
    cbTimer_.setEnabled(false);
    autoHideTimer_.setEnabled(false);
    loop_.requestQuit();
}

TFormChild* HalvaneApp::ChildForm(int32_t slot) const {
    // Out of range, -1 included, gives null; WindowOf handles the main window.
    if (slot < 0 || slot >= kChildSlots) return nullptr;
    return children_[slot].get();
}

BrowserWindow* HalvaneApp::WindowOf(int32_t formIdx) const {
    if (formIdx == -1) return main_.get();
    return ChildForm(formIdx);
}

int32_t HalvaneApp::OpenNewWindowChild(int32_t parentFormIdx, PageView* opener) {
    if (quitting_) return -1;
    int32_t slot = 0;
    while (slot < kChildSlots && children_[slot]) ++slot;
    if (slot == kChildSlots) return -1;
    children_[slot] = std::make_unique<TFormChild>(*this, slot);
    TFormChild& child = *children_[slot];
    child.ParentFormIdx = parentFormIdx;
    // The page is attached before SetUpForWindowOpen, which sizes its browser and commits the
    // model.
    child.AttachPage(desktop_.createPage(child.Model(), opener));
    child.SetUpForWindowOpen(parentFormIdx);
    return slot;
}

void HalvaneApp::CloseChildrenOf(int32_t formIdx) {
    for (int32_t slot = 0; slot < kChildSlots; ++slot) {
        TFormChild* child = children_[slot].get();
        // Depth first: grandchildren are closed before their parent. Since closing can free slots,
        // the child gets its request only if its slot still holds it.
        if (!child || child->ParentFormIdx != formIdx) continue;
        CloseChildrenOf(slot);
        if (TFormChild* still = ChildForm(slot); still == child) child->RequestClose();
    }
}

void HalvaneApp::FreeChild(int32_t slot) {
    // The slot is emptied before the loop, so a chain of ParentFormIdx that leads back to this
    // slot ends at the null check.
    std::unique_ptr<TFormChild> child = std::move(children_[slot]);
    if (!child) return;
    // Windows it owns go with it, without their close handlers.
    for (int32_t other = 0; other < kChildSlots; ++other) {
        // Descendants are freed directly, without RequestClose, so no question is asked and no
        // callback runs.
        if (children_[other] && children_[other]->ParentFormIdx == slot) FreeChild(other);
    }
    ReleaseWindow(std::move(child));
}

void HalvaneApp::ReleaseWindow(std::unique_ptr<BrowserWindow> window) {
    // The hide is committed while onCommit is still set; then the model is cut off and the desktop
    // window destroyed.
    window->Model().visible = false;
    window->Model().commit();
    window->Model().onCommit = nullptr;
    std::shared_ptr<PageView> page = window->DetachPage();
    desktop_.destroyWindow(window->Model());
    // The page may have a handler on the stack (its own call closed the window).
    released_->push_back(std::move(page));
    released_->push_back(std::shared_ptr<BrowserWindow>(std::move(window)));
    // While page work is under way, the last PageWork's destructor does the scheduling instead.
    if (pageWork_ == 0) ScheduleRelease();
}

void HalvaneApp::ScheduleRelease() {
    std::weak_ptr<std::vector<std::shared_ptr<void>>> weak = released_;
    // The weak pointer lets a task that runs after the app is gone do nothing, and one that runs
    // during page work waits for the next schedule.
    Post([this, weak] {
        auto released = weak.lock();
        if (!released || pageWork_ != 0) return;  // the end of that work schedules it again
        // Swapping first leaves released_ empty while the parked objects are destroyed at the end
        // of the task, so windows released by their destructors are parked anew.
        std::vector<std::shared_ptr<void>> freeing;
        freeing.swap(*released);
    });
}

HalvaneApp::PageWork::~PageWork() {
    // The last PageWork to end schedules the release when anything is parked.
    if (--app_.pageWork_ == 0 && !app_.released_->empty()) app_.ScheduleRelease();
}

namespace {

// Counts the page's calls as page work while they run.
class CountedExternal final : public platform::browser::ExternalHandler {
public:
    CountedExternal(HalvaneApp& app, std::shared_ptr<platform::browser::ExternalHandler> inner)
        : app_(app), inner_(std::move(inner)) {}
    platform::browser::Outcome invoke(const std::string& name, const std::vector<platform::browser::Value>& args) override {
        // Held for the whole inner call, so a window the call closes is not freed until it
        // returns.
        HalvaneApp::PageWork work(app_);
        return inner_->invoke(name, args);
    }

private:
    HalvaneApp& app_;
    std::shared_ptr<platform::browser::ExternalHandler> inner_;
};

}  // namespace

void HalvaneApp::TrayLeftDown() {
    // Clicks count only while the tray icon is animating. The callback runs in the window its
    // FormIdx names; if that window is gone, nothing runs.
    if (!tray_.animating) return;
    const TCALLBACK& entry = main_->Callbacks()[kOnTrayIconClick];
    if (entry.CallBackFunction.empty()) return;
    BrowserWindow* target = WindowOf(entry.FormIdx);
    if (!target) return;
    target->CallbackCall(main_->Callbacks().RegisteredBy(kOnTrayIconClick), TrayIconClickCall(entry), entry.ScriptType);
}

void HalvaneApp::TrayDoubleClick() { RestoreApplication(); }

void HalvaneApp::MenuMax() {
    RestoreApplication();
    ModelWindow& m = main_->Model();
    // WINDOWSTATE 2 leaves the state as it is, but the model is still committed.
    if (config_.AppConfig.WINDOWSTATE == 0) m.state = WindowState::Normal;
    if (config_.AppConfig.WINDOWSTATE == 1) m.state = WindowState::Maximized;
    m.commit();
}

void HalvaneApp::MenuMin() { HideApplication(); }

void HalvaneApp::MenuExit() {
    main_->ExitMenuTag = 1;
    main_->RequestClose();
}

void HalvaneApp::HideApplication() {
    auto hide = [](BrowserWindow& w) {
        // Only visible windows are marked hiddenInTray, so a restore shows again only the windows
        // that this call hid.
        if (!w.Model().visible) return;
        w.Model().visible = false;
        w.Model().hiddenInTray = true;
        w.Model().commit();
    };
    hide(*main_);
    for (auto& child : children_)
        if (child) hide(*child);
    tray_.shownForHiddenApp = true;
    desktop_.trayChanged(tray_);
}

void HalvaneApp::RestoreApplication() {
    auto show = [](BrowserWindow& w) {
        if (!w.Model().hiddenInTray) return;
        w.Model().hiddenInTray = false;
        w.Model().visible = true;
        w.Model().commit();
    };
    show(*main_);
    for (auto& child : children_)
        if (child) show(*child);
    // The tray is told only when a hide had shown it; TrayRestoredApp then brings an auto-hidden
    // main window down.
    if (tray_.shownForHiddenApp) {
        tray_.shownForHiddenApp = false;
        desktop_.trayChanged(tray_);
    }
    main_->TrayRestoredApp();
}

void HalvaneApp::ReportError(std::exception_ptr error) {
    std::string text = messageOf(error);
    std::cerr << "halvane: " << text << '\n';
    // Every error is written to stderr. The box is skipped while one is already open, or while
    // quitting.
    if (errorBoxOpen_ || quitting_) return;
    errorBoxOpen_ = true;
    Boxes().messageBox(platform::ui::WindowHandle{main_->Model().id}, text, kTitle,
                       platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    errorBoxOpen_ = false;
}

std::shared_ptr<platform::browser::ExternalHandler> HalvaneApp::MakeExternal(int32_t formIdx) {
    // The script object is wrapped as a dispatch object over the shared marshaller, then counted
    // as page work.
    com::ComPtr<TMyExternal> object = TMyExternal::create(*this, formIdx);
    return std::make_shared<CountedExternal>(
        *this, platform::browser::makeDispatchExternal(
                   com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(object.get())), marshaller_));
}

std::string HalvaneApp::DroppedUrlText(const std::string& url) const {
    // Only URLs starting with "file:" are converted; when the URI cannot be read or the path has
    // no page path, the URL is returned as it is.
    if (url.rfind("file:", 0) != 0 || !paths_) return url;
    std::unique_ptr<gchar, decltype(&g_free)> file(g_filename_from_uri(url.c_str(), nullptr, nullptr), g_free);
    if (!file) return url;
    try {
        return paths_->pagePath(file.get());
    } catch (const std::exception&) {
        return url;
    }
}

std::string HalvaneApp::applicationPagePath() const {
    if (paths_) return paths_->appPath();
    std::string text = appFolder_.string();
    // Fallback without a drive table: slashes become backslashes, a trailing one is added and Z:
    // goes in front, so /opt/app gives Z:\opt\app\.
    for (char& c : text)
        if (c == '/') c = '\\';
    // Pages append file names to it directly.
    if (text.empty() || text.back() != '\\') text += '\\';
    return "Z:" + text;
}

void HalvaneApp::regCallBack(int32_t formIdx, std::string_view event, std::string_view function,
                             std::string_view language) {
    // An unknown window is ignored here, while execScript throws for one.
    BrowserWindow* w = WindowOf(formIdx);
    if (!w) return;
    // The calling document is the one the page shows: calls come only from it.
    w->Callbacks().Register(event, function, language, w->Page() ? w->Page()->documentOrigin() : std::string());
}

void HalvaneApp::clearRegEvent(int32_t formIdx, std::string_view event) {
    if (BrowserWindow* w = WindowOf(formIdx)) w->Callbacks().Clear(event);
}

void HalvaneApp::setDragFile(int32_t formIdx, int32_t isDragFile) {
    if (BrowserWindow* w = WindowOf(formIdx)) w->SetDragFile(isDragFile);
}

void HalvaneApp::execScript(int32_t formIdx, std::string_view text, std::string_view language) {
    BrowserWindow* w = WindowOf(formIdx);
    if (!w) throw ScriptCallError("no window " + std::to_string(formIdx));
    w->ScriptCall(std::string(text), std::string(language));
}

void HalvaneApp::StoreAreaCode(std::string_view code) {
    // The code is kept in memory first, so it stays changed even if the write throws.
    config_.AppConfig.AREACODE = code;
    WriteConfig(appFolder_, config_.AppConfig);
}

TelephoneService& HalvaneApp::telephone() { return *phone_; }

void HalvaneApp::ScriptTick() {
    // The timers find each page through its FormIdx; a window that is gone gives null.
    timers_.Tick([this](int32_t formIdx) -> ScriptPage* {
        BrowserWindow* w = WindowOf(formIdx);
        return w ? w->Page() : nullptr;
    });
}

}  // namespace halvane
