/*
 * Keeps one GTK toplevel for each model window and carries changes both ways. nativeFor builds the
 * toplevel when the window's first page is created and sets the model's onCommit to apply, which
 * pushes caption, frame style, geometry, visibility, modality and state to the toolkit. The
 * DesktopSignals handlers go the other way: they write moves and state changes into the model, or
 * call the form's resize, activate or close. While apply runs, the applying flag makes those
 * handlers ignore the events apply itself causes. A modal window makes the other windows
 * insensitive through a per-window count, so overlapping modals release them in any order.
 */
#include "host/gtk/gtk_desktop.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "host/gtk/gtk_page.h"
#include "host/gtk/gtk_toast_view.h"
#include "host/windows/form_child.h"
#include "host/windows/form_main.h"
#include "host/windows/halvane_app.h"

namespace halvane {

namespace {

// Height in pixels requested for the main window's status bar.
constexpr int kStatusBarHeight = 29;

}  // namespace

// Toolkit side of one model window, owned by windows_ and keyed by the model's id; every signal
// handler gets a raw pointer to it as data, so destroyWindow disconnects them before freeing it.
struct GtkDesktop::NativeWindow {
    GtkDesktop* desktop = nullptr;
    uint64_t id = 0;
    int32_t formIdx = -1;
    GtkWidget* window = nullptr;
    GtkWidget* content = nullptr;  // holds the browser
    GtkWidget* overlay = nullptr;  // the main window's: transfer panels over the page
    GtkWidget* view = nullptr;
    GtkWidget* status = nullptr;  // the main window's status line
    // True only while apply runs, so configure and state events caused by apply are not written
    // back into the model.
    bool applying = false;
    bool shown = false;
    // Last state pushed to or reported by the toolkit; apply touches maximize and iconify only
    // when the model differs from it.
    WindowState appliedState = WindowState::Normal;
    int32_t blockedBy = 0;             // modal windows shown while this one was there
    std::vector<uint64_t> blocking;    // a modal window: the windows it blocks (by id)
    bool modalUp = false;
};

// Static GTK signal handlers; friendship gives them app_, modelOf and apply.
struct DesktopSignals {
    // Returning TRUE stops GTK's default destroy, so the form alone decides through RequestClose;
    // with no app attached the window simply refuses to close.
    static gboolean deleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
        auto* native = static_cast<GtkDesktop::NativeWindow*>(data);
        HalvaneApp* app = native->desktop->app_;
        if (!app) return TRUE;
        const int32_t formIdx = native->formIdx;
        const uint64_t id = native->id;
        // Closing may free this very window: run it once the handler has returned.
        app->Post([app, formIdx, id] {
            // By the time the post runs, the form may be gone or its index reused by another
            // window; the id check turns the close into a no-op then.
            BrowserWindow* w = app->WindowOf(formIdx);
            if (!w || w->Model().id != id) return;
            // A negative formIdx marks the main window.
            if (formIdx < 0)
                app->FormMain().RequestClose();
            else
                app->ChildForm(formIdx)->RequestClose();
        });
        return TRUE;
    }

    // Frame extents include the decorations, which matches the model's outer sizes; position goes
    // straight into the model, while a size change goes through FormResize so the form lays itself
    // out.
    static gboolean configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
        auto* native = static_cast<GtkDesktop::NativeWindow*>(data);
        ModelWindow* model = native->desktop->modelOf(*native);
        // Events while apply runs, while hidden, or for a window the app no longer has are
        // ignored.
        if (!model || native->applying || !gtk_widget_get_visible(widget)) return FALSE;
        GdkWindow* gdk = gtk_widget_get_window(widget);
        if (!gdk) return FALSE;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        model->left = frame.x;
        model->top = frame.y;
        // A pure move, e.g. frame 800x600 at a new place with model 800x600, stops here after
        // updating left and top.
        if (frame.width == model->width && frame.height == model->height) return FALSE;
        HalvaneApp* app = native->desktop->app_;
        if (native->formIdx < 0)
            app->FormMain().FormResize(frame.width, frame.height);
        else if (TFormChild* child = app->ChildForm(native->formIdx))
            child->FormResize(frame.width, frame.height);
        return FALSE;
    }

    // Iconified wins when both bits are set; appliedState is updated too, so the next apply does
    // not push back the state the user just chose.
    static gboolean state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* native = static_cast<GtkDesktop::NativeWindow*>(data);
        ModelWindow* model = native->desktop->modelOf(*native);
        if (!model || native->applying) return FALSE;
        GdkWindowState s = event->new_window_state;
        model->state = (s & GDK_WINDOW_STATE_ICONIFIED)   ? WindowState::Minimized
                       : (s & GDK_WINDOW_STATE_MAXIMIZED) ? WindowState::Maximized
                                                          : WindowState::Normal;
        native->appliedState = model->state;
        return FALSE;
    }

    // Only child forms get FormActivate; the main window has no handler here, and the id check
    // skips a stale index.
    static gboolean focusIn(GtkWidget*, GdkEvent*, gpointer data) {
        auto* native = static_cast<GtkDesktop::NativeWindow*>(data);
        HalvaneApp* app = native->desktop->app_;
        if (app && native->formIdx >= 0) {
            if (TFormChild* child = app->ChildForm(native->formIdx); child && child->Model().id == native->id)
                child->FormActivate();
        }
        return FALSE;
    }

    // Connected after the default handler so the GdkWindow exists; applying again lets
    // gdk_window_set_functions, skipped before realize, take effect.
    static void realize(GtkWidget*, gpointer data) {
        auto* native = static_cast<GtkDesktop::NativeWindow*>(data);
        if (ModelWindow* model = native->desktop->modelOf(*native)) native->desktop->apply(*native, *model);
    }
};

// Message boxes and file dialogs find the owner's toplevel by handle id, null for an unknown id;
// progress panels go to the first window in id order with an overlay, and only main windows get
// one.
GtkDesktop::GtkDesktop(platform::browser::BrowserContext& context, platform::EventLoop& loop)
    : context_(context),
      boxes_([this](platform::ui::WindowHandle owner) -> GtkWindow* {
          auto it = windows_.find(owner.id);
          return it == windows_.end() ? nullptr : GTK_WINDOW(it->second->window);
      }),
      dialogs_([this](platform::ui::WindowHandle owner) -> GtkWindow* {
          auto it = windows_.find(owner.id);
          return it == windows_.end() ? nullptr : GTK_WINDOW(it->second->window);
      }),
      panels_([this]() -> GtkOverlay* {
          for (auto& [id, native] : windows_)
              if (native->overlay) return GTK_OVERLAY(native->overlay);
          return nullptr;
      }),
      menus_(loop) {}

ToastViewFactory GtkDesktop::toastViews() { return GtkToastView::Factory(); }

// Destroys every toplevel still in windows_.
GtkDesktop::~GtkDesktop() {
    for (auto& [id, native] : windows_) gtk_widget_destroy(native->window);
}

// Must come before any tray or window event, since the handlers read app_; each tray action is
// posted to the app rather than run inside the tray's callback.
void GtkDesktop::attach(HalvaneApp& app) {
    app_ = &app;
    tray_.setHandlers({
        [this] { app_->Post([this] { app_->TrayLeftDown(); }); },
        [this] { app_->Post([this] { app_->TrayDoubleClick(); }); },
        [this] { app_->Post([this] { app_->MenuMax(); }); },
        [this] { app_->Post([this] { app_->MenuMin(); }); },
        [this] { app_->Post([this] { app_->MenuExit(); }); },
    });
}

// An unset application name reads back as the program name, so equality means no title has been
// set yet.
void GtkDesktop::setApplicationTitle(const std::string& title) {
    // GLib takes the name once per process; later hosts in the same process keep it.
    if (g_strcmp0(g_get_application_name(), g_get_prgname()) == 0) g_set_application_name(title.c_str());
}

// Null when no app is attached, or when the form at formIdx is gone or is now a different window
// (id mismatch).
ModelWindow* GtkDesktop::modelOf(const NativeWindow& native) const {
    if (!app_) return nullptr;
    BrowserWindow* w = app_->WindowOf(native.formIdx);
    return w && w->Model().id == native.id ? &w->Model() : nullptr;
}

// Returns the existing toplevel for the model's id or builds one: a vertical box with the content
// box, wrapped in an overlay with a status bar packed at the end for the main window.
GtkDesktop::NativeWindow& GtkDesktop::nativeFor(ModelWindow& model) {
    auto found = windows_.find(model.id);
    if (found != windows_.end()) return *found->second;

    auto native = std::make_unique<NativeWindow>();
    native->desktop = this;
    native->id = model.id;
    native->formIdx = model.formIdx;
    native->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(native->window), box);
    native->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (model.kind == WindowKind::Main) {
        native->overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(native->overlay), native->content);
        gtk_box_pack_start(GTK_BOX(box), native->overlay, TRUE, TRUE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(box), native->content, TRUE, TRUE, 0);
    }
    if (model.kind == WindowKind::Main) {
        native->status = gtk_statusbar_new();
        gtk_widget_set_size_request(native->status, -1, kStatusBarHeight);
        gtk_box_pack_end(GTK_BOX(box), native->status, FALSE, FALSE, 0);
    }
    // Shows only the box's children; the toplevel stays hidden until apply sees the model visible.
    gtk_widget_show_all(box);
    g_signal_connect(native->window, "delete-event", G_CALLBACK(DesktopSignals::deleteEvent), native.get());
    g_signal_connect(native->window, "configure-event", G_CALLBACK(DesktopSignals::configure), native.get());
    g_signal_connect(native->window, "window-state-event", G_CALLBACK(DesktopSignals::state), native.get());
    g_signal_connect(native->window, "focus-in-event", G_CALLBACK(DesktopSignals::focusIn), native.get());
    g_signal_connect_after(native->window, "realize", G_CALLBACK(DesktopSignals::realize), native.get());

    NativeWindow* raw = native.get();
    // The raw pointer stays valid while windows_ owns the entry; the map holds unique_ptrs, so
    // entries moving inside it do not move the window.
    model.onCommit = [this, raw](const ModelWindow& m) { apply(*raw, m); };
    windows_.emplace(model.id, std::move(native));
    return *raw;
}

// With an opener the new page is built from the opener's page, which is cast and so must be a
// GtkPage; otherwise from the browser context.
std::unique_ptr<PageView> GtkDesktop::createPage(ModelWindow& window, PageView* opener) {
    NativeWindow& native = nativeFor(window);
    GtkContainer* parent = GTK_CONTAINER(native.content);
    std::unique_ptr<GtkPage> page = opener ? std::make_unique<GtkPage>(*static_cast<GtkPage*>(opener), parent)
                                           : std::make_unique<GtkPage>(context_, parent);
    native.view = page->widget();
    // The page has already added its widget to the content box; this makes it expand and fill
    // there.
    gtk_box_set_child_packing(GTK_BOX(native.content), native.view, TRUE, TRUE, 0, GTK_PACK_START);
    return page;
}

void GtkDesktop::destroyWindow(const ModelWindow& window) {
    auto found = windows_.find(window.id);
    if (found == windows_.end()) return;
    // Removed from the map first; unblock then finds only the other windows, and the local pointer
    // keeps the native alive until the end.
    std::unique_ptr<NativeWindow> native = std::move(found->second);
    windows_.erase(found);
    if (native->modalUp) unblock(*native);
    // Disconnecting before destroy keeps the destroy's signals from reaching a native about to be
    // freed.
    g_signal_handlers_disconnect_by_data(native->window, native.get());
    // The view belongs to its page, which holds its own reference and goes later.
    if (native->view && gtk_widget_get_parent(native->view) == native->content)
        gtk_container_remove(GTK_CONTAINER(native->content), native->view);
    gtk_widget_destroy(native->window);
}

// A modal window takes input from the windows that are there when it shows, as the
// toolkit's modal grab would from every window of the program: windows opened from
// the modal window's page and the toasts stay usable.
void GtkDesktop::blockOthers(NativeWindow& modal) {
    modal.modalUp = true;
    for (auto& [id, other] : windows_) {
        if (other.get() == &modal) continue;
        modal.blocking.push_back(id);
        // Only the first block desensitizes: with modals A then B up, window X has blockedBy 2,
        // and closing A leaves it at 1 and still insensitive.
        if (other->blockedBy++ == 0) gtk_widget_set_sensitive(other->window, FALSE);
    }
}

void GtkDesktop::unblock(NativeWindow& modal) {
    modal.modalUp = false;
    for (uint64_t id : modal.blocking) {
        auto other = windows_.find(id);
        // Windows destroyed while blocked are skipped.
        if (other == windows_.end()) continue;
        if (--other->second->blockedBy == 0) gtk_widget_set_sensitive(other->second->window, TRUE);
    }
    modal.blocking.clear();
}

void GtkDesktop::apply(NativeWindow& native, const ModelWindow& m) {
    native.applying = true;
    // The main window carries the skin of the whole program.
    if (m.kind == WindowKind::Main) skin_.use(m.skinActive ? m.skinFile : std::string());
    GtkWindow* window = GTK_WINDOW(native.window);
    gtk_window_set_title(window, m.caption.c_str());
    gtk_window_set_decorated(window, m.borderStyle != BorderStyle::None);
    gtk_window_set_resizable(window, m.borderStyle == BorderStyle::Sizeable);
    gtk_window_set_keep_above(window, m.stayOnTop);
    gtk_window_set_skip_taskbar_hint(window, !m.taskbarButton);
    gtk_window_set_urgency_hint(window, m.flashing);
    if (native.status) {
        gtk_statusbar_remove_all(GTK_STATUSBAR(native.status), 0);
        gtk_statusbar_push(GTK_STATUSBAR(native.status), 0, m.statusText.c_str());
    }

    if (native.view) {
        // A browser sized by hand gets a fixed size of at least 1x1 anchored top-left; otherwise
        // it fills the content box.
        if (m.browserSizedByHand) {
            gtk_widget_set_size_request(native.view, std::max(1, m.browserWidth), std::max(1, m.browserHeight));
            gtk_widget_set_halign(native.view, GTK_ALIGN_START);
            gtk_widget_set_valign(native.view, GTK_ALIGN_START);
        } else {
            gtk_widget_set_size_request(native.view, -1, -1);
            gtk_widget_set_halign(native.view, GTK_ALIGN_FILL);
            gtk_widget_set_valign(native.view, GTK_ALIGN_FILL);
        }
    }

    // The model keeps outer sizes; the toolkit sizes the inside of the frame.
    int frameWidth = 0, frameHeight = 0;
    // Decorations are measurable only once realized and visible; before that they count as 0.
    // Example: frame 1024x768 around 1000x740 inside gives 24 and 28, so a model width of 800
    // resizes to 776.
    if (GdkWindow* gdk = gtk_widget_get_window(native.window); gdk && gtk_widget_get_visible(native.window)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        frameWidth = frame.width - gdk_window_get_width(gdk);
        frameHeight = frame.height - gdk_window_get_height(gdk);
    }
    gtk_window_move(window, m.left, m.top);
    gtk_window_resize(window, std::max(1, m.width - frameWidth), std::max(1, m.height - frameHeight));

    // Needs a GdkWindow; before realize this is skipped and the realize handler applies again.
    if (GdkWindow* gdk = gtk_widget_get_window(native.window)) {
        int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (m.borderStyle == BorderStyle::Sizeable) functions |= GDK_FUNC_RESIZE;
        if (m.borderIcons.minimize) functions |= GDK_FUNC_MINIMIZE;
        if (m.borderIcons.maximize) functions |= GDK_FUNC_MAXIMIZE;
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
    }

    if (m.visible && !native.shown) {
        gtk_widget_show(native.window);
        native.shown = true;
    } else if (!m.visible && native.shown) {
        gtk_widget_hide(native.window);
        native.shown = false;
    }
    // Hidden in the tray with the program, a modal window still holds the others.
    if (m.modal && m.visible && !native.modalUp) {
        blockOthers(native);
    } else if (native.modalUp && !m.visible && !m.hiddenInTray) {
        unblock(native);
    }
    // The old state is undone before the new one is set: Maximized to Minimized unmaximizes, then
    // iconifies.
    if (m.state != native.appliedState) {
        if (native.appliedState == WindowState::Maximized) gtk_window_unmaximize(window);
        if (native.appliedState == WindowState::Minimized) gtk_window_deiconify(window);
        if (m.state == WindowState::Maximized) gtk_window_maximize(window);
        if (m.state == WindowState::Minimized) gtk_window_iconify(window);
        native.appliedState = m.state;
    }
    native.applying = false;
}

}  // namespace halvane
