// Message boxes on a real X server: each style shows its buttons left to right with
// their labels, the default button focused, the icon of its kind, the caption and text,
// modal over its owner; the test answers with Return, Escape, a click or the close
// request and checks the id. A PNG of the exit question is kept for a person to look at.
#include "host/gtk/gtk_message_box.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define macros such as None.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testdesktop/desktop_session.h"
#include "platform/testdesktop/real_click.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace halvane {
namespace {

namespace ui = platform::ui;

// The lookup in the test below maps this handle to the test's owner window.
constexpr ui::WindowHandle kOwner{42};

// What the user does to the box, in order; every step but the last must leave it open.
struct Act {
    // Key presses key, Click clicks the button whose response id is button, and Close asks the
    // window to close as the window manager would.
    enum Kind { Key, Click, Close } kind;
    guint key = 0;         // Key
    int32_t button = 0;    // Click: the result id of the button
};

struct Row {
    const char* name;
    uint32_t style;
    ui::WindowHandle owner;
    std::vector<int32_t> buttons;
    std::vector<std::string> labels;
    // Response id of the button that must hold both the keyboard focus and the default when the
    // box appears.
    int32_t focused;
    const char* iconName;  // null: no icon
    GtkMessageType type;
    // What gtk_window_get_deletable must report for the box.
    bool deletable;
    std::vector<Act> acts;
    // Response id messageBox must return once every act has been played.
    int32_t expected;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"exit question: Yes/No, question, No default; Return", 0x124, kOwner, {ui::IDYES, ui::IDNO}, {"是", "否"},
         ui::IDNO, "dialog-question", GTK_MESSAGE_QUESTION, false, {{Act::Key, GDK_KEY_Return}}, ui::IDNO},
        {"Yes/No ignores Escape, then Return on Yes", 0x24, kOwner, {ui::IDYES, ui::IDNO}, {"是", "否"}, ui::IDYES,
         "dialog-question", GTK_MESSAGE_QUESTION, false,
         {{Act::Key, GDK_KEY_Escape}, {Act::Key, GDK_KEY_Return}}, ui::IDYES},
        {"OK alone, information; Escape is OK", 0x40, ui::kNoWindow, {ui::IDOK}, {"确定"}, ui::IDOK,
         "dialog-information", GTK_MESSAGE_INFO, true, {{Act::Key, GDK_KEY_Escape}}, ui::IDOK},
        {"OK/Cancel, warning; Escape is Cancel", 0x31, kOwner, {ui::IDOK, ui::IDCANCEL}, {"确定", "取消"}, ui::IDOK,
         "dialog-warning", GTK_MESSAGE_WARNING, true, {{Act::Key, GDK_KEY_Escape}}, ui::IDCANCEL},
        {"OK/Cancel closed by the window manager is Cancel", 0x1, kOwner, {ui::IDOK, ui::IDCANCEL},
         {"确定", "取消"}, ui::IDOK, nullptr, GTK_MESSAGE_OTHER, true, {{Act::Close}}, ui::IDCANCEL},
        {"Yes/No/Cancel, error, third default; click No", 0x213, kOwner, {ui::IDYES, ui::IDNO, ui::IDCANCEL},
         {"是", "否", "取消"}, ui::IDCANCEL, "dialog-error", GTK_MESSAGE_ERROR, true,
         {{Act::Click, 0, ui::IDNO}}, ui::IDNO},
        {"Abort/Retry/Ignore ignores closing, then Return on Ignore", 0x202, kOwner,
         {ui::IDABORT, ui::IDRETRY, ui::IDIGNORE}, {"中止", "重试", "忽略"}, ui::IDIGNORE, nullptr,
         GTK_MESSAGE_OTHER, false, {{Act::Close}, {Act::Key, GDK_KEY_Escape}, {Act::Key, GDK_KEY_Return}},
         ui::IDIGNORE},
        {"Retry/Cancel with a fourth default: the first", 0x305, kOwner, {ui::IDRETRY, ui::IDCANCEL},
         {"重试", "取消"}, ui::IDRETRY, nullptr, GTK_MESSAGE_OTHER, true, {{Act::Key, GDK_KEY_Return}}, ui::IDRETRY},
    };
    return rows;
}

GtkWidget* ShownMessageDialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = toplevels; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    g_list_free(toplevels);
    return found;
}

// A real key press and release on the box, which has the keyboard focus.
void Press(GtkWidget* dialog, guint key) {
    // Focus is asked for first because XTest key events go to the window holding the X focus.
    gdk_window_focus(gtk_widget_get_window(dialog), GDK_CURRENT_TIME);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, 0);
    // Flushes so the events reach the server now rather than with the next toolkit request.
    XFlush(display);
}

// Looks at the box as it is shown, then plays the row's acts one per tick.
struct User {
    const Row& row;
    GtkWindow* owner;
    bool snapshot;
    size_t next = 0;
    int ticks = 0;
    GtkWidget* seen = nullptr;
    bool done = false;

    void inspect(GtkWidget* dialog) {
        SCOPED_TRACE(row.name);
        gchar* title = nullptr;
        gchar* text = nullptr;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        g_object_get(dialog, "title", &title, "text", &text, "message-type", &type, nullptr);
        EXPECT_STREQ(title, row.name);
        EXPECT_STREQ(text, "请确认：第一行\n第二行");
        g_free(title);
        g_free(text);
        EXPECT_EQ(type, row.type);

        GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dialog));
        const gchar* iconName = nullptr;
        // A hidden or non-image widget leaves iconName null, matching rows that expect no icon.
        if (image && GTK_IS_IMAGE(image) && gtk_widget_get_visible(image))
            gtk_image_get_icon_name(GTK_IMAGE(image), &iconName, nullptr);
        EXPECT_STREQ(iconName, row.iconName);

        std::vector<int32_t> buttons;
        std::vector<std::string> labels;
        GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
        for (GList* l = children; l; l = l->next) {
            // Hidden buttons are skipped, so only the buttons a person sees are compared, in the
            // action area's child order.
            if (!gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            buttons.push_back(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), GTK_WIDGET(l->data)));
            labels.emplace_back(gtk_button_get_label(GTK_BUTTON(l->data)));
        }
        g_list_free(children);
        EXPECT_EQ(buttons, row.buttons);
        EXPECT_EQ(labels, row.labels);

        GtkWidget* focused = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), row.focused);
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), focused);
        EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(dialog)), focused);

        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        // Transient for the owner only when the row passes kOwner; kNoWindow must give no parent.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), row.owner.isNone() ? nullptr : owner);
        EXPECT_EQ(static_cast<bool>(gtk_window_get_deletable(GTK_WINDOW(dialog))), row.deletable);
    }

    void keep(GtkWidget* dialog) {
        // Waits for the server to process all pending requests before the window's pixels are
        // read.
        gdk_display_sync(gdk_display_get_default());
        GdkWindow* window = gtk_widget_get_window(dialog);
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                     gdk_window_get_height(window));
        ASSERT_NE(shot, nullptr);
        const std::filesystem::path dir = HALVANE_SNAPSHOT_DIR;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / "message_box.png").c_str(), "png", nullptr, nullptr));
        g_object_unref(shot);
    }

    // One tick: false when the box outstays the user.
    bool tick() {
        GtkWidget* dialog = ShownMessageDialog();
        // At 150 ms a tick, 50 ticks give the box about 7.5 s; a box still open then is cancelled
        // so the test goes on instead of hanging.
        if (++ticks > 50) {
            ADD_FAILURE() << row.name << ": the box did not go away";
            if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return false;
        }
        if (!dialog) return true;  // not up yet
        // The first tick that finds the box only inspects it, and keeps a picture when asked, so
        // every act happens on a later tick.
        if (!seen) {
            seen = dialog;
            inspect(dialog);
            if (snapshot) keep(dialog);
            return true;
        }
        // With all acts played, the remaining ticks only wait for messageBox to return.
        if (next == row.acts.size()) return true;
        const Act& act = row.acts[next++];
        switch (act.kind) {
        case Act::Key: Press(dialog, act.key); break;
        case Act::Click: platform::testing::ClickWidget(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), act.button)); break;
        case Act::Close: gtk_window_close(GTK_WINDOW(dialog)); break;
        }
        return true;
    }
};

TEST(GtkMessageBox, EachStyleIsShownAsItsLayoutSaysAndAnswersThePressedButton) {
    platform::testing::DesktopSession desktop(1024, 768);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(owner), 400, 300);
    gtk_widget_show(owner);
    // Maps kOwner to the owner window and any other handle to null.
    GtkMessageBox boxes([owner](ui::WindowHandle handle) -> GtkWindow* {
        return handle == kOwner ? GTK_WINDOW(owner) : nullptr;
    });

    bool first = true;
    for (const Row& row : Rows()) {
        // Only the first row, the exit question, keeps a snapshot.
        User user{row, GTK_WINDOW(owner), first};
        first = false;
        guint timer = g_timeout_add(
            150,
            [](gpointer data) -> gboolean {
                auto* u = static_cast<User*>(data);
                // done records that the timer removed itself, so the code below does not remove it
                // again.
                u->done = !u->tick();
                return u->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            &user);
        // Blocks until the box is answered; meanwhile the timer plays the user through user, which
        // lives on the stack for the whole call.
        int32_t answer = boxes.messageBox(row.owner, "请确认：第一行\n第二行", row.name, row.style);
        EXPECT_EQ(answer, row.expected) << row.name;
        // Every act must have been played: a box that answered early, on an act meant to be
        // ignored, fails here.
        EXPECT_EQ(user.next, row.acts.size()) << row.name << ": answered before the user was done";
        if (!user.done) g_source_remove(timer);
        // Drains leftover events so the next row starts with no box or stale input pending.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    gtk_widget_destroy(owner);
}

}  // namespace
}  // namespace halvane
