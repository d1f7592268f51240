#include "host/gtk/gtk_message_box.h"

#include <gtk/gtk.h>

#include <string>

// The box's icon beside its text: the toolkit's own message dialogs stopped drawing one,
// but the icon tells the user what kind of box it is.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace halvane {

namespace {

namespace ui = platform::ui;

const char* labelOf(int32_t id) {
    switch (id) {
    case ui::IDOK: return "确定";
    case ui::IDCANCEL: return "取消";
    case ui::IDABORT: return "中止";
    case ui::IDRETRY: return "重试";
    case ui::IDIGNORE: return "忽略";
    case ui::IDYES: return "是";
    case ui::IDNO: return "否";
    case ui::IDTRYAGAIN: return "重试";
    case ui::IDCONTINUE: return "继续";
    }
    return "?";
}

GtkMessageType typeOf(ui::MessageBoxIcon icon) {
    switch (icon) {
    case ui::MessageBoxIcon::Error: return GTK_MESSAGE_ERROR;
    case ui::MessageBoxIcon::Question: return GTK_MESSAGE_QUESTION;
    case ui::MessageBoxIcon::Warning: return GTK_MESSAGE_WARNING;
    case ui::MessageBoxIcon::Information: return GTK_MESSAGE_INFO;
    case ui::MessageBoxIcon::None: break;
    }
    return GTK_MESSAGE_OTHER;
}

const char* iconNameOf(ui::MessageBoxIcon icon) {
    switch (icon) {
    case ui::MessageBoxIcon::Error: return "dialog-error";
    case ui::MessageBoxIcon::Question: return "dialog-question";
    case ui::MessageBoxIcon::Warning: return "dialog-warning";
    case ui::MessageBoxIcon::Information: return "dialog-information";
    case ui::MessageBoxIcon::None: break;
    }
    return nullptr;
}

}  // namespace

int32_t GtkMessageBox::messageBox(ui::WindowHandle owner, std::string_view text, std::string_view caption,
                                  uint32_t style) {
    ui::MessageBoxLayout layout = ui::messageBoxLayout(style);
    GtkWindow* parent = owner.isNone() ? nullptr : windowOf_(owner);
    std::string body(text);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, typeOf(layout.icon), GTK_BUTTONS_NONE, "%s",
                                               body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
    if (const char* iconName = iconNameOf(layout.icon)) {
        GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
        gtk_widget_show(image);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        g_object_set(dialog, "message-type", typeOf(layout.icon), nullptr);  // the image reset it
    }
    for (int32_t id : layout.buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), labelOf(id), id);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), layout.defaultButton);
    // A box that needs an explicit answer offers no close button.
    gtk_window_set_deletable(GTK_WINDOW(dialog), layout.closeResult != 0);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    int32_t answer = 0;
    do {
        answer = gtk_dialog_run(GTK_DIALOG(dialog));
        // Closing the box (its close button, Escape) counts as its close answer; a box
        // that cannot be closed stays up and asks again.
        if (answer == GTK_RESPONSE_DELETE_EVENT || answer == GTK_RESPONSE_NONE) answer = layout.closeResult;
    } while (answer == 0);
    gtk_widget_destroy(dialog);
    return answer;
}

}  // namespace halvane
